// The telnet side of a telnet-listen line: what the caller's telnet client
// sends is taken apart into the caller's data bytes and the answers owed to
// its option negotiation; what the door sends is escaped.
//
// The door offers to echo and to suppress go-ahead (together they put a
// telnet client into character mode) and to send binary, and accepts the
// client's offers of binary and suppress go-ahead; it refuses everything
// else. Commands and subnegotiations (SB ... SE) never reach the door. The
// client's end of line, CR LF or CR NUL, reaches the door as one CR, as a
// modem caller's Enter does.
//
// Asked to (AskTerminalType, for --caller-charset=auto), it also asks the
// client for its terminal type (RFC 1091: DO TERMINAL-TYPE, then SB
// TERMINAL-TYPE SEND) and keeps the first name the client gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kGa = 249;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptEcho = 1;
inline constexpr uint8_t kOptSga = 3;
inline constexpr uint8_t kOptTerminalType = 24;
inline constexpr uint8_t kTerminalTypeIs = 0;
inline constexpr uint8_t kTerminalTypeSend = 1;
}  // namespace telnet

class TelnetFilter {
 public:
  // Before Start: the client is to be asked for its terminal type.
  void AskTerminalType() { askTerminalType_ = true; }
  // The offers the door makes when the caller connects.
  void Start(std::string& reply);
  // The client has told its terminal type or refused to: TerminalType is
  // what it said (empty after a refusal).
  bool TerminalTypeKnown() const { return terminalTypeKnown_; }
  const std::string& TerminalType() const { return terminalType_; }
  // Bytes from the client: data for the door is appended to `data`, the
  // answers to its negotiation to `reply`.
  void Receive(const uint8_t* bytes, size_t count, std::string& data, std::string& reply);
  // A byte from the door, as it goes on the wire (IAC doubled).
  static void Escape(uint8_t byte, std::string& out);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  void Command(uint8_t verb, uint8_t option, std::string& reply);
  static int Index(uint8_t option);  // our options' slot, -1 for others
  void TerminalTypeCommand(uint8_t verb, std::string& reply);
  void SubnegotiationEnds();

  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  // Per option (binary, echo, suppress go-ahead): in force on our side
  // (offered or agreed) and on the client's side.
  bool ours_[3] = {false, false, false};
  bool theirs_[3] = {false, false, false};

  bool askTerminalType_ = false;
  bool terminalTypeAgreed_ = false;  // the client said WILL TERMINAL-TYPE
  bool terminalTypeKnown_ = false;
  std::string terminalType_;
  // The subnegotiation being read (its first bytes: option, IS, name).
  std::string sub_;
};

}  // namespace pc

// Lines: what a COM port's wire is plugged into, and how a line is made from
// its description on the command line. Here what every system shares: the
// caller's character set and the telnet filter, the line and its forms, the
// buffered line every system's real lines are built on, and the test
// machine's line in memory. Each system's own kinds are in its lines.h
// (platform/posix/lines.h, platform/win/lines.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "doorio/uart_regs.h"
#include "platform/pc/machine/machine.h"

namespace pc {

enum class CallerCharset { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto"; false for anything else.
bool ParseCallerCharset(std::string_view text, CallerCharset& charset);
// What auto chooses for a telnet client's terminal type (any letter case);
// an empty name is no answer.
CallerCharset CharsetForTerminal(std::string_view terminalType);

class CharsetFilter {
 public:
  // Until Choose, what the caller sends is held (auto, while the client is
  // asked); Cp437 from then on passes every byte as it is.
  void Choose(CallerCharset charset, std::string& toDoor);
  bool Chosen() const { return chosen_; }
  // What the caller sent before the choice, held for it: at most
  // kHeldLimit bytes (a caller who floods the line meanwhile loses the rest,
  // as a full receive buffer loses them). The line counts them against its
  // own receive bound.
  static constexpr size_t kHeldLimit = 65536;
  size_t Held() const { return held_.size(); }
  bool Utf8() const { return utf8_; }
  // Bytes from the caller, after telnet: the door's bytes appended to `toDoor`.
  void Receive(std::string_view bytes, std::string& toDoor);
  // A byte from the door, as it goes to the caller.
  void Send(uint8_t byte, std::string& out) const;

 private:
  void Decode(uint8_t byte, std::string& toDoor);

  bool chosen_ = true;  // a line without auto is cp437 from the start
  bool utf8_ = false;
  std::string held_;
  // A UTF-8 sequence being read: the code point so far and the bytes to come.
  uint32_t codePoint_ = 0;
  int pending_ = 0;
};

}  // namespace pc

// --- the telnet filter (telnet.cpp) ------------------------------------------------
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

// --- the line and its forms (forms.cpp, tcp.cpp) -----------------------------------
// Every kind of line is the UART's wire, with what the machine asks of it
// besides; the kinds are made from their descriptions (MakeLine).
namespace pc {

class Line : public Wire {
 public:
  // Reads what has arrived and sends what is due. Cheap when nothing is due;
  // the pump calls it before every port access.
  virtual void Poll() {}
  // Sends what the line holds buffered. Waits at most `patienceMs` for a
  // peer that takes nothing (its buffers are full) before leaving the rest
  // for later.
  virtual void Flush(int /*patienceMs*/) {}
  // Gives the descriptors and device settings back.
  virtual void Close() {}
  // Only the device settings back (safe from another thread at exit).
  virtual void RestoreSettings() {}
  // SIGHUP: async-signal-safe. The carrier drops at the next Poll. True when
  // the line had a caller.
  virtual bool RequestHangUp() { return false; }
  // What an idle wait should wake on.
  virtual int WaitHandles(host::WaitHandle* /*handles*/, int /*max*/) { return 0; }
  // For tests and diagnostics: the port a listening line is bound to (0 when
  // it is not listening).
  virtual int ListeningPort() const { return 0; }
  // The caller's character set (--caller-charset), before the take-over.
  virtual void SetCallerCharset(CallerCharset /*charset*/) {}
  // A line handed down by the BBS that is not there (a handle that is no
  // connected socket): true, with what is wrong.
  virtual bool Missing(std::string& /*why*/) const { return false; }
};

// The line described by `description`; nullptr and a message when the form is not
// one of the known ones. A line that cannot be opened or reached is made
// anyway: it has no carrier.
std::unique_ptr<Line> MakeLine(const std::string& description, std::string& error);
// "HOST:PORT" ([HOST]:PORT for IPv6) taken apart; false when the port is no
// number up to 65535.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);
// The network forms every system has: tcp-listen:HOST:PORT,
// telnet-listen:HOST:PORT and tcp-connect:HOST:PORT. None when the
// description is none of them; Bad (with the message) when its address is.
enum class NetForm : uint8_t { None, Listen, TelnetListen, Connect, Bad };
NetForm ParseNetForm(const std::string& description, std::string& host, std::string& port,
                     std::string& error);

// Whether MakeLine would take the description, without making the line.
bool ValidLineForm(const std::string& description, std::string& error);

// --- each system's lines ----------------------------------------------------------
// The network forms' lines (each system's lines_socket.cpp):
// Listens on HOST:PORT from now on and takes one caller when the door takes
// the port over. A socket that cannot listen gives a line without carrier.
std::unique_ptr<Line> MakeListenLine(const std::string& host, const std::string& port, bool telnet);
// Dials HOST:PORT when the door takes the port over.
std::unique_ptr<Line> MakeDialLine(const std::string& host, const std::string& port);
// A TCP caller who takes nothing, or whose machine is gone without a word,
// is given up by TCP itself within the stall time (--stall-seconds): sent
// bytes unacknowledged for UserTimeoutMs, or keepalives unanswered, the
// first after IdleMs of silence, then `probes` of them IntervalMs apart
// (the number a system sends). Whole seconds, at least one each, so that a
// system that counts in seconds takes them as they are. Set by each system
// on the sockets the door made only: a socket the BBS hands down keeps the
// BBS's settings.
struct TcpGiveUp {
  uint32_t UserTimeoutMs;
  uint32_t IdleMs;
  uint32_t IntervalMs;
};
TcpGiveUp TcpGiveUpAfter(uint32_t stallSeconds, uint32_t probes);
// The name a TCP form's HOST has the system look up (getaddrinfo, with the
// port as a number): nullptr for every address of this machine ("" or "*"),
// else HOST as given.
const char* LookupName(const std::string& host);
// The system's own forms (descriptors, handles, devices; each system's
// lines.cpp), read after the network forms: true when the description is
// one, with the line made when `made` is given; false with the message
// (naming the forms the system knows) when it is none.
bool SystemLineForm(const std::string& description, std::unique_ptr<Line>* made,
                    std::string& error);
// What COM n is plugged into when no line is given: the serial device
// /dev/ttyS(n-1), opened when the door takes over the port.
std::unique_ptr<Line> MakeDefaultLine(int com);

// What an idle wait should also watch: it becomes ready when a hang-up is
// requested, so that a sleeping program notices at once (-1: nothing).
intptr_t WakeHandle();
void DrainWake();

}  // namespace pc

// --- the buffered line of every system (paced.cpp) ---------------------------------
// The buffered caller line of every system, without its system: a receive
// buffer, a send buffer, the telnet and character set filters, and the
// carrier. The line reads what has arrived at most every millisecond (or
// every few hundred port accesses), so a door that polls a status register
// in a loop does not cost a system call per read. What the door sends is
// gathered and written in large pieces: when the buffer fills, when the
// oldest byte has waited a few milliseconds, and whenever the door is about
// to wait or end (Flush). The carrier drops at end of file, at a broken
// connection, and on a hang-up request.
//
// A system's line (platform/posix/lines_buffered.cpp on descriptors,
// platform/win/lines_socket.cpp on Winsock) reads, writes and waits for it
// through the hooks below, and opens and closes what the caller is on.
namespace pc {

// How every buffered line paces its caller's bytes, on each system alike:
// when what the door sends goes out, how often what arrives is read, how
// much either side may hold.
namespace pacing {

// The send buffer is written out when it holds this much...
constexpr size_t kSendBufferLimit = 4096;
// ...or when its oldest byte has waited this long.
constexpr int64_t kSendDelayUs = 5000;
// The receive side reads its descriptor at most this often, or after this
// many polls, whichever comes first.
constexpr int64_t kRefillIntervalUs = 1000;
constexpr uint32_t kRefillPolls = 256;
constexpr size_t kReadChunk = 4096;
// Received bytes held before the line stops reading (the kernel holds the
// rest, and the caller's side sees the back-pressure): those for the UART
// and those the character set holds until it is chosen.
constexpr size_t kReceiveBufferLimit = CharsetFilter::kHeldLimit;
// Sent bytes held before the line stops reading: the answers a telnet
// caller's negotiation is owed pile up here when it sends and never reads.
constexpr size_t kSendBacklogLimit = 65536;
// While the door waits for THR to empty with the buffer full, each poll
// waits this long for the peer to take something.
constexpr int kFullBufferWaitMs = 1;
// At close, a peer that takes nothing for this long gets no more.
constexpr int kClosePatienceMs = 2000;
// How long a telnet client has to tell its terminal type (--caller-charset=auto).
constexpr int kTerminalTypeWaitMs = 1000;

constexpr uint8_t kStatusConnected = uart::kMsrDcd | uart::kMsrCts | uart::kMsrDsr;

}  // namespace pacing

class PacedLine : public Line {
 public:
  explicit PacedLine(bool telnet) : telnet_(telnet) {}

  void TakeOver() override;
  bool Receive(uint8_t& byte) override;
  bool TransmitReady() override;
  void Transmit(uint8_t byte) override;
  uint8_t StatusLines() override;
  void Poll() override;
  void Flush(int patienceMs) override;
  bool RequestHangUp() override;
  void SetCallerCharset(CallerCharset charset) override { charsetOption_ = charset; }

  // What ReadSome and WriteSome return besides a count of bytes.
  static constexpr ptrdiff_t kNothingYet = -1;  // nothing can move now
  static constexpr ptrdiff_t kGone = -2;        // the connection broke

 protected:
  enum class State { Dormant, Up, Down };

  // The door takes the port over: the kind opens what the caller is on and
  // calls Connected, or Drop when there is no caller.
  virtual void Open() = 0;
  // The status lines before the take-over, and while the caller is on.
  virtual uint8_t DormantStatus() const { return 0; }
  virtual uint8_t ConnectedStatus() { return pacing::kStatusConnected; }
  // At most `size` bytes from the caller: their count, 0 at end of file,
  // kNothingYet or kGone. Never waits.
  virtual ptrdiff_t ReadSome(uint8_t* buffer, size_t size) = 0;
  // Sends what it can of `data`: the count sent, kNothingYet or kGone.
  // Never waits.
  virtual ptrdiff_t WriteSome(const char* data, size_t size) = 0;
  // Waits at most `ms` for the caller to have sent something / to take
  // something; true when it may have.
  virtual bool WaitReadable(int ms) = 0;
  virtual bool WaitWritable(int ms) = 0;
  // Before each refill: what the system keeps up besides the bytes.
  virtual void Refreshing() {}
  // A hang-up was requested: a door asleep in an idle wait wakes.
  virtual void WakeWaiter() {}

  // The caller is on (after the system has set up what it is on): the
  // telnet offers go out and the character set is chosen.
  void Connected();
  void Drop();
  // Ends the line without a caller: nothing is ever read or sent.
  void PlugFailed() { state_ = State::Down; }
  // A call that is up before the take-over (one the BBS hands down).
  void CallerBeforeTakeOver() { up_ = true; }
  bool HangUpRequested() const { return hangUp_; }
  State LineState() const { return state_; }
  // The buffers are full: the system holds what arrives, and the caller
  // feels the back-pressure.
  bool ReadingHeld() const;
  bool HasUnsent() const { return !tx_.empty(); }

 private:
  void Refill();
  void AwaitTerminalType();
  void SendRaw(const std::string& bytes);
  size_t ReceiveRoom() const;

  const bool telnet_;
  State state_ = State::Dormant;
  std::atomic<bool> up_{false};      // has its caller (read by a hang-up request)
  std::atomic<bool> hangUp_{false};  // hang-up requested: drop at the next poll

  std::string rx_;
  size_t rxPos_ = 0;
  std::string tx_;
  int64_t txSince_ = 0;
  int64_t lastRefill_ = 0;
  uint32_t pollsSinceRefill_ = 0;
  TelnetFilter filter_;
  CallerCharset charsetOption_ = CallerCharset::Cp437;
  CharsetFilter charset_;
};

}  // namespace pc

// --- the test machine's line (memory.cpp) ------------------------------------------
// The test machine's line: bytes from the caller scripted with gaps in the
// program's (virtual) time, what the door sent kept for the test.
namespace pc {

class MemoryLine : public Line {
 public:
  MemoryLine(bool carrier, bool cts) : carrier_(carrier), cts_(cts) {}
  void Queue(std::string_view bytes);
  // The next byte becomes available `ms` after the one before it was taken
  // by the receiver (after now, when all were taken).
  void Gap(uint32_t ms);
  std::string Take();
  void SetCarrier(bool on) { carrier_ = on; }
  void SetCts(bool on) { cts_ = on; }
  void HangUpAfter(uint32_t bytes);

  bool Receive(uint8_t& byte) override;
  bool TransmitReady() override { return true; }
  void Transmit(uint8_t byte) override;
  uint8_t StatusLines() override;
  bool RequestHangUp() override;

 private:
  struct Item {
    bool IsGap;
    uint8_t Byte;
    uint32_t Gap;
  };
  std::deque<Item> script_;
  int64_t gapStart_ = 0;  // gaps count from the last byte taken
  std::string sent_;
  bool carrier_;
  bool cts_;
  int64_t hangUpAfter_ = -1;  // bytes still to send before the carrier drops
};

}  // namespace pc

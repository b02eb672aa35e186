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
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorio/uart_regs.h"
#include "platform/pc/lines/charset.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/lines/telnet.h"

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

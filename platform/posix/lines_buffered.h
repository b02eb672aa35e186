// The buffered descriptor line that every real line is built on: one
// descriptor to read the caller from and one to write to (the same one for
// sockets and ttys), a receive buffer, a send buffer, and the carrier. The
// carrier is up while the line has its caller; it drops, as a modem's does,
// at end of file, at a reset or I/O error, and on SIGHUP.
//
// The line reads its descriptor without blocking into the receive buffer and
// refills it at most every millisecond (or every few hundred port accesses),
// so a door that polls a status register in a loop does not cost a system
// call per read. What the door sends is gathered and written in large
// pieces: when the buffer fills, when the oldest byte has waited a few
// milliseconds, and whenever the door is about to wait or end (FlushLines).
//
// Descriptors the door did not open (fd:N, stdio) keep their file flags, as
// the BBS shares them: they are read and written without blocking by
// MSG_DONTWAIT (sockets) or after a poll (ttys, pipes).
//
// What a line is plugged into is the business of its kind (lines_socket,
// lines_inherited, lines_tty): it opens the descriptors when the door takes
// the port over and hands them to Connected.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/pc/lines.h"
#include "platform/pc/lines_charset.h"
#include "platform/pc/lines_telnet.h"
#include "platform/posix/lines_tty.h"

namespace pc {

class BufferedLine : public Line {
 public:
  explicit BufferedLine(bool telnet);
  ~BufferedLine() override;

  void TakeOver() override;
  bool DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) override;
  bool Receive(uint8_t& byte) override;
  bool TransmitReady() override;
  void Transmit(uint8_t byte) override;
  uint8_t StatusLines() override;
  void ModemControl(bool dtr, bool rts) override;
  void Format(uint8_t lineControl, uint16_t divisor) override;
  void Break(bool on) override;

  void Poll() override;
  void Flush(int patienceMs) override;
  void Close() override;
  void RestoreSettings() override;
  bool RequestHangUp() override;
  int WaitHandles(host::WaitHandle* handles, int max) override;
  void SetCallerCharset(CallerCharset charset) override { charsetOption_ = charset; }

 protected:
  enum class State { Dormant, Up, Down };

  // The door takes the port over: the kind opens its descriptors and calls
  // Connected, or Drop when there is no caller.
  virtual void Open() = 0;
  // The status lines before the take-over.
  virtual uint8_t DormantStatus() const { return 0; }

  // The caller is on `rfd` and `wfd`; `own`: opened here (non-blocking,
  // closed at the end).
  void Connected(int rfd, int wfd, bool own);
  // The read descriptor may be a terminal: raw mode and its modem lines.
  void UseTty(bool device);
  void Drop();
  // Ends the line without a caller: nothing is ever read or sent.
  void PlugFailed() { state_ = State::Down; }
  // A call that is up before the take-over (one the BBS hands down).
  void CallerBeforeTakeOver() { up_ = true; }
  bool HangUpRequested() const { return hangUp_; }
  State LineState() const { return state_; }

 private:
  void Refill();
  void AwaitTerminalType();
  ssize_t ReadSome(uint8_t* buffer, size_t size);
  ssize_t WriteSome(const char* data, size_t size);
  void SendRaw(const std::string& bytes);
  bool ReadingHeld() const;
  size_t ReceiveRoom() const;

  const bool telnet_;
  State state_ = State::Dormant;
  std::atomic<bool> up_{false};      // has its caller (read by HangUpLines)
  std::atomic<bool> hangUp_{false};  // SIGHUP seen: drop at the next poll

  int rfd_ = -1;
  int wfd_ = -1;
  bool ownFds_ = false;
  bool socket_ = false;
  Tty tty_;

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

// Writes to a pipe or socket whose reader is gone must end in EPIPE, not kill
// the door.
void IgnoreBrokenPipes();

// The descriptor of the hang-up wake (WakeHandle), -1 when there is none.
int WakeFd();

}  // namespace pc

// The buffered descriptor line that every real line is built on: one
// descriptor to read the caller from and one to write to (the same one for
// sockets and ttys), a receive buffer, a send buffer, and the carrier. The
// carrier is up while the line has its caller; it drops, as a modem's does,
// at end of file, at a reset or I/O error, and on SIGHUP.
//
// The line reads its descriptor without blocking; its pacing and filters
// are every system's (platform/pc/lines/paced.h).
//
// Descriptors the door did not open (fd:N, stdio) keep their file flags, as
// the BBS shares them: they are read and written without blocking by
// MSG_DONTWAIT (sockets) or after a poll (ttys, pipes).
//
// What a line is plugged into is the business of its kind (lines_socket,
// lines_inherited, lines_serial): it opens the descriptors when the door takes
// the port over and hands them to Connected.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/pc/lines/paced.h"
#include "platform/posix/lines_serial.h"

namespace pc {

class BufferedLine : public PacedLine {
 public:
  explicit BufferedLine(bool telnet);
  ~BufferedLine() override;

  bool DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) override;
  void ModemControl(bool dtr, bool rts) override;
  void Format(uint8_t lineControl, uint16_t divisor) override;
  void Break(bool on) override;

  void Close() override;
  void RestoreSettings() override;
  int WaitHandles(host::WaitHandle* handles, int max) override;

 protected:
  // The caller is on `rfd` and `wfd`; `own`: opened here (non-blocking,
  // closed at the end).
  void Connected(int rfd, int wfd, bool own);
  // The read descriptor may be a terminal: raw mode and its modem lines.
  void UseTty(bool device);

 private:
  uint8_t ConnectedStatus() override;
  ptrdiff_t ReadSome(uint8_t* buffer, size_t size) override;
  ptrdiff_t WriteSome(const char* data, size_t size) override;
  bool WaitReadable(int ms) override;
  bool WaitWritable(int ms) override;
  void Refreshing() override;
  void WakeWaiter() override;

  int rfd_ = -1;
  int wfd_ = -1;
  bool ownFds_ = false;
  bool socket_ = false;
  Tty tty_;
};

// Writes to a pipe or socket whose reader is gone must end in EPIPE, not kill
// the door.
void IgnoreBrokenPipes();

// The descriptor of the hang-up wake (WakeHandle), -1 when there is none.
int WakeFd();

}  // namespace pc

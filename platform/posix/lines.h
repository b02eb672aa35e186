// Each kind of Linux line: the buffered descriptor line every real line is
// built on (lines_buffered.cpp), the lines the BBS hands down
// (lines_inherited.cpp), terminals and serial devices (lines_serial.cpp);
// the TCP lines are every system's (platform/pc/lines/lines.h).
//
// The buffered descriptor line: one descriptor to read the caller from and
// one to write to (the same one for sockets and ttys), a receive buffer, a
// send buffer, and the carrier. The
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
// What a line is plugged into is the business of its kind (lines_socket.cpp,
// lines_inherited.cpp, lines_serial.cpp): it opens the descriptors when the door takes
// the port over and hands them to Connected.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/lines/lines.h"

namespace pc {

// Terminals as a caller's line: a tty handed down by the BBS or a real
// serial device. While the door has it the terminal is raw (bytes both ways
// as they are, no echo, no hang-up signal); a terminal with modem lines
// reports its own DCD, CTS, DSR and RI and takes the UART's DTR, RTS, format
// and speed. At the end its settings go back as they were found, without
// hang-up on close: the door leaves the call up.
class Tty {
 public:
  // Puts `fd` into raw mode when it is a terminal. A serial device (`device`)
  // takes the UART's format even without modem lines. False when `fd` is no
  // terminal or will not be set.
  bool Setup(int fd, bool device);
  bool HasModemLines() const { return modemLines_; }
  // The modem status lines in the modem status register's bits, as read at
  // the last ReadModemLines.
  uint8_t ModemStatus() const { return modemStatus_; }
  void ReadModemLines();
  // The terminal's format, speed and DTR/RTS as UART registers; false when
  // the UART's format does not go to this terminal.
  bool DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) const;
  void ModemControl(bool dtr, bool rts);
  void Format(uint8_t lineControl, uint16_t divisor);
  void Break(bool on);
  // The settings back as they were found (without hang-up on close).
  void Restore();
  // The descriptor is about to close: nothing more is done with it.
  void Forget() { active_ = false; }

 private:
  int fd_ = -1;
  bool active_ = false;       // in raw mode, `saved_` to restore
  bool modemLines_ = false;   // the terminal has modem lines (TIOCMGET works)
  bool applyFormat_ = false;  // the UART's format and speed go to the terminal
  termios saved_{};
  uint8_t modemStatus_ = 0;  // from TIOCMGET
};

// A real serial device at `path`. Opened at once, or with `lazy` only when the
// door takes the port over (the default line of a COM port nobody plugged).
std::unique_ptr<Line> MakeDeviceLine(const std::string& path, bool lazy);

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

// Lines the BBS hands down with the call: a connected socket or tty on a
// descriptor (fd:N), or the caller on standard input and output (stdio). The
// call is up before the door takes the port over; the descriptors stay the
// BBS's (their flags are kept, and the line does not close them). A tty gets
// raw mode while the door has it. A socket may still speak telnet
// (telnet-fd:N).
//
// Descriptor `fd`; one that is not open gives a line without carrier.
// `telnet`: the caller's telnet client is on it (telnet-fd:N), its
// commands are taken out as on a telnet-listen line.
std::unique_ptr<Line> MakeInheritedLine(int fd, bool telnet = false);
// The descriptor of a line handed down as fd:N, or as telnet-fd:N (then
// `telnet`). False when `description` is neither form; otherwise `fd` is N,
// or -1 when N is no descriptor's number (one to six digits).
bool ParseDescriptorLine(const std::string& description, int& fd, bool& telnet);
std::unique_ptr<Line> MakeStdioLine();

}  // namespace pc

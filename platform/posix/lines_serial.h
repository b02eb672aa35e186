// Terminals as a caller's line: a tty handed down by the BBS or a real
// serial device. While the door has it the terminal is raw (bytes both ways
// as they are, no echo, no hang-up signal); a terminal with modem lines
// reports its own DCD, CTS, DSR and RI and takes the UART's DTR, RTS, format
// and speed. At the end its settings go back as they were found, without
// hang-up on close: the door leaves the call up.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/lines/lines.h"

namespace pc {

class Tty {
 public:
  // Puts `fd` into raw mode when it is a terminal. A serial device (`device`)
  // takes the UART's format even without modem lines. False when `fd` is no
  // terminal or will not be set.
  bool Setup(int fd, bool device);
  bool Active() const { return active_; }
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

}  // namespace pc

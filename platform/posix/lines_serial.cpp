// Terminals as a caller's line, and the real serial device.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "doorio/uart_regs.h"
#include "platform/posix/lines.h"

namespace pc {

namespace {

struct SpeedEntry {
  speed_t Code;
  uint32_t Bps;
};
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},       {B75, 75},        {B110, 110},   {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},      {B600, 600},   {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},    {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}};

speed_t SpeedForDivisor(uint16_t divisor) {
  const uint32_t bps = uart::kClockDivisorBase / divisor;
  speed_t best = B9600;
  uint32_t bestDistance = UINT32_MAX;
  for (const SpeedEntry& e : kSpeeds) {
    const uint32_t d = e.Bps > bps ? e.Bps - bps : bps - e.Bps;
    if (d < bestDistance) {
      bestDistance = d;
      best = e.Code;
    }
  }
  return best;
}

uint16_t DivisorForSpeed(speed_t code) {
  for (const SpeedEntry& e : kSpeeds)
    if (e.Code == code) return static_cast<uint16_t>(uart::kClockDivisorBase / e.Bps);
  return 1;  // faster than the PC's UART clock allows: its fastest
}

// Line control register bits.
constexpr uint8_t kLcrWordLength = 0x03;
constexpr uint8_t kLcrTwoStopBits = 0x04;
constexpr uint8_t kLcrParity = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;

void ApplyFormat(termios& t, uint8_t lcr, uint16_t divisor) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= kSizes[lcr & kLcrWordLength];
  if (lcr & kLcrTwoStopBits) t.c_cflag |= CSTOPB;
  if (lcr & kLcrParity) {
    t.c_cflag |= PARENB;
    if (!(lcr & kLcrEvenParity)) t.c_cflag |= PARODD;
    if (lcr & kLcrStickParity) t.c_cflag |= CMSPAR;
  }
  if (divisor != 0) {
    cfsetispeed(&t, SpeedForDivisor(divisor));
    cfsetospeed(&t, SpeedForDivisor(divisor));
  }
}

uint8_t FormatOf(const termios& t) {
  uint8_t lcr = 0;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      lcr = 0;
      break;
    case CS6:
      lcr = 1;
      break;
    case CS7:
      lcr = 2;
      break;
    default:
      lcr = 3;
  }
  if (t.c_cflag & CSTOPB) lcr |= kLcrTwoStopBits;
  if (t.c_cflag & PARENB) {
    lcr |= kLcrParity;
    if (!(t.c_cflag & PARODD)) lcr |= kLcrEvenParity;
    if (t.c_cflag & CMSPAR) lcr |= kLcrStickParity;
  }
  return lcr;
}

// Raw bytes both ways, the modem lines read by the door (no hardware flow
// control, no hang-up signal), the speed kept.
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace

bool Tty::Setup(int fd, bool device) {
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return false;
  termios t = saved_;
  MakeRaw(t);
  // The door never hangs up the call: closing must not drop DTR.
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  fd_ = fd;
  active_ = true;
  int bits;
  modemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
  applyFormat_ = modemLines_ || device;
  return true;
}

void Tty::ReadModemLines() {
  int bits = 0;
  if (!modemLines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return;
  modemStatus_ = 0;
  if (bits & TIOCM_CD) modemStatus_ |= uart::kMsrDcd;
  if (bits & TIOCM_CTS) modemStatus_ |= uart::kMsrCts;
  if (bits & TIOCM_DSR) modemStatus_ |= uart::kMsrDsr;
  if (bits & TIOCM_RI) modemStatus_ |= uart::kMsrRi;
}

bool Tty::DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) const {
  if (!applyFormat_) return false;
  termios t;
  if (tcgetattr(fd_, &t) != 0) return false;
  lcr = FormatOf(t);
  divisor = DivisorForSpeed(cfgetospeed(&t));
  mcr = uart::kMcrOut2;
  int bits = 0;
  if (modemLines_ && ioctl(fd_, TIOCMGET, &bits) == 0) {
    if (bits & TIOCM_DTR) mcr |= uart::kMcrDtr;
    if (bits & TIOCM_RTS) mcr |= uart::kMcrRts;
  }
  return true;
}

void Tty::ModemControl(bool dtr, bool rts) {
  if (!modemLines_) return;
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (on) ioctl(fd_, TIOCMBIS, &on);
  if (off) ioctl(fd_, TIOCMBIC, &off);
}

void Tty::Format(uint8_t lineControl, uint16_t divisor) {
  if (!applyFormat_) return;
  termios t;
  if (tcgetattr(fd_, &t) != 0) return;
  ApplyFormat(t, lineControl, divisor);
  tcsetattr(fd_, TCSADRAIN, &t);
}

void Tty::Break(bool on) {
  if (active_) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

void Tty::Restore() {
  if (!active_) return;
  // Back as the BBS had it, but without hang-up on close: the door leaves
  // the call up.
  termios t = saved_;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  tcsetattr(fd_, TCSADRAIN, &t);
}

// --- the serial device ---------------------------------------------------------------

namespace {

class DeviceLine : public BufferedLine {
 public:
  DeviceLine(const std::string& path, bool lazy) : BufferedLine(false), path_(path), lazy_(lazy) {
    if (!lazy) TakeOver();  // a device named on the command line must exist at once
  }

  // A device named on the command line that cannot be opened is no line at
  // all; the COM port a door information file names (COMn) and that is not
  // there has no carrier, as on the PC.
  bool Missing(std::string& why) const override {
    if (lazy_ || openError_ == 0) return false;
    why = std::string("cannot open it: ") + std::strerror(openError_);
    return true;
  }

 private:
  void Open() override {
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The COM port a door information file names (no --comN) is a serial
    // port with modem lines, or no line at all: a pty or anything else at
    // /dev/ttyS<n> has no caller behind it (Linux BBSes write COM1 for their
    // telnet callers), and the door finds no carrier there.
    int bits = 0;
    if (fd >= 0 && lazy_ && (!isatty(fd) || ioctl(fd, TIOCMGET, &bits) != 0)) {
      close(fd);
      Drop();
      return;
    }
    if (fd < 0) {
      openError_ = errno;
      Drop();
      return;
    }
    Connected(fd, fd, true);
    UseTty(true);
  }

  const std::string path_;
  const bool lazy_;
  int openError_ = 0;
};

}  // namespace

std::unique_ptr<Line> MakeDeviceLine(const std::string& path, bool lazy) {
  return std::make_unique<DeviceLine>(path, lazy);
}

}  // namespace pc

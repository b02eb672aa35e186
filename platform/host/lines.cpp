// The lines a COM port can be plugged into on Linux.
//
// Every line but the test machine's is a descriptor line: one descriptor to
// read the caller from and one to write to (the same one for sockets and
// ttys), a receive buffer, a send buffer, and the carrier. The carrier is up
// while the line has its caller; it drops, as a modem's does, at end of file,
// at a reset or I/O error, and on SIGHUP. A real serial device reports its
// own DCD and CTS and takes the UART's DTR, RTS, format and speed.
//
// Descriptors the door did not open (fd:N, stdio) keep their file flags, as
// the BBS shares them: they are read and written without blocking by
// MSG_DONTWAIT (sockets) or after a poll (ttys, pipes).
#include "platform/host/lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "doorio/uart_regs.h"
#include "platform/host/host.h"
#include "platform/host/lines_telnet.h"

namespace pc {

namespace {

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
// rest, and the caller's side sees the back-pressure).
constexpr size_t kReceiveBufferLimit = 65536;
// Sent bytes held before the line stops reading: the answers a telnet
// caller's negotiation is owed pile up here when it sends and never reads.
constexpr size_t kSendBacklogLimit = 65536;
// How long a dial waits for the far end to answer.
constexpr int kConnectTimeoutMs = 10000;
// While the door waits for THR to empty with the buffer full, each poll
// waits this long for the peer to take something.
constexpr int kFullBufferWaitMs = 1;
// At close, a peer that takes nothing for this long gets no more.
constexpr int kClosePatienceMs = 2000;

constexpr uint8_t kStatusConnected = uart::kMsrDcd | uart::kMsrCts | uart::kMsrDsr;

int64_t MonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// --- wake pipe --------------------------------------------------------------------

int gWake[2] = {-1, -1};

void EnsureWakePipe() {
  if (gWake[0] < 0 && pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
}

void Wake() {  // async-signal-safe
  if (gWake[1] >= 0) {
    const char b = 1;
    ssize_t r = write(gWake[1], &b, 1);
    (void)r;
  }
}

// --- termios ----------------------------------------------------------------------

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

// --- addresses ---------------------------------------------------------------------

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (port.empty() || port.size() > 5) return false;
  uint32_t n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n <= 65535;
}

addrinfo* Resolve(const std::string& host, const std::string& port, bool passive) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const char* name = host.empty() || host == "*" ? nullptr : host.c_str();
  addrinfo* list = nullptr;
  if (getaddrinfo(name, port.c_str(), &hints, &list) != 0) return nullptr;
  return list;
}

int Listen(const std::string& host, const std::string& port) {
  addrinfo* list = Resolve(host, port, true);
  int fd = -1;
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (list != nullptr) freeaddrinfo(list);
  return fd;
}

int Dial(const std::string& host, const std::string& port) {
  addrinfo* list = Resolve(host, port, false);
  int fd = -1;
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    bool ok = false;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int r;
      while ((r = poll(&p, 1, kConnectTimeoutMs)) < 0 && errno == EINTR) {
      }
      int err = 0;
      socklen_t len = sizeof err;
      ok = r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  if (list != nullptr) freeaddrinfo(list);
  return fd;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// --- the descriptor line -------------------------------------------------------------

enum class Kind { Listen, Connect, Fd, Stdio, Device };

class FdLine : public Line {
 public:
  FdLine(Kind kind, bool telnet) : kind_(kind), telnet_(telnet) { EnsureWakePipe(); }
  ~FdLine() override { Close(); }

  // Set-up at plug time: what must exist at once (the listening socket, the
  // device named on the command line) and what is known (an inherited
  // descriptor's kind). Nothing is read or sent before the take-over.
  void PlugListen(const std::string& host, const std::string& port);
  void PlugConnect(const std::string& host, const std::string& port);
  void PlugFd(int fd);
  void PlugStdio();
  void PlugDevice(const std::string& path, bool lazy);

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
  int WaitFds(pollfd* fds, int max) override;
  int ListeningPort() const override;

 private:
  enum class State { Dormant, Up, Down };
  void Connected(int rfd, int wfd, bool own);
  void Drop();
  void Refill();
  void ReadModemLines();
  void SetupTty();
  ssize_t ReadSome(uint8_t* buffer, size_t size);
  ssize_t WriteSome(const char* data, size_t size);
  void SendRaw(const std::string& bytes);
  // The buffers are full: the kernel holds what arrives, and the caller
  // feels the back-pressure.
  bool ReadingHeld() const {
    return rx_.size() - rxPos_ >= kReceiveBufferLimit || tx_.size() >= kSendBacklogLimit;
  }

  const Kind kind_;
  const bool telnet_;
  State state_ = State::Dormant;
  std::atomic<bool> up_{false};      // has its caller (read by HangUpLines)
  std::atomic<bool> hangUp_{false};  // SIGHUP seen: drop at the next poll
  std::string host_, port_, path_;
  bool lazyDevice_ = false;

  int listenFd_ = -1;
  int rfd_ = -1;
  int wfd_ = -1;
  bool ownFds_ = false;  // opened here: non-blocking, closed at the end
  bool socket_ = false;
  bool tty_ = false;          // rfd_ is a terminal in raw mode, `saved_` to restore
  bool modemLines_ = false;   // the terminal has modem lines (TIOCMGET works)
  bool applyFormat_ = false;  // the UART's format and speed go to the terminal
  termios saved_{};
  uint8_t modemStatus_ = 0;  // from TIOCMGET

  std::string rx_;
  size_t rxPos_ = 0;
  std::string tx_;
  int64_t txSince_ = 0;
  int64_t lastRefill_ = 0;
  uint32_t pollsSinceRefill_ = 0;
  TelnetFilter filter_;
};

void FdLine::PlugListen(const std::string& host, const std::string& port) {
  listenFd_ = Listen(host, port);
  if (listenFd_ < 0) state_ = State::Down;
}

void FdLine::PlugConnect(const std::string& host, const std::string& port) {
  host_ = host;
  port_ = port;
}

void FdLine::PlugFd(int fd) {
  if (fcntl(fd, F_GETFL) < 0) {
    state_ = State::Down;
    return;
  }
  rfd_ = wfd_ = fd;
  socket_ = IsSocket(fd);
  up_ = true;  // the BBS hands down a connected call
}

void FdLine::PlugStdio() {
  rfd_ = STDIN_FILENO;
  wfd_ = STDOUT_FILENO;
  socket_ = IsSocket(rfd_) && IsSocket(wfd_);
  up_ = true;
}

void FdLine::PlugDevice(const std::string& path, bool lazy) {
  path_ = path;
  lazyDevice_ = lazy;
  if (!lazy) TakeOver();
}

void FdLine::SetupTty() {
  if (!isatty(rfd_) || tcgetattr(rfd_, &saved_) != 0) return;
  termios t = saved_;
  MakeRaw(t);
  // The door never hangs up the call: closing must not drop DTR.
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  if (tcsetattr(rfd_, TCSANOW, &t) != 0) return;
  tty_ = true;
  int bits;
  modemLines_ = ioctl(rfd_, TIOCMGET, &bits) == 0;
  applyFormat_ = modemLines_ || kind_ == Kind::Device;
  ReadModemLines();
}

void FdLine::Connected(int rfd, int wfd, bool own) {
  rfd_ = rfd;
  wfd_ = wfd;
  ownFds_ = own;
  socket_ = IsSocket(rfd);
  if (socket_) NoDelay(rfd);
  state_ = State::Up;
  up_ = true;
  lastRefill_ = MonotonicUs();
  if (telnet_) {
    std::string offers;
    filter_.Start(offers);
    SendRaw(offers);
    Flush(0);
  }
}

void FdLine::TakeOver() {
  if (state_ != State::Dormant) return;
  switch (kind_) {
    case Kind::Listen: {
      // The door has taken over the port: wait for the one caller. A hang-up
      // request (SIGHUP) ends the wait without one.
      pollfd p[2] = {{listenFd_, POLLIN, 0}, {gWake[0], POLLIN, 0}};
      for (;;) {
        if (hangUp_) {
          Drop();
          return;
        }
        int r = poll(p, gWake[0] >= 0 ? 2 : 1, -1);
        if (r < 0 && errno != EINTR) {
          Drop();
          return;
        }
        if (r > 0 && (p[1].revents & POLLIN)) DrainWake();
        if (r > 0 && (p[0].revents & POLLIN)) {
          int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd >= 0) {
            close(listenFd_);
            listenFd_ = -1;
            Connected(fd, fd, true);
            return;
          }
        }
      }
    }
    case Kind::Connect: {
      const int fd = Dial(host_, port_);
      if (fd < 0) {
        Drop();
        return;
      }
      Connected(fd, fd, true);
      return;
    }
    case Kind::Fd:
    case Kind::Stdio:
      if (rfd_ < 0) {
        Drop();
        return;
      }
      Connected(rfd_, wfd_, false);
      SetupTty();
      return;
    case Kind::Device: {
      const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        Drop();
        return;
      }
      Connected(fd, fd, true);
      SetupTty();
      return;
    }
  }
}

bool FdLine::DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) {
  if (!applyFormat_) return false;
  termios t;
  if (tcgetattr(rfd_, &t) != 0) return false;
  lcr = FormatOf(t);
  divisor = DivisorForSpeed(cfgetospeed(&t));
  mcr = uart::kMcrOut2;
  int bits = 0;
  if (modemLines_ && ioctl(rfd_, TIOCMGET, &bits) == 0) {
    if (bits & TIOCM_DTR) mcr |= uart::kMcrDtr;
    if (bits & TIOCM_RTS) mcr |= uart::kMcrRts;
  }
  return true;
}

void FdLine::ReadModemLines() {
  int bits = 0;
  if (!modemLines_ || ioctl(rfd_, TIOCMGET, &bits) != 0) return;
  modemStatus_ = 0;
  if (bits & TIOCM_CD) modemStatus_ |= uart::kMsrDcd;
  if (bits & TIOCM_CTS) modemStatus_ |= uart::kMsrCts;
  if (bits & TIOCM_DSR) modemStatus_ |= uart::kMsrDsr;
  if (bits & TIOCM_RI) modemStatus_ |= uart::kMsrRi;
}

uint8_t FdLine::StatusLines() {
  if (hangUp_) return 0;
  switch (state_) {
    case State::Up:
      return modemLines_ ? modemStatus_ : kStatusConnected;
    case State::Dormant:
      // An inherited call is up before the door takes the port over.
      return (kind_ == Kind::Fd || kind_ == Kind::Stdio) && rfd_ >= 0 ? kStatusConnected : 0;
    case State::Down:
      break;
  }
  return 0;
}

void FdLine::ModemControl(bool dtr, bool rts) {
  if (state_ != State::Up || !modemLines_) return;
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (on) ioctl(rfd_, TIOCMBIS, &on);
  if (off) ioctl(rfd_, TIOCMBIC, &off);
}

void FdLine::Format(uint8_t lineControl, uint16_t divisor) {
  if (state_ != State::Up || !applyFormat_) return;
  termios t;
  if (tcgetattr(rfd_, &t) != 0) return;
  ApplyFormat(t, lineControl, divisor);
  tcsetattr(rfd_, TCSADRAIN, &t);
}

void FdLine::Break(bool on) {
  if (state_ == State::Up && tty_) ioctl(rfd_, on ? TIOCSBRK : TIOCCBRK);
}

ssize_t FdLine::ReadSome(uint8_t* buffer, size_t size) {
  if (socket_) return recv(rfd_, buffer, size, MSG_DONTWAIT);
  if (!ownFds_) {
    pollfd p{rfd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
      errno = EAGAIN;
      return -1;
    }
  }
  return read(rfd_, buffer, size);
}

ssize_t FdLine::WriteSome(const char* data, size_t size) {
  if (socket_) return send(wfd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (!ownFds_) {
    pollfd p{wfd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) {
      errno = EAGAIN;
      return -1;
    }
  }
  return write(wfd_, data, size);
}

void FdLine::Refill() {
  lastRefill_ = MonotonicUs();
  pollsSinceRefill_ = 0;
  if (modemLines_) ReadModemLines();
  if (ReadingHeld()) return;
  uint8_t buffer[kReadChunk];
  const ssize_t n = ReadSome(buffer, sizeof buffer);
  if (n == 0) {
    Drop();  // end of file: the caller hung up
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Drop();
    return;
  }
  // What the UART has taken is dropped from the front, so the buffer does
  // not grow while the caller keeps typing ahead.
  if (rxPos_ == rx_.size() || rxPos_ >= kReadChunk) {
    rx_.erase(0, rxPos_);
    rxPos_ = 0;
  }
  if (telnet_) {
    std::string reply;
    filter_.Receive(buffer, static_cast<size_t>(n), rx_, reply);
    SendRaw(reply);
  } else {
    rx_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
}

void FdLine::Poll() {
  if (hangUp_ && state_ != State::Down) {
    Drop();
    return;
  }
  if (state_ != State::Up) return;
  const int64_t now = MonotonicUs();
  if (!tx_.empty()) {
    if (tx_.size() >= kSendBufferLimit)
      Flush(kFullBufferWaitMs);
    else if (now - txSince_ >= kSendDelayUs)
      Flush(0);
    if (state_ != State::Up) return;
  }
  if (++pollsSinceRefill_ >= kRefillPolls || now - lastRefill_ >= kRefillIntervalUs) Refill();
}

bool FdLine::Receive(uint8_t& byte) {
  if (rxPos_ >= rx_.size()) return false;
  byte = static_cast<uint8_t>(rx_[rxPos_++]);
  return true;
}

bool FdLine::TransmitReady() {
  return state_ != State::Up || tx_.size() < kSendBufferLimit;
}

void FdLine::SendRaw(const std::string& bytes) {
  if (bytes.empty() || state_ != State::Up) return;
  if (tx_.empty()) txSince_ = MonotonicUs();
  tx_ += bytes;
}

void FdLine::Transmit(uint8_t byte) {
  if (state_ != State::Up) return;  // no carrier: the byte goes nowhere
  if (tx_.empty()) txSince_ = MonotonicUs();
  if (telnet_)
    TelnetFilter::Escape(byte, tx_);
  else
    tx_.push_back(static_cast<char>(byte));
  if (tx_.size() >= kSendBufferLimit) Flush(0);
}

void FdLine::Flush(int patienceMs) {
  size_t done = 0;
  while (state_ == State::Up && done < tx_.size()) {
    const ssize_t n = WriteSome(tx_.data() + done, tx_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Drop();  // EPIPE, ECONNRESET, EIO: the caller is gone
      return;
    }
    if (patienceMs <= 0) break;
    pollfd p{wfd_, POLLOUT, 0};
    int r;
    while ((r = poll(&p, 1, patienceMs)) < 0 && errno == EINTR) {
    }
    if (r <= 0) break;  // the peer takes nothing: the rest waits for later
  }
  if (state_ != State::Up) return;
  tx_.erase(0, done);
  if (!tx_.empty() && done > 0) txSince_ = MonotonicUs();
}

void FdLine::Drop() {
  state_ = State::Down;
  up_ = false;
  tx_.clear();
  rx_.clear();
  rxPos_ = 0;
}

void FdLine::Close() {
  if (state_ == State::Up) Flush(kClosePatienceMs);
  RestoreSettings();
  tty_ = false;
  if (ownFds_ && rfd_ >= 0) close(rfd_);
  if (ownFds_ && wfd_ >= 0 && wfd_ != rfd_) close(wfd_);
  if (listenFd_ >= 0) close(listenFd_);
  rfd_ = wfd_ = listenFd_ = -1;
  ownFds_ = false;
  Drop();
}

void FdLine::RestoreSettings() {
  if (!tty_) return;
  // Back as the BBS had it, but without hang-up on close: the door leaves
  // the call up.
  termios t = saved_;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  tcsetattr(rfd_, TCSADRAIN, &t);
}

bool FdLine::RequestHangUp() {
  const bool had = up_.load();
  hangUp_ = true;
  Wake();
  return had;
}

int FdLine::WaitFds(pollfd* fds, int max) {
  if (state_ != State::Up || max <= 0) return 0;
  int n = 0;
  // Nothing to read while reading is held: only room to send wakes then.
  fds[n++] = pollfd{rfd_, static_cast<short>(ReadingHeld() ? 0 : POLLIN), 0};
  if (!tx_.empty()) {
    if (wfd_ == rfd_)
      fds[0].events |= POLLOUT;
    else if (n < max)
      fds[n++] = pollfd{wfd_, POLLOUT, 0};
  }
  return n;
}

int FdLine::ListeningPort() const {
  if (listenFd_ < 0) return 0;
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Writes to a pipe whose reader is gone must end in EPIPE, not kill the door.
void IgnoreBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int WakeFd() {
  return gWake[0];
}

void DrainWake() {
  if (gWake[0] < 0) return;
  char buffer[64];
  while (read(gWake[0], buffer, sizeof buffer) > 0) {
  }
}

namespace {

// A line's form, read from its description.
struct LineForm {
  Kind LineKind = Kind::Device;
  bool Telnet = false;
  std::string Host, Port;  // tcp and telnet forms
  int Fd = -1;             // fd:N
};

bool ParseLineForm(const std::string& description, LineForm& form, std::string& error) {
  static const char kForms[] =
      "want tcp-listen:HOST:PORT, telnet-listen:HOST:PORT, tcp-connect:HOST:PORT, fd:N, "
      "stdio or a device path";
  struct NetForm {
    const char* Prefix;
    Kind LineKind;
    bool Telnet;
  };
  static const NetForm kNetForms[] = {{"tcp-listen:", Kind::Listen, false},
                                      {"telnet-listen:", Kind::Listen, true},
                                      {"tcp-connect:", Kind::Connect, false}};
  for (const NetForm& net : kNetForms) {
    if (!StartsWith(description, net.Prefix)) continue;
    if (!SplitHostPort(description.substr(std::strlen(net.Prefix)), form.Host, form.Port)) {
      error = std::string("bad address (want ") + net.Prefix + "HOST:PORT)";
      return false;
    }
    form.LineKind = net.LineKind;
    form.Telnet = net.Telnet;
    return true;
  }
  if (StartsWith(description, "fd:")) {
    const std::string digits = description.substr(3);
    int fd = 0;
    if (digits.empty() || digits.size() > 6) fd = -1;
    for (char c : digits) {
      if (c < '0' || c > '9') fd = -1;
      if (fd >= 0) fd = fd * 10 + (c - '0');
    }
    if (fd < 0) {
      error = "bad descriptor (want fd:N)";
      return false;
    }
    form.LineKind = Kind::Fd;
    form.Fd = fd;
    return true;
  }
  if (description == "stdio") {
    form.LineKind = Kind::Stdio;
    return true;
  }
  if (StartsWith(description, "/")) {
    form.LineKind = Kind::Device;
    return true;
  }
  error = std::string("unknown line (") + kForms + ")";
  return false;
}

}  // namespace

bool ValidLineForm(const std::string& description, std::string& error) {
  LineForm form;
  return ParseLineForm(description, form, error);
}

std::unique_ptr<Line> MakeLine(const std::string& description, std::string& error) {
  LineForm form;
  if (!ParseLineForm(description, form, error)) return nullptr;
  auto line = std::make_unique<FdLine>(form.LineKind, form.Telnet);
  switch (form.LineKind) {
    case Kind::Listen:
      line->PlugListen(form.Host, form.Port);
      break;
    case Kind::Connect:
      line->PlugConnect(form.Host, form.Port);
      break;
    case Kind::Fd:
      IgnoreBrokenPipes();
      line->PlugFd(form.Fd);
      break;
    case Kind::Stdio:
      IgnoreBrokenPipes();
      line->PlugStdio();
      break;
    case Kind::Device:
      line->PlugDevice(description, false);
      break;
  }
  return line;
}

std::unique_ptr<Line> MakeDefaultLine(int com) {
  auto line = std::make_unique<FdLine>(Kind::Device, false);
  line->PlugDevice("/dev/ttyS" + std::to_string(com - 1), true);
  return line;
}

// --- the test machine's line --------------------------------------------------------

void MemoryLine::Queue(std::string_view bytes) {
  for (char c : bytes) script_.push_back(Item{false, static_cast<uint8_t>(c), 0});
}

void MemoryLine::Gap(uint32_t ms) {
  if (script_.empty()) gapStart_ = host::NowMilliseconds();
  script_.push_back(Item{true, 0, ms});
}

std::string MemoryLine::Take() {
  std::string s;
  s.swap(sent_);
  return s;
}

void MemoryLine::HangUpAfter(uint32_t bytes) {
  if (bytes == 0)
    carrier_ = false;
  else
    hangUpAfter_ = bytes;
}

bool MemoryLine::Receive(uint8_t& byte) {
  const int64_t now = host::NowMilliseconds();
  while (!script_.empty() && script_.front().IsGap) {
    if (now - gapStart_ < script_.front().Gap) return false;
    gapStart_ += script_.front().Gap;
    script_.pop_front();
  }
  if (script_.empty()) return false;
  byte = script_.front().Byte;
  script_.pop_front();
  gapStart_ = now;
  return true;
}

void MemoryLine::Transmit(uint8_t byte) {
  sent_.push_back(static_cast<char>(byte));
  if (hangUpAfter_ > 0 && --hangUpAfter_ == 0) {
    carrier_ = false;
    hangUpAfter_ = -1;
  }
}

uint8_t MemoryLine::StatusLines() {
  uint8_t s = 0;
  if (carrier_) s |= uart::kMsrDcd | uart::kMsrDsr;
  if (cts_) s |= uart::kMsrCts;
  return s;
}

bool MemoryLine::RequestHangUp() {
  const bool had = carrier_;
  carrier_ = false;
  return had;
}

}  // namespace pc

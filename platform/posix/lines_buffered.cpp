// The buffered descriptor line, and the wake pipe that ends an idle wait
// when a hang-up is requested.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "doorio/uart_regs.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"
#include "platform/posix/lines.h"

namespace pc {

namespace {

using namespace pacing;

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

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A TCP caller who takes nothing, or whose machine is gone without a word,
// is given up by TCP itself within the stall time: sent bytes unacknowledged
// (or a window that stays shut) for that long, or keepalives unanswered, end
// the connection, and the line drops its carrier. Only on sockets the door
// opened: a socket the BBS hands down keeps the BBS's settings.
void GiveUpOnSilence(int fd) {
  constexpr int kKeepaliveProbes = 4;
  const TcpGiveUp giveUp = TcpGiveUpAfter(StallSeconds(), kKeepaliveProbes);
  const unsigned int userTimeoutMs = giveUp.UserTimeoutMs;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
  const int idle = static_cast<int>(giveUp.IdleMs / 1000);  // Linux counts them in seconds
  const int interval = static_cast<int>(giveUp.IntervalMs / 1000);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepaliveProbes, sizeof kKeepaliveProbes);
}

}  // namespace

int WakeFd() {
  return gWake[0];
}

intptr_t WakeHandle() {
  return gWake[0];
}

void DrainWake() {
  if (gWake[0] < 0) return;
  char buffer[64];
  while (read(gWake[0], buffer, sizeof buffer) > 0) {
  }
}

void IgnoreBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
}

// --- the buffered descriptor line -------------------------------------------------------

BufferedLine::BufferedLine(bool telnet) : PacedLine(telnet) {
  EnsureWakePipe();
}

BufferedLine::~BufferedLine() {
  BufferedLine::Close();
}

void BufferedLine::Connected(int rfd, int wfd, bool own) {
  rfd_ = rfd;
  wfd_ = wfd;
  ownFds_ = own;
  socket_ = IsSocket(rfd);
  if (socket_) NoDelay(rfd);
  if (socket_ && own) GiveUpOnSilence(rfd);
  PacedLine::Connected();
}

void BufferedLine::UseTty(bool device) {
  if (tty_.Setup(rfd_, device)) tty_.ReadModemLines();
}

bool BufferedLine::DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) {
  return tty_.DeviceRegisters(lcr, divisor, mcr);
}

uint8_t BufferedLine::ConnectedStatus() {
  return tty_.HasModemLines() ? tty_.ModemStatus() : kStatusConnected;
}

void BufferedLine::ModemControl(bool dtr, bool rts) {
  if (LineState() == State::Up) tty_.ModemControl(dtr, rts);
}

void BufferedLine::Format(uint8_t lineControl, uint16_t divisor) {
  if (LineState() == State::Up) tty_.Format(lineControl, divisor);
}

void BufferedLine::Break(bool on) {
  if (LineState() == State::Up) tty_.Break(on);
}

namespace {

ptrdiff_t Result(ssize_t n) {
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? BufferedLine::kNothingYet
                                                                   : BufferedLine::kGone;
}

}  // namespace

ptrdiff_t BufferedLine::ReadSome(uint8_t* buffer, size_t size) {
  if (socket_) return Result(recv(rfd_, buffer, size, MSG_DONTWAIT));
  if (!ownFds_) {
    pollfd p{rfd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return kNothingYet;
  }
  return Result(read(rfd_, buffer, size));
}

ptrdiff_t BufferedLine::WriteSome(const char* data, size_t size) {
  for (;;) {
    ssize_t n;
    if (socket_) {
      n = send(wfd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      if (!ownFds_) {
        pollfd p{wfd_, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) return kNothingYet;
      }
      n = write(wfd_, data, size);
    }
    if (n < 0 && errno == EINTR) continue;
    // EPIPE, ECONNRESET, EIO: the caller is gone.
    return n == 0 ? kNothingYet : Result(n);
  }
}

bool BufferedLine::WaitReadable(int ms) {
  pollfd p{rfd_, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

bool BufferedLine::WaitWritable(int ms) {
  pollfd p{wfd_, POLLOUT, 0};
  int r;
  while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

void BufferedLine::Refreshing() {
  if (tty_.HasModemLines()) tty_.ReadModemLines();
}

void BufferedLine::WakeWaiter() {
  Wake();
}

void BufferedLine::Close() {
  if (LineState() == State::Up) Flush(kClosePatienceMs);
  RestoreSettings();
  tty_.Forget();
  if (ownFds_ && rfd_ >= 0) close(rfd_);
  if (ownFds_ && wfd_ >= 0 && wfd_ != rfd_) close(wfd_);
  rfd_ = wfd_ = -1;
  ownFds_ = false;
  Drop();
}

void BufferedLine::RestoreSettings() {
  tty_.Restore();
}

int BufferedLine::WaitHandles(host::WaitHandle* handles, int max) {
  if (LineState() != State::Up || max <= 0) return 0;
  int n = 0;
  // Nothing to read while reading is held: only room to send wakes then.
  handles[n++] = host::WaitHandle{rfd_, static_cast<uint8_t>(ReadingHeld() ? 0 : host::kWaitRead)};
  if (HasUnsent()) {
    if (wfd_ == rfd_)
      handles[0].For |= host::kWaitWrite;
    else if (n < max)
      handles[n++] = host::WaitHandle{wfd_, host::kWaitWrite};
  }
  return n;
}

}  // namespace pc

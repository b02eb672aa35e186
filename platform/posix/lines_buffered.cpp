// The buffered descriptor line, and the wake pipe that ends an idle wait
// when a hang-up is requested.
#include "platform/posix/lines_buffered.h"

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
#include "platform/pc/line_pacing.h"
#include "platform/pc/pc_internal.h"

namespace pc {

namespace {

using namespace pacing;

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
  const int seconds = static_cast<int>(StallSeconds());
  const unsigned int userTimeoutMs = static_cast<unsigned int>(seconds) * 1000u;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
  constexpr int kKeepaliveProbes = 4;
  const int idle = seconds / 2 > 0 ? seconds / 2 : 1;
  const int interval =
      (seconds - idle) / kKeepaliveProbes > 0 ? (seconds - idle) / kKeepaliveProbes : 1;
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

BufferedLine::BufferedLine(bool telnet) : telnet_(telnet) {
  EnsureWakePipe();
}

BufferedLine::~BufferedLine() {
  BufferedLine::Close();
}

void BufferedLine::TakeOver() {
  if (state_ == State::Dormant) Open();
}

void BufferedLine::Connected(int rfd, int wfd, bool own) {
  rfd_ = rfd;
  wfd_ = wfd;
  ownFds_ = own;
  socket_ = IsSocket(rfd);
  if (socket_) NoDelay(rfd);
  if (socket_ && own) GiveUpOnSilence(rfd);
  state_ = State::Up;
  up_ = true;
  lastRefill_ = MonotonicUs();
  const bool ask = telnet_ && charsetOption_ == CallerCharset::Auto;
  // Without a telnet client to ask, auto is a BBS line.
  charset_.Choose(
      ask || charsetOption_ == CallerCharset::Utf8 ? charsetOption_ : CallerCharset::Cp437, rx_);
  if (telnet_) {
    if (ask) filter_.AskTerminalType();
    std::string offers;
    filter_.Start(offers);
    SendRaw(offers);
    Flush(0);
  }
  if (ask) AwaitTerminalType();
}

// The door has not sent anything yet: it waits (at most a second) for the
// client's terminal type before the first byte, so that its very first
// screen is in the caller's character set. What the caller types meanwhile
// is kept.
void BufferedLine::AwaitTerminalType() {
  const int64_t deadline = MonotonicUs() + kTerminalTypeWaitMs * 1000;
  while (state_ == State::Up && !filter_.TerminalTypeKnown() && !hangUp_) {
    const int64_t left = deadline - MonotonicUs();
    // A caller who filled the receive buffer meanwhile: the answer, if any,
    // is behind what it sent, and is not read.
    if (left <= 0 || ReadingHeld()) break;
    Flush(0);
    pollfd p{rfd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((left + 999) / 1000)) > 0) Refill();
  }
  const bool answered = filter_.TerminalTypeKnown();
  charset_.Choose(CharsetForTerminal(answered ? filter_.TerminalType() : std::string()), rx_);
}

void BufferedLine::UseTty(bool device) {
  if (tty_.Setup(rfd_, device)) tty_.ReadModemLines();
}

bool BufferedLine::DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) {
  return tty_.DeviceRegisters(lcr, divisor, mcr);
}

uint8_t BufferedLine::StatusLines() {
  if (hangUp_) return 0;
  switch (state_) {
    case State::Up:
      return tty_.HasModemLines() ? tty_.ModemStatus() : kStatusConnected;
    case State::Dormant:
      return DormantStatus();
    case State::Down:
      break;
  }
  return 0;
}

void BufferedLine::ModemControl(bool dtr, bool rts) {
  if (state_ == State::Up) tty_.ModemControl(dtr, rts);
}

void BufferedLine::Format(uint8_t lineControl, uint16_t divisor) {
  if (state_ == State::Up) tty_.Format(lineControl, divisor);
}

void BufferedLine::Break(bool on) {
  if (state_ == State::Up) tty_.Break(on);
}

// The buffers are full: the kernel holds what arrives, and the caller feels
// the back-pressure.
bool BufferedLine::ReadingHeld() const {
  return ReceiveRoom() == 0 || tx_.size() >= kSendBacklogLimit;
}

size_t BufferedLine::ReceiveRoom() const {
  const size_t held = rx_.size() - rxPos_ + charset_.Held();
  return held >= kReceiveBufferLimit ? 0 : kReceiveBufferLimit - held;
}

ssize_t BufferedLine::ReadSome(uint8_t* buffer, size_t size) {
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

ssize_t BufferedLine::WriteSome(const char* data, size_t size) {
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

void BufferedLine::Refill() {
  lastRefill_ = MonotonicUs();
  pollsSinceRefill_ = 0;
  if (tty_.HasModemLines()) tty_.ReadModemLines();
  if (ReadingHeld()) return;
  uint8_t buffer[kReadChunk];
  const size_t room = ReceiveRoom();
  const ssize_t n = ReadSome(buffer, room < sizeof buffer ? room : sizeof buffer);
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
    std::string data, reply;
    filter_.Receive(buffer, static_cast<size_t>(n), data, reply);
    SendRaw(reply);
    charset_.Receive(data, rx_);
  } else {
    charset_.Receive(
        std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)), rx_);
  }
}

void BufferedLine::Poll() {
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

bool BufferedLine::Receive(uint8_t& byte) {
  if (rxPos_ >= rx_.size()) return false;
  byte = static_cast<uint8_t>(rx_[rxPos_++]);
  return true;
}

bool BufferedLine::TransmitReady() {
  return state_ != State::Up || tx_.size() < kSendBufferLimit;
}

void BufferedLine::SendRaw(const std::string& bytes) {
  if (bytes.empty() || state_ != State::Up) return;
  if (tx_.empty()) txSince_ = MonotonicUs();
  tx_ += bytes;
}

void BufferedLine::Transmit(uint8_t byte) {
  if (state_ != State::Up) return;  // no carrier: the byte goes nowhere
  if (tx_.empty()) txSince_ = MonotonicUs();
  if (charset_.Utf8()) {
    // The UTF-8 form never holds a 255: nothing for telnet to escape.
    charset_.Send(byte, tx_);
  } else if (telnet_) {
    TelnetFilter::Escape(byte, tx_);
  } else {
    tx_.push_back(static_cast<char>(byte));
  }
  if (tx_.size() >= kSendBufferLimit) Flush(0);
}

void BufferedLine::Flush(int patienceMs) {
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

void BufferedLine::Drop() {
  state_ = State::Down;
  up_ = false;
  tx_.clear();
  rx_.clear();
  rxPos_ = 0;
}

void BufferedLine::Close() {
  if (state_ == State::Up) Flush(kClosePatienceMs);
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

bool BufferedLine::RequestHangUp() {
  const bool had = up_.load();
  hangUp_ = true;
  Wake();
  return had;
}

int BufferedLine::WaitHandles(host::WaitHandle* handles, int max) {
  if (state_ != State::Up || max <= 0) return 0;
  int n = 0;
  // Nothing to read while reading is held: only room to send wakes then.
  handles[n++] = host::WaitHandle{rfd_, static_cast<uint8_t>(ReadingHeld() ? 0 : host::kWaitRead)};
  if (!tx_.empty()) {
    if (wfd_ == rfd_)
      handles[0].For |= host::kWaitWrite;
    else if (n < max)
      handles[n++] = host::WaitHandle{wfd_, host::kWaitWrite};
  }
  return n;
}

}  // namespace pc

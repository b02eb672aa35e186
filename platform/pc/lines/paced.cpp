// The buffered caller line's pacing and filters, the same on every system.
#include "platform/pc/lines/lines.h"
#include "platform/pc/program/program.h"

namespace pc {

using namespace pacing;

void PacedLine::TakeOver() {
  if (state_ == State::Dormant) Open();
}

void PacedLine::Connected() {
  state_ = State::Up;
  up_ = true;
  lastRefill_ = host::MonotonicMicroseconds();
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
void PacedLine::AwaitTerminalType() {
  const int64_t deadline = host::MonotonicMicroseconds() + kTerminalTypeWaitMs * 1000;
  while (state_ == State::Up && !filter_.TerminalTypeKnown() && !hangUp_) {
    const int64_t left = deadline - host::MonotonicMicroseconds();
    // A caller who filled the receive buffer meanwhile: the answer, if any,
    // is behind what it sent, and is not read.
    if (left <= 0 || ReadingHeld()) break;
    Flush(0);
    if (WaitReadable(static_cast<int>((left + 999) / 1000))) Refill();
  }
  const bool answered = filter_.TerminalTypeKnown();
  charset_.Choose(CharsetForTerminal(answered ? filter_.TerminalType() : std::string()), rx_);
}

uint8_t PacedLine::StatusLines() {
  if (hangUp_) return 0;
  switch (state_) {
    case State::Up:
      return ConnectedStatus();
    case State::Dormant:
      return DormantStatus();
    case State::Down:
      break;
  }
  return 0;
}

bool PacedLine::ReadingHeld() const {
  return ReceiveRoom() == 0 || tx_.size() >= kSendBacklogLimit;
}

// Room for received bytes: those for the UART and those the character set
// holds until it is chosen.
size_t PacedLine::ReceiveRoom() const {
  const size_t held = rx_.size() - rxPos_ + charset_.Held();
  return held >= kReceiveBufferLimit ? 0 : kReceiveBufferLimit - held;
}

void PacedLine::Refill() {
  lastRefill_ = host::MonotonicMicroseconds();
  pollsSinceRefill_ = 0;
  Refreshing();
  if (ReadingHeld()) return;
  uint8_t buffer[kReadChunk];
  const size_t room = ReceiveRoom();
  const ptrdiff_t n = ReadSome(buffer, room < sizeof buffer ? room : sizeof buffer);
  if (n == 0) {
    Drop();  // end of file: the caller hung up
    return;
  }
  if (n < 0) {
    if (n == kGone) Drop();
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

void PacedLine::Poll() {
  if (hangUp_ && state_ != State::Down) {
    Drop();
    return;
  }
  if (state_ != State::Up) return;
  const int64_t now = host::MonotonicMicroseconds();
  if (!tx_.empty()) {
    if (tx_.size() >= kSendBufferLimit)
      Flush(kFullBufferWaitMs);
    else if (now - txSince_ >= kSendDelayUs)
      Flush(0);
    if (state_ != State::Up) return;
  }
  if (++pollsSinceRefill_ >= kRefillPolls || now - lastRefill_ >= kRefillIntervalUs) Refill();
}

bool PacedLine::Receive(uint8_t& byte) {
  if (rxPos_ >= rx_.size()) return false;
  byte = static_cast<uint8_t>(rx_[rxPos_++]);
  return true;
}

bool PacedLine::TransmitReady() {
  return state_ != State::Up || tx_.size() < kSendBufferLimit;
}

void PacedLine::SendRaw(const std::string& bytes) {
  if (bytes.empty() || state_ != State::Up) return;
  if (tx_.empty()) txSince_ = host::MonotonicMicroseconds();
  tx_ += bytes;
}

void PacedLine::Transmit(uint8_t byte) {
  if (state_ != State::Up) return;  // no carrier: the byte goes nowhere
  if (tx_.empty()) txSince_ = host::MonotonicMicroseconds();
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

void PacedLine::Flush(int patienceMs) {
  size_t done = 0;
  while (state_ == State::Up && done < tx_.size()) {
    const ptrdiff_t n = WriteSome(tx_.data() + done, tx_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == kGone) {
      Drop();  // reset, broken pipe, I/O error: the caller is gone
      return;
    }
    // The peer takes nothing: the rest waits for later.
    if (patienceMs <= 0 || !WaitWritable(patienceMs)) break;
  }
  if (state_ != State::Up) return;
  tx_.erase(0, done);
  if (!tx_.empty() && done > 0) txSince_ = host::MonotonicMicroseconds();
}

void PacedLine::Drop() {
  state_ = State::Down;
  up_ = false;
  tx_.clear();
  rx_.clear();
  rxPos_ = 0;
}

bool PacedLine::RequestHangUp() {
  const bool had = up_.load();
  hangUp_ = true;
  WakeWaiter();
  return had;
}

}  // namespace pc

// The test machine's line.
#include "doorio/uart_regs.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/program/program.h"

namespace pc {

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

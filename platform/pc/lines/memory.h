// The test machine's line: bytes from the caller scripted with gaps in the
// program's (virtual) time, what the door sent kept for the test.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc/lines/lines.h"

namespace pc {

class MemoryLine : public Line {
 public:
  MemoryLine(bool carrier, bool cts) : carrier_(carrier), cts_(cts) {}
  void Queue(std::string_view bytes);
  // The next byte becomes available `ms` after the one before it was taken
  // by the receiver (after now, when all were taken).
  void Gap(uint32_t ms);
  std::string Take();
  void SetCarrier(bool on) { carrier_ = on; }
  void SetCts(bool on) { cts_ = on; }
  void HangUpAfter(uint32_t bytes);

  bool Receive(uint8_t& byte) override;
  bool TransmitReady() override { return true; }
  void Transmit(uint8_t byte) override;
  uint8_t StatusLines() override;
  bool RequestHangUp() override;

 private:
  struct Item {
    bool IsGap;
    uint8_t Byte;
    uint32_t Gap;
  };
  std::deque<Item> script_;
  int64_t gapStart_ = 0;  // gaps count from the last byte taken
  std::string sent_;
  bool carrier_;
  bool cts_;
  int64_t hangUpAfter_ = -1;  // bytes still to send before the carrier drops
};

}  // namespace pc

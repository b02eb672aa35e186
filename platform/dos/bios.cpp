// The BIOS: its data area at segment 40h and the video service.
#include "platform/bios.h"

#include "platform/dos/machine.h"

namespace {
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kGetVideoMode = 0x0F;
constexpr uint8_t kVideoModeMask = 0x7F;  // bit 7: the screen was not cleared
}  // namespace

uint16_t BiosDataWord(uint16_t offset) {
  return dos::FarPeekWord(kBiosDataSegment, offset);
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
  dos::Registers r;
  r.SetAh(kSetCursorShape);
  r.Ecx = (static_cast<uint32_t>(startLine) << 8) | endLine;
  dos::Interrupt<dos::kVideoService>(r);
}

uint8_t BiosVideoMode() {
  dos::Registers r;
  r.SetAh(kGetVideoMode);
  dos::Interrupt<dos::kVideoService>(r);
  return static_cast<uint8_t>(r.Al() & kVideoModeMask);
}

// The keyboard through the BIOS (INT 16h) and pauses. A program that waits
// for a key gives the rest of its time slice back (CrtIdle); a poll alone
// does not.
#include "platform/crt.h"
#include "platform/dos/machine.h"

namespace {

// Keyboard service functions (AH).
constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kKeyStatus = 0x01;
// An extended key comes from the BIOS with character 0 (E0h for the grey
// keys of an enhanced keyboard) and its scan code.
constexpr uint8_t kExtendedChar = 0x00;
constexpr uint8_t kGreyKeyChar = 0xE0;

// System service: wait CX:DX microseconds (INT 15h function 86h).
constexpr uint8_t kWait = 0x86;

// The BIOS tick count (about 18.2 a second) at 0040:006Ch, for pauses where
// the BIOS has no wait service.
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kTickCount = 0x6C;
constexpr uint32_t kMillisecondsPer1000Ticks = 54925;

// The scan code of an extended key, given as the next key.
bool gScanPending = false;
uint8_t gScan = 0;

bool IsExtended(uint16_t key) {
  const uint8_t c = static_cast<uint8_t>(key);
  return c == kExtendedChar || (c == kGreyKeyChar && (key >> 8) != 0);
}

uint16_t Ticks() {
  return dos::FarPeekWord(kBiosDataSegment, kTickCount);
}

}  // namespace

bool CrtKeyPressed() {
  if (gScanPending) return true;
  dos::Registers r;
  r.SetAh(kKeyStatus);
  dos::Interrupt<dos::kKeyboardService>(r);
  return !r.Zero;
}

void CrtIdle() {
  dos::ReleaseTimeSlice();
}

uint8_t CrtReadKey() {
  if (gScanPending) {
    gScanPending = false;
    return gScan;
  }
  while (!CrtKeyPressed()) CrtIdle();
  dos::Registers r;
  r.SetAh(kReadKey);
  dos::Interrupt<dos::kKeyboardService>(r);
  const uint16_t key = r.Ax();
  if (IsExtended(key)) {
    gScan = static_cast<uint8_t>(key >> 8);
    gScanPending = true;
    return 0;
  }
  return static_cast<uint8_t>(key);
}

void CrtDelay(uint16_t milliseconds) {
  if (milliseconds == 0) return;
  const uint32_t micro = static_cast<uint32_t>(milliseconds) * 1000u;
  dos::Registers r;
  r.SetAh(kWait);
  r.Ecx = micro >> 16;
  r.Edx = micro & 0xFFFFu;
  dos::Interrupt<dos::kSystemService>(r);
  if (!r.Carry) return;
  // No wait service: count BIOS ticks, rounded up.
  const uint32_t ticks =
      (static_cast<uint32_t>(milliseconds) * 1000u + kMillisecondsPer1000Ticks - 1) /
      kMillisecondsPer1000Ticks;
  const uint16_t start = Ticks();
  while (static_cast<uint16_t>(Ticks() - start) < ticks) dos::ReleaseTimeSlice();
}

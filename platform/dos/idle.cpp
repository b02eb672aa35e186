// A program that polls for a key and finds none gives the rest of its time
// slice back: to DOS's idle hook (INT 28h, for resident programs and
// networks) and to a multitasker or emulator (INT 2Fh function 1680h:
// Windows, OS/2, DOSEMU).
#include "platform/dos/machine.h"

namespace {
constexpr uint16_t kReleaseTimeSlice = 0x1680;
constexpr uint8_t kSliceReleased = 0x00;
}  // namespace

namespace dos {

void ReleaseTimeSlice() {
  Registers idle;
  Interrupt<kDosIdle>(idle);
  Registers r;
  r.Eax = kReleaseTimeSlice;
  Interrupt<kMultiplex>(r);
  // No multitasker took the slice (AL is still 80h): wait for the next
  // interrupt instead. Every event the door waits for comes as one: a key,
  // a received byte, the timer tick at which a time limit is checked.
  if (r.Al() != kSliceReleased) asm volatile("sti\n\thlt" ::: "memory");
}

}  // namespace dos

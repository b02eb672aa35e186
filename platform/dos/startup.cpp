// The program's start on DOS, after start.asm has set up the segments, the
// stack and the bss: static constructors, the memory block cut down to what
// the program needs (the rest is DOS memory for the screen kit), Ctrl-Break
// and critical errors taken over, then the program's main.
#include <cstdint>

#include "platform/dos/machine.h"
#include "platform/ports.h"

extern "C" {
// From the linker script.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern char __stack_top[];
// From start.asm.
void DosBreakHandler();
void DosCriticalErrorHandler();
[[noreturn]] void DosStart(uint32_t psp);
}

namespace dos {

uint16_t PspSegment;

namespace {

constexpr uint16_t kParagraphBytes = 16;

// Keeps the program's memory block to the PSP, the code and the data
// segment up to the top of the stack.
void ShrinkMemoryBlock() {
  const uint32_t dataParagraphs =
      (reinterpret_cast<uint32_t>(__stack_top) + kParagraphBytes - 1) / kParagraphBytes;
  Registers r;
  r.SetAh(fn::kResize);
  r.Ebx = DataSegment() + dataParagraphs - PspSegment;
  uint16_t es = PspSegment;
  InterruptWithEs<kDosService>(r, es);
}

}  // namespace
}  // namespace dos

void DosStart(uint32_t psp) {
  dos::PspSegment = static_cast<uint16_t>(psp);
  for (void (**ctor)() = __init_array_start; ctor != __init_array_end; ++ctor) (*ctor)();
  dos::ShrinkMemoryBlock();
  // DOS puts both vectors back from the PSP when the program ends.
  SetInterruptVector(dos::kDosCtrlBreak,
                     dos::FarCodeAddress(reinterpret_cast<uint32_t>(&DosBreakHandler)));
  SetInterruptVector(dos::kDosCriticalError,
                     dos::FarCodeAddress(reinterpret_cast<uint32_t>(&DosCriticalErrorHandler)));
  dos::StartScreen();
  dos::ProgramMain();
}

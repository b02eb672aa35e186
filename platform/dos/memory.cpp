// DOS memory: blocks outside the program's own, which the start-up cut down
// to what the program needs.
#include "platform/dos/machine.h"

namespace dos {

bool AllocateParagraphs(uint16_t paragraphs, uint16_t& segment) {
  Registers r;
  r.SetAh(fn::kAllocate);
  r.Ebx = paragraphs;
  Interrupt<kDosService>(r);
  if (r.Carry) return false;
  segment = r.Ax();
  return true;
}

void FreeParagraphs(uint16_t segment) {
  Registers r;
  r.SetAh(fn::kFree);
  uint16_t es = segment;
  InterruptWithEs<kDosService>(r, es);
}

}  // namespace dos

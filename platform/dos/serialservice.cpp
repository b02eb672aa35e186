// The BIOS serial service on DOS: the machine's own INT 14h, where a FOSSIL
// driver sits when one is loaded.
#include "platform/serialservice.h"

#include "platform/dos/machine.h"

namespace {

constexpr uint8_t kSerialService = 0x14;

void Call(SerialServiceRegs& r, uint32_t di) {
  dos::Registers regs;
  regs.Eax = r.Ax;
  regs.Ebx = r.Bx;
  regs.Ecx = r.Cx;
  regs.Edx = r.Dx;
  regs.Edi = di;
  dos::Interrupt<kSerialService>(regs);
  r.Ax = regs.Ax();
  r.Bx = regs.Bx();
  r.Cx = regs.Cx();
  r.Dx = regs.Dx();
}

uint16_t SegmentOf(FarPointer p) {
  return static_cast<uint16_t>(p >> 16);
}

uint16_t OffsetOf(FarPointer p) {
  return static_cast<uint16_t>(p & 0xFFFFu);
}

}  // namespace

void SerialService(SerialServiceRegs& r) {
  Call(r, 0);
}

// ES is the program's data segment (DS = ES = SS), so ES:DI is the buffer.
void SerialServiceWithBuffer(SerialServiceRegs& r, void* buffer) {
  Call(r, reinterpret_cast<uint32_t>(buffer));
}

uint16_t SerialServiceHandlerWord(uint16_t offset) {
  const FarPointer handler = GetInterruptVector(kSerialService);
  return dos::FarPeekWord(SegmentOf(handler), static_cast<uint16_t>(OffsetOf(handler) + offset));
}

uint8_t FarByte(FarPointer address) {
  return dos::FarPeekByte(SegmentOf(address), OffsetOf(address));
}

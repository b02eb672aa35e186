// The I/O bus, the interrupt flag and the interrupt vectors: the machine's
// own. Vectors are read and set through DOS (INT 21h functions 35h and 25h);
// a handler is entered through the stub in start.asm.
#include "platform/ports.h"

#include "platform/dos/machine.h"

extern "C" {
void DosInterruptStub();
void DosInterruptDispatch();
}

namespace {

// The one hardware interrupt handler the stub calls.
InterruptHandler gHandler = nullptr;

// Vectors the program has set, with what they held before it first did, so
// that the way out can put them back.
struct SavedVector {
  uint8_t Vector;
  FarPointer Original;
  FarPointer Set;
};
constexpr uint8_t kMaxSavedVectors = 8;
SavedVector gSaved[kMaxSavedVectors];
uint8_t gSavedCount = 0;

void NoteVector(uint8_t vector, FarPointer original, FarPointer entry) {
  for (uint8_t i = 0; i < gSavedCount; ++i) {
    if (gSaved[i].Vector == vector) {
      gSaved[i].Set = entry;
      return;
    }
  }
  if (gSavedCount < kMaxSavedVectors) gSaved[gSavedCount++] = SavedVector{vector, original, entry};
}

void WriteVector(uint8_t vector, FarPointer entry) {
  dos::Registers r;
  r.SetAh(dos::fn::kSetVector);
  r.SetAl(vector);
  r.Edx = entry & 0xFFFFu;
  dos::DosCallWithDs(r, static_cast<uint16_t>(entry >> 16));
}

}  // namespace

void DosInterruptDispatch() {
  if (gHandler != nullptr) gHandler();
}

uint8_t PortIn(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

void PortOut(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

void DisableInterrupts() {
  asm volatile("cli" ::: "memory");
}

void EnableInterrupts() {
  asm volatile("sti" ::: "memory");
}

FarPointer GetInterruptVector(uint8_t vector) {
  dos::Registers r;
  r.SetAh(dos::fn::kGetVector);
  r.SetAl(vector);
  uint16_t es = dos::DataSegment();
  dos::InterruptWithEs<dos::kDosService>(r, es);
  return (static_cast<FarPointer>(es) << 16) | r.Bx();
}

void SetInterruptVector(uint8_t vector, FarPointer entry) {
  NoteVector(vector, GetInterruptVector(vector), entry);
  WriteVector(vector, entry);
}

FarPointer InterruptEntry(InterruptHandler handler) {
  gHandler = handler;
  return dos::FarCodeAddress(reinterpret_cast<uint32_t>(&DosInterruptStub));
}

namespace dos {

void RestoreVectors() {
  for (uint8_t i = 0; i < gSavedCount; ++i) {
    const SavedVector& s = gSaved[i];
    if (s.Set != s.Original && GetInterruptVector(s.Vector) == s.Set)
      WriteVector(s.Vector, s.Original);
  }
  gSavedCount = 0;
}

}  // namespace dos

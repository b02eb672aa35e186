// What the pieces of the DOS platform share among themselves: software
// interrupts with their registers, memory of other segments, the program's
// own segments, and the start-up's facts. Not seen by the core.
//
// The compiler's code is 16-bit real-mode code that uses 32-bit registers and
// offsets; it takes CS for code and one segment for data, bss and stack
// (DS = ES = SS). Everything here keeps that: ES, FS and DS are changed only
// inside one asm statement and put back before it ends.
#pragma once

#include <cstdint>

namespace dos {

// Software interrupt vectors.
inline constexpr uint8_t kVideoService = 0x10;
inline constexpr uint8_t kSystemService = 0x15;
inline constexpr uint8_t kKeyboardService = 0x16;
inline constexpr uint8_t kDosService = 0x21;
inline constexpr uint8_t kDosCtrlBreak = 0x23;
inline constexpr uint8_t kDosCriticalError = 0x24;
inline constexpr uint8_t kDosIdle = 0x28;
inline constexpr uint8_t kMultiplex = 0x2F;

// INT 21h functions (AH).
namespace fn {
inline constexpr uint8_t kSetDta = 0x1A;
inline constexpr uint8_t kSetVector = 0x25;
inline constexpr uint8_t kGetDate = 0x2A;
inline constexpr uint8_t kGetTime = 0x2C;
inline constexpr uint8_t kGetDta = 0x2F;
inline constexpr uint8_t kVersion = 0x30;
inline constexpr uint8_t kGetVector = 0x35;
inline constexpr uint8_t kCountryInfo = 0x38;
inline constexpr uint8_t kCreate = 0x3C;
inline constexpr uint8_t kOpen = 0x3D;
inline constexpr uint8_t kClose = 0x3E;
inline constexpr uint8_t kRead = 0x3F;
inline constexpr uint8_t kWrite = 0x40;
inline constexpr uint8_t kSeek = 0x42;
inline constexpr uint8_t kAllocate = 0x48;
inline constexpr uint8_t kFree = 0x49;
inline constexpr uint8_t kResize = 0x4A;
inline constexpr uint8_t kExit = 0x4C;
inline constexpr uint8_t kFindFirst = 0x4E;
inline constexpr uint8_t kCommit = 0x68;
}  // namespace fn

// The registers a software interrupt takes and gives back.
struct Registers {
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0, Esi = 0, Edi = 0;
  bool Carry = false;
  bool Zero = false;

  void SetAh(uint8_t v) { Eax = (Eax & 0xFFFF00FFu) | (static_cast<uint32_t>(v) << 8); }
  void SetAl(uint8_t v) { Eax = (Eax & 0xFFFFFF00u) | v; }
  uint16_t Ax() const { return static_cast<uint16_t>(Eax); }
  uint8_t Al() const { return static_cast<uint8_t>(Eax); }
  uint8_t Ah() const { return static_cast<uint8_t>(Eax >> 8); }
  uint16_t Bx() const { return static_cast<uint16_t>(Ebx); }
  uint16_t Cx() const { return static_cast<uint16_t>(Ecx); }
  uint16_t Dx() const { return static_cast<uint16_t>(Edx); }
  uint8_t Ch() const { return static_cast<uint8_t>(Ecx >> 8); }
  uint8_t Cl() const { return static_cast<uint8_t>(Ecx); }
  uint8_t Dh() const { return static_cast<uint8_t>(Edx >> 8); }
  uint8_t Dl() const { return static_cast<uint8_t>(Edx); }
};

// INT n with the registers; DS and ES are the program's data segment. Some
// BIOSes lose BP in their video service: it is kept here.
template <uint8_t N>
inline void Interrupt(Registers& r) {
  asm volatile("push %%ebp\n\tint %[n]\n\tpop %%ebp"
               : "+a"(r.Eax), "+b"(r.Ebx), "+c"(r.Ecx), "+d"(r.Edx), "+S"(r.Esi), "+D"(r.Edi),
                 "=@ccc"(r.Carry), "=@ccz"(r.Zero)
               : [n] "i"(N)
               : "memory");
}

// INT n with ES set to es for the call; ES as the call left it comes back in
// es (functions that answer in ES:BX).
template <uint8_t N>
inline void InterruptWithEs(Registers& r, uint16_t& es) {
  asm volatile(
      "push %%ebp\n\tpushw %%es\n\tmov %w[es], %%es\n\t"
      "int %[n]\n\t"
      "mov %%es, %w[es]\n\tpopw %%es\n\tpop %%ebp"
      : "+a"(r.Eax), "+b"(r.Ebx), "+c"(r.Ecx), "+d"(r.Edx), "+S"(r.Esi),
        "=@ccc"(r.Carry), [es] "+D"(es)
      : [n] "i"(N)
      : "memory");
}

// INT 21h with DS set to ds for the call (functions that take DS:DX).
inline void DosCallWithDs(Registers& r, uint16_t ds) {
  asm volatile(
      "push %%ebp\n\tpushw %%ds\n\tmov %w[ds], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds\n\tpop %%ebp"
      : "+a"(r.Eax), "+b"(r.Ebx), "+c"(r.Ecx), "+d"(r.Edx), "=@ccc"(r.Carry)
      : [ds] "S"(ds)
      : "memory");
}

// --- the program's segments --------------------------------------------------------
inline uint16_t CodeSegment() {
  uint16_t s;
  asm("mov %%cs, %w0" : "=r"(s));
  return s;
}
inline uint16_t DataSegment() {
  uint16_t s;
  asm("mov %%ds, %w0" : "=r"(s));
  return s;
}

// A real-mode far address of the program's code: CS and the offset.
inline uint32_t FarCodeAddress(uint32_t offset) {
  return (static_cast<uint32_t>(CodeSegment()) << 16) | (offset & 0xFFFFu);
}

// --- memory of other segments ------------------------------------------------------------
inline uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
  uint8_t v;
  asm volatile("mov %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}
inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
  uint16_t v;
  asm volatile("mov %w1, %%fs\n\tmovw %%fs:(%k2), %w0"
               : "=r"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}
inline void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("mov %w0, %%fs\n\tmovw %w2, %%fs:(%k1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}
// count bytes from segment:offset into the program's memory.
inline void FarCopyIn(void* to, uint16_t segment, uint16_t offset, uint16_t count) {
  uint32_t src = offset, dst = reinterpret_cast<uint32_t>(to), n = count;
  asm volatile("mov %w3, %%fs\n\tcld\n\taddr32 rep movsb %%fs:(%%esi), %%es:(%%edi)"
               : "+S"(src), "+D"(dst), "+c"(n)
               : "r"(segment)
               : "memory");
}
// count bytes from the program's memory to segment:offset.
inline void FarCopyOut(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {
  uint32_t src = reinterpret_cast<uint32_t>(from), dst = offset, n = count;
  asm volatile(
      "pushw %%es\n\tmov %w3, %%es\n\tcld\n\taddr32 rep movsb (%%esi), %%es:(%%edi)\n\t"
      "popw %%es"
      : "+S"(src), "+D"(dst), "+c"(n)
      : "r"(segment)
      : "memory");
}
// count words of value from segment:offset on.
inline void FarFillWords(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
  uint32_t dst = offset, n = count;
  asm volatile("pushw %%es\n\tmov %w3, %%es\n\tcld\n\taddr32 rep stosw\n\tpopw %%es"
               : "+D"(dst), "+c"(n)
               : "a"(value), "r"(segment)
               : "memory");
}

// --- what the start-up found -----------------------------------------------------------
// The program segment prefix, and the paragraph where the program was loaded
// (just after it).
extern uint16_t PspSegment;
inline constexpr uint16_t kPspParagraphs = 0x10;
inline constexpr uint16_t kPspCommandTail = 0x80;  // length byte, then the text, then CR

// The program's own main (platform/dos/main_*.cpp).
[[noreturn]] void ProgramMain();

// Finds the video mode and the cursor for the screen kit (crt.cpp).
void StartScreen();

// Gives the slice of time that is left back to a multitasker or emulator.
void ReleaseTimeSlice();

// Puts back every interrupt vector the program set and did not put back
// itself, so that nothing points into a program that has ended.
void RestoreVectors();

}  // namespace dos

namespace dos {

// DOS memory outside the program's block, in paragraphs of 16 bytes
// (INT 21h functions 48h and 49h). false: not that much is free.
bool AllocateParagraphs(uint16_t paragraphs, uint16_t& segment);
void FreeParagraphs(uint16_t segment);

}  // namespace dos

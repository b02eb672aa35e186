// DOS itself, through INT 21h: the command line from the PSP, the clock,
// files by handle with DOS's own error numbers, the directory search, the
// version and the country's case map, and the ways out.
#include "platform/dos.h"

#include "platform/crt.h"
#include "platform/dos/machine.h"
#include "platform/serialservice.h"

namespace {

using dos::Registers;

constexpr uint16_t kNoError = 0;
constexpr uint8_t kFunctionNotSupported = 1;  // commit on DOS before 3.3

// Open modes: the access in bits 0-2, sharing in bits 4-6. InterMail may
// write its files while the door reads them (under a multitasker, or on a
// network drive with SHARE): the door's reads deny nobody.
constexpr uint8_t kShareDenyNone = 0x40;

constexpr uint8_t kSeekFromStart = 0;
constexpr uint8_t kSeekFromCurrent = 1;
constexpr uint8_t kSeekFromEnd = 2;

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

Registers DosCall(Registers r) {
  dos::Interrupt<dos::kDosService>(r);
  return r;
}

uint16_t ErrorOf(const Registers& r) {
  return r.Carry ? r.Ax() : kNoError;
}

// A name as DOS takes it: the text with a NUL after it.
struct DosName {
  char Chars[256];
  explicit DosName(const Text& t) {
    for (uint8_t i = 0; i < t.Length(); ++i) Chars[i] = static_cast<char>(t[i]);
    Chars[t.Length()] = 0;
  }
  uint32_t Address() const { return reinterpret_cast<uint32_t>(Chars); }
};

// The position of a file, or its error.
uint16_t Seek(DosFile file, uint8_t method, int32_t offset, int32_t& position) {
  Registers r;
  r.SetAh(dos::fn::kSeek);
  r.SetAl(method);
  r.Ebx = static_cast<uint16_t>(file.Handle);
  r.Ecx = static_cast<uint32_t>(offset) >> 16;
  r.Edx = static_cast<uint32_t>(offset) & 0xFFFFu;
  r = DosCall(r);
  position = static_cast<int32_t>((static_cast<uint32_t>(r.Dx()) << 16) | r.Ax());
  return ErrorOf(r);
}

uint16_t ReadBytes(DosFile file, void* buffer, uint16_t count, uint16_t& got) {
  Registers r;
  r.SetAh(dos::fn::kRead);
  r.Ebx = static_cast<uint16_t>(file.Handle);
  r.Ecx = count;
  r.Edx = reinterpret_cast<uint32_t>(buffer);
  r = DosCall(r);
  got = r.Carry ? 0 : r.Ax();
  return ErrorOf(r);
}

// --- the command line --------------------------------------------------------------
// The command tail split at blanks and tabs, as DOS programs take it.
constexpr uint8_t kMaxArgs = 64;
struct Arguments {
  uint8_t Count = 0;
  uint8_t Start[kMaxArgs];
  uint8_t Length[kMaxArgs];
  uint8_t Tail[128];
  bool Read = false;
};
Arguments gArgs;

bool IsBlank(uint8_t c) {
  return c == ' ' || c == '\t';
}

// The machine's own switches, taken off the command line before the
// program sees it: /FOSSIL or /UART names the caller's line.
LineChoice gLineChoice = LineChoice::Either;

bool SameWord(const uint8_t* word, uint8_t length, const char* upper) {
  uint8_t i = 0;
  for (; i < length && upper[i] != 0; ++i) {
    uint8_t c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(upper[i])) return false;
  }
  return i == length && upper[i] == 0;
}

bool IsLineSwitch(const uint8_t* word, uint8_t length) {
  if (SameWord(word, length, "/FOSSIL")) {
    gLineChoice = LineChoice::Fossil;
    return true;
  }
  if (SameWord(word, length, "/UART")) {
    gLineChoice = LineChoice::Uart;
    return true;
  }
  return false;
}

void ReadArguments() {
  if (gArgs.Read) return;
  gArgs.Read = true;
  const uint16_t psp = dos::PspSegment;
  uint8_t length = dos::FarPeekByte(psp, dos::kPspCommandTail);
  if (length > sizeof gArgs.Tail - 1) length = sizeof gArgs.Tail - 1;
  dos::FarCopyIn(gArgs.Tail, psp, dos::kPspCommandTail + 1, length);
  uint8_t i = 0;
  while (i < length && gArgs.Tail[i] != kCr) {
    while (i < length && IsBlank(gArgs.Tail[i])) ++i;
    if (i >= length || gArgs.Tail[i] == kCr) break;
    const uint8_t start = i;
    while (i < length && !IsBlank(gArgs.Tail[i]) && gArgs.Tail[i] != kCr) ++i;
    if (IsLineSwitch(gArgs.Tail + start, static_cast<uint8_t>(i - start))) continue;
    if (gArgs.Count < kMaxArgs) {
      gArgs.Start[gArgs.Count] = start;
      gArgs.Length[gArgs.Count] = static_cast<uint8_t>(i - start);
      ++gArgs.Count;
    }
  }
}

// --- the run-time error report -----------------------------------------------------------
void PushHex(Text& t, uint16_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4)
    t.Push(static_cast<uint8_t>(kDigits[(n >> shift) & 0xF]));
}

void PushDecimal(Text& t, uint16_t n) {
  char digits[5];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n = static_cast<uint16_t>(n / 10);
  } while (n != 0);
  while (count > 0) t.Push(static_cast<uint8_t>(digits[--count]));
}

}  // namespace

// --- command line -------------------------------------------------------------------------
uint8_t DosArgCount() {
  ReadArguments();
  return gArgs.Count;
}

LineChoice ChosenLine() {
  ReadArguments();
  return gLineChoice;
}

Text DosArg(uint8_t index) {
  ReadArguments();
  Text t;
  if (index >= 1 && index <= gArgs.Count)
    t.Set(gArgs.Tail + gArgs.Start[index - 1], gArgs.Length[index - 1]);
  return t;
}

// --- clock ----------------------------------------------------------------------------------
DosDate DosGetDate() {
  Registers r;
  r.SetAh(dos::fn::kGetDate);
  r = DosCall(r);
  return DosDate{r.Cx(), r.Dh(), r.Dl(), r.Al()};
}

DosTime DosGetTime() {
  Registers r;
  r.SetAh(dos::fn::kGetTime);
  r = DosCall(r);
  return DosTime{r.Ch(), r.Cl(), r.Dh(), r.Dl()};
}

// --- files ----------------------------------------------------------------------------------
uint16_t DosOpen(const Text& name, DosOpenMode mode, DosFile& file) {
  const DosName n(name);
  Registers r;
  r.SetAh(dos::fn::kOpen);
  uint8_t access = static_cast<uint8_t>(mode);
  if (mode == DosOpenMode::Read) access |= kShareDenyNone;
  r.SetAl(access);
  r.Edx = n.Address();
  r = DosCall(r);
  if (r.Carry) return r.Ax();
  file.Handle = static_cast<int16_t>(r.Ax());
  return kDosOk;
}

uint16_t DosCreate(const Text& name, DosFile& file) {
  const DosName n(name);
  Registers r;
  r.SetAh(dos::fn::kCreate);
  r.Ecx = 0;  // normal attributes
  r.Edx = n.Address();
  r = DosCall(r);
  if (r.Carry) return r.Ax();
  file.Handle = static_cast<int16_t>(r.Ax());
  return kDosOk;
}

uint16_t DosRead(DosFile file, void* buffer, uint16_t count, uint16_t& got) {
  return ReadBytes(file, buffer, count, got);
}

uint16_t DosWrite(DosFile file, const void* buffer, uint16_t count) {
  Registers r;
  r.SetAh(dos::fn::kWrite);
  r.Ebx = static_cast<uint16_t>(file.Handle);
  r.Ecx = count;
  r.Edx = reinterpret_cast<uint32_t>(buffer);
  r = DosCall(r);
  if (r.Carry) return r.Ax();
  return r.Ax() == count ? kDosOk : kIoWriteError;  // a short write: the disk is full
}

uint16_t DosSeek(DosFile file, int32_t position) {
  int32_t at;
  return Seek(file, kSeekFromStart, position, at);
}

uint16_t DosFilePos(DosFile file, int32_t& position) {
  const uint16_t e = Seek(file, kSeekFromCurrent, 0, position);
  if (e != kDosOk) position = 0;
  return e;
}

uint16_t DosFileSize(DosFile file, int32_t& size) {
  size = 0;
  int32_t here, at;
  if (uint16_t e = Seek(file, kSeekFromCurrent, 0, here)) return e;
  if (uint16_t e = Seek(file, kSeekFromEnd, 0, size)) return e;
  return Seek(file, kSeekFromStart, here, at);
}

uint16_t DosTruncate(DosFile file) {
  // A write of no bytes cuts the file at the current position.
  Registers r;
  r.SetAh(dos::fn::kWrite);
  r.Ebx = static_cast<uint16_t>(file.Handle);
  r.Ecx = 0;
  r = DosCall(r);
  return ErrorOf(r);
}

uint16_t DosCommit(DosFile file) {
  Registers r;
  r.SetAh(dos::fn::kCommit);
  r.Ebx = static_cast<uint16_t>(file.Handle);
  r = DosCall(r);
  // Before DOS 3.3 there is no commit: the close flushes.
  if (r.Carry && r.Ax() == kFunctionNotSupported) return kDosOk;
  return ErrorOf(r);
}

uint16_t DosClose(DosFile& file) {
  Registers r;
  r.SetAh(dos::fn::kClose);
  r.Ebx = static_cast<uint16_t>(file.Handle);
  r = DosCall(r);
  file.Handle = -1;
  return ErrorOf(r);
}

uint16_t DosReadLine(DosFile file, Text& line, bool& atEnd) {
  // Byte by byte: the files read as text are a few short lines. What does not
  // belong to the line (the byte after a lone CR, a Ctrl-Z) is given back, so
  // the next call finds it.
  line = Text();
  atEnd = false;
  bool any = false;
  int32_t at;
  for (;;) {
    uint8_t c;
    uint16_t got;
    if (uint16_t e = ReadBytes(file, &c, 1, got)) return e;
    if (got == 0) {
      atEnd = !any;
      return kDosOk;
    }
    if (c == kCtrlZ) {
      atEnd = !any;
      return Seek(file, kSeekFromCurrent, -1, at);
    }
    if (c == kLf) return kDosOk;
    if (c == kCr) {
      if (uint16_t e = ReadBytes(file, &c, 1, got)) return e;
      if (got == 1 && c != kLf) return Seek(file, kSeekFromCurrent, -1, at);
      return kDosOk;
    }
    any = true;
    line.Push(c);  // beyond 255 characters the rest is skipped
  }
}

// --- directory search ---------------------------------------------------------------------
uint16_t DosFindFirst(const Text& pattern, uint8_t attributes) {
  // The search's own transfer area, so that the program's is left alone.
  constexpr uint8_t kDtaSize = 43;
  uint8_t dta[kDtaSize];
  Registers r;
  r.SetAh(dos::fn::kGetDta);
  uint16_t savedSegment = dos::DataSegment();
  dos::InterruptWithEs<dos::kDosService>(r, savedSegment);
  const uint16_t savedOffset = r.Bx();

  r = Registers();
  r.SetAh(dos::fn::kSetDta);
  r.Edx = reinterpret_cast<uint32_t>(dta);
  DosCall(r);

  const DosName n(pattern);
  r = Registers();
  r.SetAh(dos::fn::kFindFirst);
  r.Ecx = attributes;
  r.Edx = n.Address();
  r = DosCall(r);
  const uint16_t error = ErrorOf(r);

  Registers back;
  back.SetAh(dos::fn::kSetDta);
  back.Edx = savedOffset;
  dos::DosCallWithDs(back, savedSegment);
  return error;
}

// --- version and country --------------------------------------------------------------------
uint8_t DosMajorVersion() {
  Registers r;
  r.SetAh(dos::fn::kVersion);
  r = DosCall(r);
  return r.Al();
}

bool DosCountryInfo(uint8_t (&block)[kCountryInfoSize]) {
  for (auto& b : block) b = 0;
  Registers r;
  r.SetAh(dos::fn::kCountryInfo);
  r.SetAl(0);  // the current country
  r.Edx = reinterpret_cast<uint32_t>(block);
  r = DosCall(r);
  return !r.Carry;
}

uint8_t DosCallCaseMap(FarPointer routine, uint8_t c) {
  if (routine == 0) return c;
  // A far call: the character in AL, its upper case back in AL.
  static FarPointer target;
  target = routine;
  uint32_t eax = c;
  asm volatile("push %%ebp\n\tlcallw *%[target]\n\tpop %%ebp"
               : "+a"(eax)
               : [target] "m"(target)
               : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  return static_cast<uint8_t>(eax);
}

// --- ending the program ---------------------------------------------------------------------
void DosExit(uint8_t code) {
  dos::RestoreVectors();
  Registers r;
  r.SetAh(dos::fn::kExit);
  r.SetAl(code);
  for (;;) DosCall(r);
}

void DosLogLine(const Text& /*line*/, bool /*ending*/) {
  // The local screen is the sysop's: there is no other log to write to.
}

void RunError(uint16_t code) {
  // The failing call's address: its return address in the code segment,
  // whose segment counts from the program's load segment.
  const uint32_t at = reinterpret_cast<uint32_t>(__builtin_return_address(0));
  const uint16_t segment =
      static_cast<uint16_t>(dos::CodeSegment() - (dos::PspSegment + dos::kPspParagraphs));
  Text t = "Runtime error ";
  PushDecimal(t, code);
  t += " at ";
  PushHex(t, segment);
  t.Push(':');
  PushHex(t, static_cast<uint16_t>(at));
  t.Push('.');
  CrtWriteLn(t);
  DosExit(static_cast<uint8_t>(code));
}

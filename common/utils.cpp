// Small routines that both programs share. Everything here is a free function
// without state, except the case table (filled once at start-up) and the
// unscrambler's key (set once at start-up).
#include "common/utils.h"

#include "common/scramble.h"
#include "platform/bios.h"
#include "platform/dos.h"

// Code page 437: the upper-case form of each character 0x80 to 0xA5. The
// table holds it from the start, so upper-casing works even before
// InitCaseTable, which puts it back before asking DOS.
// clang-format off
#define CP437_UPPER_CASES                                                 \
  /* 0x80 */ 0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80,              \
  /* 0x88 */ 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,              \
  /* 0x90 */ 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55,              \
  /* 0x98 */ 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,              \
  /* 0xA0 */ 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5
// clang-format on

namespace {

constexpr uint8_t kBlank = ' ';

// The run-time error with which a program stops when it shows a stored text
// before its start-up has set the unscrambler key.
constexpr uint16_t kErrorNoUnscrambleKey = 204;

// Cursor scan lines (BIOS video service 1).
constexpr uint8_t kNormalCursorStart = 6;
constexpr uint8_t kNormalCursorEnd = 7;
constexpr uint8_t kHiddenCursorStart = 0x20;
constexpr uint8_t kHiddenCursorEnd = 0;

// TextToNumber looks at no more than this many characters.
constexpr uint8_t kNumberTextMax = 30;

constexpr int32_t kSecondsPerDay = 86400;
constexpr uint16_t kDayNumber1970 = 25568;  // 1 January 1970

// Days before month m + 1, the year's length last.
constexpr uint16_t kCumulativeDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr uint8_t kInitialCaseTable[kCaseTableSize] = {CP437_UPPER_CASES};

Text UnscrambleKey;

uint8_t HexDigit(uint8_t v) {
  return static_cast<uint8_t>(v < 10 ? '0' + v : 'A' + v - 10);
}

// The value of a digit in the given base, or 0xFF when it is none.
uint8_t DigitValue(uint8_t c, uint8_t base) {
  uint8_t v = 0xFF;
  if (c >= '0' && c <= '9')
    v = static_cast<uint8_t>(c - '0');
  else if (base == 16 && c >= 'A' && c <= 'F')
    v = static_cast<uint8_t>(c - 'A' + 10);
  else if (base == 16 && c >= 'a' && c <= 'f')
    v = static_cast<uint8_t>(c - 'a' + 10);
  return v < base ? v : 0xFF;
}

uint8_t AsciiUpper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

}  // namespace

uint8_t CaseTable[kCaseTableSize] = {CP437_UPPER_CASES};

// --- numbers and texts -----------------------------------------------------------

Text NumberText(int32_t n) {
  // The magnitude as unsigned, so that the most negative number works too.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  uint8_t digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + m % 10u);
    m /= 10u;
  } while (m != 0);
  Text t;
  if (n < 0) t.Push('-');
  while (count > 0) t.Push(digits[--count]);
  return t;
}

ParseResult ParseNumber(const Text& t) {
  const uint16_t len = t.Len;
  uint16_t i = 0;  // index of the next character, from 0
  const auto fail = [&](uint16_t index) {
    return ParseResult{false, 0, static_cast<uint16_t>(index + 1)};
  };
  while (i < len && t.Data[i] == kBlank) ++i;
  bool negative = false;
  if (i < len && (t.Data[i] == '+' || t.Data[i] == '-')) {
    negative = t.Data[i] == '-';
    ++i;
  }
  uint8_t base = 10;
  if (i < len && t.Data[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= len) return fail(i);  // nothing where the digits should be
  // The largest magnitude the sign allows: 2147483647, or 2147483648 for "-".
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint32_t value = 0;
  for (; i < len; ++i) {
    const uint8_t d = DigitValue(t.Data[i], base);
    if (d == 0xFF) return fail(i);
    // value * base + d must stay within the limit; checked before multiplying.
    if (value > (limit - d) / base) return fail(i);
    value = value * base + d;
  }
  const int32_t result = negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
  return ParseResult{true, result, 0};
}

int32_t TextToNumber(const Text& t) {
  Text s = t;
  s.Cut(kNumberTextMax);
  ParseResult r = ParseNumber(s);
  if (!r.Ok) {
    s.Cut(static_cast<uint8_t>(r.FailPos - 1));
    r = ParseNumber(s);
  }
  if (s.Empty()) return 0;
  return r.Value;  // 0 when the second parse failed too
}

Text LeftPad(const Text& t, uint8_t pad, uint8_t width) {
  if (t.Len >= width) return t;
  Text r;
  for (uint8_t i = t.Len; i < width; ++i) r.Push(pad);
  r += t;
  return r;
}

Text ZeroPadded(int32_t n, uint8_t width) {
  return LeftPad(NumberText(n), '0', width);
}

Text TwoDigits(uint16_t n) {
  return ZeroPadded(n, 2);
}

Text RepeatChar(uint8_t c, uint8_t count) {
  Text t;
  for (uint8_t i = 0; i < count; ++i) t.Push(c);
  return t;
}

Text HexWord(uint16_t n) {
  Text t;
  for (int shift = 12; shift >= 0; shift -= 4) t.Push(HexDigit((n >> shift) & 0x0F));
  return t;
}

LongHexResult TextToLongHex(const Text& t) {
  Text s = t;
  while (!s.Empty() && s.Data[s.Len - 1] == kBlank) s.Pop();
  if (s.Len > 1 && AsciiUpper(s.Data[s.Len - 1]) == 'H') {
    // 1FH becomes $1F: shift right by one over the dropped suffix.
    for (uint8_t i = static_cast<uint8_t>(s.Len - 1); i > 0; --i) s.Data[i] = s.Data[i - 1];
    s.Data[0] = '$';
  } else if (s.Len > 2 && s.Data[0] == '0' && AsciiUpper(s.Data[1]) == 'X') {
    // 0x1F becomes $1F: the two prefix characters become one.
    for (uint8_t i = 1; i + 1 < s.Len; ++i) s.Data[i] = s.Data[i + 1];
    s.Data[0] = '$';
    s.Pop();
  }
  const ParseResult r = ParseNumber(s);
  if (r.Ok) return LongHexResult{true, r.Value};
  return LongHexResult{false, r.FailPos};
}

// --- dates and times -----------------------------------------------------------------

DateTime SecondsToDateTime(int32_t seconds) {
  // Before 1970 the conversion is not defined; such times show as the epoch.
  if (seconds < 0) seconds = 0;
  const uint16_t n = static_cast<uint16_t>(seconds / kSecondsPerDay + kDayNumber1970);
  const uint32_t y = (4u * n) / 1461u;
  const uint32_t b = y / 4u + 365u * y;
  uint32_t r = n - b;
  DateTime dt{};
  dt.Year = static_cast<uint16_t>(1900 + y);
  const uint8_t leap = dt.Year % 4 == 0 ? 1 : 0;
  r += leap;
  uint8_t month = 0;
  while (month < 12 && kCumulativeDays[leap][month] < r) ++month;
  if (month == 0) month = 1;  // r is at least 1 for every day number; kept safe
  dt.Month = month;
  dt.Day = static_cast<uint16_t>(r - kCumulativeDays[leap][month - 1]);
  const int32_t t = seconds % kSecondsPerDay;
  dt.Hour = static_cast<uint16_t>(t / 3600);
  dt.Minute = static_cast<uint16_t>((t % 3600) / 60);
  dt.Second = static_cast<uint16_t>(t % 60);
  return dt;
}

Text DateText(int32_t seconds) {
  const DateTime dt = SecondsToDateTime(seconds);
  return TwoDigits(dt.Month) + "/" + TwoDigits(dt.Day) + "/" +
         TwoDigits(static_cast<uint16_t>(dt.Year - 1900));
}

Text TimeText(int32_t seconds) {
  const DateTime dt = SecondsToDateTime(seconds);
  return TwoDigits(dt.Hour) + ":" + TwoDigits(dt.Minute) + ":" + TwoDigits(dt.Second);
}

// --- files ---------------------------------------------------------------------------------

bool FileExists(const Text& name) {
  return DosFindFirst(name, kAttrAny) == kDosOk;
}

// --- upper-casing ----------------------------------------------------------------------------

void InitCaseTable() {
  for (uint8_t i = 0; i < kCaseTableSize; ++i) CaseTable[i] = kInitialCaseTable[i];
  if (DosMajorVersion() <= 2) return;
  uint8_t block[kCountryInfoSize] = {};
  if (!DosCountryInfo(block)) return;
  const uint16_t offset =
      static_cast<uint16_t>(block[kCountryCaseMapOffset] | (block[kCountryCaseMapOffset + 1] << 8));
  const uint16_t segment = static_cast<uint16_t>(block[kCountryCaseMapOffset + 2] |
                                                 (block[kCountryCaseMapOffset + 3] << 8));
  const FarPointer routine = (static_cast<FarPointer>(segment) << 16) | offset;
  if (routine == 0) return;
  for (uint8_t i = 0; i < kCaseTableSize; ++i)
    CaseTable[i] = DosCallCaseMap(routine, static_cast<uint8_t>(kCaseTableFirst + i));
}

uint8_t UpCaseChar(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= kCaseTableFirst && c <= kCaseTableLast) return CaseTable[c - kCaseTableFirst];
  return c;
}

Text UpCaseText(const Text& t) {
  Text r = t;
  for (uint8_t i = 0; i < r.Len; ++i) r.Data[i] = UpCaseChar(r.Data[i]);
  return r;
}

// --- cursor shapes ---------------------------------------------------------------------------

void NormalCursor() {
  BiosSetCursorShape(kNormalCursorStart, kNormalCursorEnd);
}

void HiddenCursor() {
  BiosSetCursorShape(kHiddenCursorStart, kHiddenCursorEnd);
}

// --- stored display texts ------------------------------------------------------------------------

void SetUnscrambleKey(const Text& key) {
  UnscrambleKey = key;
}

Text UnscrambleText(const Text& stored) {
  if (UnscrambleKey.Empty()) RunError(kErrorNoUnscrambleKey);
  const uint8_t keyLength = UnscrambleKey.Len;
  Text c = stored;
  // Downwards, so that c[i - 1] is still the stored byte when it is used.
  for (uint8_t i = c.Len > 0 ? static_cast<uint8_t>(c.Len - 1) : 0; i >= 1; --i)
    c.Data[i] = static_cast<uint8_t>(c.Data[i] ^ c.Data[i - 1] ^ UnscrambleKey.Data[i % keyLength]);
  if (c.Len >= 1) c.Data[0] = static_cast<uint8_t>(c.Data[0] ^ kScrambleConstant);
  return c;
}

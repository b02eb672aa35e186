// Small routines that both programs share: number and text conversions, the
// date and time texts of the reports, file existence, upper-casing with the
// national characters of code page 437, cursor shapes and the unscrambler.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

// --- numbers and texts ---------------------------------------------------------
Text NumberText(int32_t n);                 // decimal, "-" before negatives
int32_t TextToNumber(const Text& t);        // see the number parse; 0 when none
Text ZeroPadded(int32_t n, uint8_t width);  // NumberText padded left with '0', never cut
Text TwoDigits(uint16_t n);                 // ZeroPadded to width 2
Text LeftPad(const Text& t, uint8_t pad, uint8_t width);
Text RepeatChar(uint8_t c, uint8_t count);
Text HexWord(uint16_t n);  // four upper-case hex digits

// A text that comes from a file others write (InterMail's history files and
// LASTCALL.IM, the door information file) is made safe once, where it is
// decoded or read: every byte below 32 and byte 127 becomes a blank, so that
// no escape sequence, attribute escape, bell, form feed or other control in
// it ever reaches a terminal or a screen. 32 to 255 stay (code page 437).
inline constexpr uint8_t kFirstTextChar = 32;
inline constexpr uint8_t kDeleteChar = 127;
constexpr bool IsControlChar(uint8_t c) {
  return c < kFirstTextChar || c == kDeleteChar;
}
template <uint16_t N>
constexpr void BlankControls(ShortString<N>& t) {
  for (uint8_t i = 0; i < t.Len; ++i)
    if (IsControlChar(t.Data[i])) t.Data[i] = ' ';
}

// Reads a number that may be written in hexadecimal with an "H" suffix or a
// "0x" prefix. On failure Ok is false and Value is the failing position.
struct LongHexResult {
  bool Ok;
  int32_t Value;
};
LongHexResult TextToLongHex(const Text& t);

// The standard number parse: blanks, optional sign, decimal digits or "$" and
// hex digits, ending the text. On failure Ok is false and FailPos (from 1) is
// the first character that could not be taken; Value is then 0. FailPos is
// 16 bits wide because a 255-character text can fail at position 256.
struct ParseResult {
  bool Ok;
  int32_t Value;
  uint16_t FailPos;
};
ParseResult ParseNumber(const Text& t);

// --- dates and times -------------------------------------------------------------
struct DateTime {
  uint16_t Year, Month, Day, Hour, Minute, Second;
};
// Seconds since 1970-01-01 00:00:00, without any time zone adjustment.
DateTime SecondsToDateTime(int32_t seconds);
Text DateText(int32_t seconds);  // MM/DD/YY with the year as year - 1900
Text TimeText(int32_t seconds);  // HH:MM:SS

// --- files -------------------------------------------------------------------------
// True when a directory search for the name with every attribute finds an entry.
bool FileExists(const Text& name);

// --- upper-casing --------------------------------------------------------------------
inline constexpr uint8_t kCaseTableFirst = 0x80;
inline constexpr uint8_t kCaseTableLast = 0xA5;
inline constexpr uint8_t kCaseTableSize = kCaseTableLast - kCaseTableFirst + 1;  // 38
extern uint8_t CaseTable[kCaseTableSize];
// Fills the case table (the built-in content, then DOS's country case map).
void InitCaseTable();
uint8_t UpCaseChar(uint8_t c);
Text UpCaseText(const Text& t);

// --- cursor shapes -------------------------------------------------------------------
void NormalCursor();  // scan lines 6 to 7
void HiddenCursor();  // cursor off

// --- stored display texts ------------------------------------------------------------
void SetUnscrambleKey(const Text& key);
Text UnscrambleText(const Text& stored);

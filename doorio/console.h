// Output to both screens: the local screen through the screen kit and, in a
// remote session, the same bytes to the caller through the serial driver,
// with attribute escapes turned into local colours and ANSI sequences.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

// The attribute escape: 0x01 and three decimal digits.
inline constexpr uint8_t kAttrEscape = 0x01;
inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kFormFeed = 12;
inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kEscape = 27;

inline constexpr uint8_t kBarEmptyCell = 0xB0;
inline constexpr uint8_t kBarFullCell = 0xDB;

struct OutputState {
  bool LocalOnly;
  bool AnsiMode;
  bool SessionOver;
  uint8_t BarColumn;
  uint8_t BarRow;
  double BarWidth;  // held as a real number
  uint8_t BarFilled;
};
extern OutputState TheOutput;
// CurrentAttr (platform/crt.h) is the screen kit's attribute, shared.

void WriteText(const Text& t);
void WriteLine(const Text& t);
void NewLine();
void ClearScreen();
void SendText(const Text& t);
void SetColour(uint8_t attr);
void MoveCursor(uint8_t column, uint8_t row);
void StartProgressBar(uint8_t column, uint8_t row, uint8_t width);
void UpdateProgressBar(int32_t current, int32_t total);
void CheckCarrier();

// An attribute escape as text: Attr(14) is 0x01 "014".
constexpr ShortString<4> Attr(uint8_t a) {
  ShortString<4> t;
  t.Push(kAttrEscape);
  t.Push(static_cast<uint8_t>('0' + a / 100));
  t.Push(static_cast<uint8_t>('0' + a / 10 % 10));
  t.Push(static_cast<uint8_t>('0' + a % 10));
  return t;
}

// The screen and keyboard kit of both programs: text output at the cursor in
// the current attribute within the current window, colours, cursor, keys,
// delays, and for the setup program saved screen rectangles, frames, direct
// writes and centred text. Columns and rows count from 1.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

inline constexpr uint8_t kScreenColumns = 80;
inline constexpr uint8_t kScreenRows = 25;

namespace crt {
// The parts of a text attribute: colour 0-15 (bit 3 the intensity), the
// background colour 0-7, blink.
inline constexpr uint8_t kForegroundBits = 0x0F;
inline constexpr uint8_t kBackgroundBits = 0x70;
inline constexpr uint8_t kBlinkBit = 0x80;
inline constexpr uint8_t kForegroundColours = 16;
inline constexpr int kBackgroundShift = 4;
// The characters of a frame (CrtFrame).
inline constexpr uint8_t kFrameTopLeft = 0xD5;
inline constexpr uint8_t kFrameTopRight = 0xB8;
inline constexpr uint8_t kFrameBottomLeft = 0xD4;
inline constexpr uint8_t kFrameBottomRight = 0xBE;
inline constexpr uint8_t kFrameHorizontal = 0xCD;
inline constexpr uint8_t kFrameVertical = 0xB3;
// The controls that text output at the cursor acts on.
inline constexpr uint8_t kCharBell = 7;
inline constexpr uint8_t kCharBs = 8;
inline constexpr uint8_t kCharLf = 10;
inline constexpr uint8_t kCharCr = 13;
}  // namespace crt

// The kit's current text attribute: every character written at the cursor
// takes it. Bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink.
extern uint8_t CurrentAttr;

// Binds the text output to the screen and the input to the keyboard.
void CrtStart();

// The window, in screen coordinates; the cursor goes to its top-left cell.
void CrtWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// The cursor, relative to the window.
void CrtGotoXY(uint8_t column, uint8_t row);
uint8_t CrtWhereX();
uint8_t CrtWhereY();

void CrtTextColor(uint8_t colour);       // 0-15; 16 or more also sets blink
void CrtTextBackground(uint8_t colour);  // 0-7
void CrtClrScr();                        // blanks in CurrentAttr, cursor to top-left

// Output at the cursor: CR to the window's left edge, LF to the next row
// (scrolling at the bottom), backspace one column left without erasing, bell
// beeps, every other byte is written as a glyph with wrap and scroll.
void CrtWriteChar(uint8_t c);
void CrtWrite(const Text& t);
void CrtWriteLn(const Text& t);  // the text, then CR LF
void CrtWriteLn();

// Keys: an extended key arrives as 0 followed by its scan code. Asking
// whether a key waits goes on at once; it never gives time away.
bool CrtKeyPressed();
uint8_t CrtReadKey();  // waits for a key
// The program is waiting for a key (or a caller's byte) and has found none:
// the kit may give the rest of the time slice away until something happens
// (DOS: the idle calls and a halt to the next interrupt; Linux: a sleep on
// the keyboard and the lines). Called only by a loop that waits; a check
// that goes on with its work calls CrtKeyPressed alone.
void CrtIdle();

void CrtDelay(uint16_t milliseconds);

// --- for the setup program -----------------------------------------------------------
// A saved screen rectangle lives in the kit's memory until released; saving
// fails (nullptr) when that memory is short.
struct CrtSavedRect;
CrtSavedRect* CrtSaveRect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void CrtRestoreRect(CrtSavedRect* saved, bool release);
void CrtReleaseRect(CrtSavedRect* saved);

// A frame of 0xD5 0xB8 0xD4 0xBE corners, 0xCD and 0xB3 lines, in attr.
void CrtFrame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attr);
// Writes straight into screen memory at a screen row and column; the cursor
// does not move and nothing is interpreted as a control.
void CrtFastWrite(const Text& t, uint8_t row, uint8_t column, uint8_t attr);
// Writes t centred on a row of the current window, in CurrentAttr.
void CrtCenterText(uint8_t row, const Text& t);
// The kit's normal cursor for the video mode (6-7 in colour text modes).
void CrtNormalCursor();

// Output to both screens. Everything the caller is to see is written here: to
// the local screen through the screen kit and, with a caller on the line, the
// same bytes through the serial driver. Attribute escapes in the texts become
// the local colour and, for an ANSI caller, the SGR sequence of what changed.
#include "doorio/console.h"

#include "common/utils.h"
#include "doorio/serial.h"
#include "platform/crt.h"

OutputState TheOutput;

namespace {

// Text attribute bits.
constexpr uint8_t kAttrForeground = 0x07;
constexpr uint8_t kAttrIntensity = 0x08;
constexpr uint8_t kAttrBackground = 0x70;
constexpr uint8_t kAttrBlink = 0x80;
constexpr uint8_t kAttrBackgroundShift = 4;
// What an SGR reset leaves the terminal showing: light grey on black.
constexpr uint8_t kAttrReset = 0x07;

// The characters after the escape byte that give the attribute.
constexpr uint8_t kAttrEscapeDigits = 3;

// ANSI colour digits for the PC colours 0-7.
constexpr char kColourMap[] = "04261537";

// SGR parameters.
constexpr uint8_t kSgrForeground = '3';
constexpr uint8_t kSgrBackground = '4';
constexpr uint8_t kSgrBlink = '5';
constexpr uint8_t kSgrBold = '1';
constexpr uint8_t kSgrReset = '0';
constexpr uint8_t kSgrEnd = 'm';
constexpr uint8_t kCsiStart = '[';
constexpr uint8_t kParamSeparator = ';';
constexpr uint8_t kCursorPositionEnd = 'H';

using SgrSequence = ShortString<30>;

uint8_t ColourDigit(uint8_t colour) {
  return static_cast<uint8_t>(kColourMap[colour & kAttrForeground]);
}

// A parameter follows a ';' unless it is the first after the '['.
void AppendParameter(SgrSequence& seq, uint8_t first, uint8_t second = 0) {
  const uint8_t last = seq[static_cast<uint8_t>(seq.Length() - 1)];
  if (last != kParamSeparator && last != kCsiStart) seq.Push(kParamSeparator);
  seq.Push(first);
  if (second != 0) seq.Push(second);
}

void SendToRemote(uint8_t c) {
  if (!TheOutput.LocalOnly) SendByte(c);
}

// Rounds to the nearest whole number, halves away from zero; a negative share
// of the bar draws nothing.
uint8_t RoundedCells(double cells) {
  if (cells <= 0.0) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(cells + 0.5));
}

}  // namespace

void CheckCarrier() {
  if (!TheOutput.LocalOnly && !CarrierDetected()) TheOutput.SessionOver = true;
}

void WriteText(const Text& t) {
  CheckCarrier();
  const uint16_t length = t.Length();
  for (uint16_t i = 0; i < length && !TheOutput.SessionOver; ++i) {
    const uint8_t c = t[static_cast<uint8_t>(i)];
    switch (c) {
      case kAttrEscape: {
        Text digits;
        for (uint8_t k = 0; k < kAttrEscapeDigits && i + 1 < length; ++k) {
          ++i;
          digits.Push(t[static_cast<uint8_t>(i)]);
        }
        SetColour(static_cast<uint8_t>(TextToNumber(digits) & 0xFF));
        break;
      }
      case kBell:
        // With a caller connected the bell rings at the caller's end only.
        if (TheOutput.LocalOnly) {
          CrtWriteChar(c);
        } else {
          SendByte(c);
        }
        break;
      case kFormFeed:
        CrtClrScr();
        SendToRemote(c);
        break;
      default:
        SendToRemote(c);
        CrtWriteChar(c);
        break;
    }
  }
}

void WriteLine(const Text& t) {
  WriteText(t + "\r\n");
}

void NewLine() {
  WriteText("\r\n");
}

void ClearScreen() {
  WriteText(CharText(kFormFeed));
}

void SendText(const Text& t) {
  CheckCarrier();
  for (uint16_t i = 0; i < t.Length() && !TheOutput.SessionOver; ++i) {
    SendToRemote(t[static_cast<uint8_t>(i)]);
  }
}

void SetColour(uint8_t attr) {
  if (attr == CurrentAttr || !TheOutput.AnsiMode) return;
  uint8_t from = CurrentAttr;
  SgrSequence seq;
  seq.Push(kEscape);
  seq.Push(kCsiStart);
  // Blink and intensity can only be switched off by a reset, which leaves
  // the terminal in light grey on black.
  if ((static_cast<uint8_t>(~attr) & from & (kAttrBlink | kAttrIntensity)) != 0) {
    seq.Push(kSgrReset);
    from = kAttrReset;
  }
  if (((attr ^ from) & kAttrForeground) != 0) {
    AppendParameter(seq, kSgrForeground, ColourDigit(attr));
  }
  if (((attr ^ from) & kAttrBackground) != 0) {
    AppendParameter(seq, kSgrBackground, ColourDigit(attr >> kAttrBackgroundShift));
  }
  if ((attr & kAttrBlink) != 0) AppendParameter(seq, kSgrBlink);
  if ((attr & kAttrIntensity) != 0) AppendParameter(seq, kSgrBold);
  seq.Push(kSgrEnd);
  CurrentAttr = attr;
  if (!TheOutput.LocalOnly) SendText(seq);
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (!TheOutput.AnsiMode) return;
  Text seq = CharText(kEscape);
  seq.Push(kCsiStart);
  seq += NumberText(row);
  seq.Push(kParamSeparator);
  seq += NumberText(column);
  seq.Push(kCursorPositionEnd);
  SendText(seq);
  CrtGotoXY(column, row);
}

void StartProgressBar(uint8_t column, uint8_t row, uint8_t width) {
  TheOutput.BarColumn = column;
  TheOutput.BarRow = row;
  TheOutput.BarWidth = width;
  TheOutput.BarFilled = 0;
  MoveCursor(column, row);
  WriteText(RepeatChar(kBarEmptyCell, width));
}

void UpdateProgressBar(int32_t current, int32_t total) {
  if (current > total) current = total;
  uint8_t filled = 0;
  if (total >= 1) {
    filled = RoundedCells(static_cast<double>(current) / static_cast<double>(total) *
                          TheOutput.BarWidth);
  }
  if (filled == TheOutput.BarFilled) return;
  MoveCursor(TheOutput.BarColumn, TheOutput.BarRow);
  const uint8_t empty = static_cast<uint8_t>(static_cast<int32_t>(TheOutput.BarWidth - filled));
  WriteText(RepeatChar(kBarFullCell, filled) + RepeatChar(kBarEmptyCell, empty));
  TheOutput.BarFilled = filled;
}

// The sysop's status bar, help bar and function keys. The bars are the
// sysop's alone: they are written with the screen kit straight to the local
// screen and never reach the caller.
#include "door/sysopkeys.h"

#include "common/utils.h"
#include "door/chat.h"
#include "door/session.h"
#include "door/sessionloop.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "platform/crt.h"

namespace {

constexpr uint8_t kBlank = ' ';
// The bars leave column 80 alone: writing the bottom-right cell would make the
// kit wrap and scroll the whole screen.
constexpr uint8_t kBarWidth = 79;
constexpr uint8_t kBarBackground = 1;
constexpr uint8_t kFieldWidth = 28;
constexpr uint8_t kBaudWidth = 7;
constexpr uint8_t kSecurityWidth = 7;
constexpr uint8_t kHelpRow = 23;
constexpr uint8_t kStatusRow1 = 24;
constexpr uint8_t kStatusRow2 = 25;
constexpr uint8_t kWindowWithStatusBar = 23;
constexpr uint8_t kWindowWithHelpBar = 22;

constexpr int32_t kTenMinutes = 600;
constexpr int32_t kFiveMinutes = 300;

// Blanks that fill a field of the given width after a text of length len.
Text Fill(uint8_t len, uint8_t width) {
  return RepeatChar(kBlank, len < width ? static_cast<uint8_t>(width - len) : 0);
}

// Writes a part of a bar in a colour, cut at the bar's last column so that a
// long text from the door information file cannot scroll the screen.
void BarText(uint8_t colour, const Text& t) {
  CrtTextColor(colour);
  Text part = t;
  const uint8_t column = CrtWhereX();
  const uint8_t room = column <= kBarWidth ? static_cast<uint8_t>(kBarWidth + 1 - column) : 0;
  part.Cut(room);
  CrtWrite(part);
}

void BlankRow(uint8_t row) {
  CrtGotoXY(1, row);
  CrtWrite(RepeatChar(kBlank, kBarWidth));
}

Text NameAndVersion() {
  return UnscrambleText(door_text::kName) + " " + UnscrambleText(door_text::kVersion);
}

// 32-bit sums as the DOS build computes them: wrapping, never undefined.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void HandleSysopKey(uint8_t code) {
  Session& s = TheSession;
  switch (code) {
    case kKeyF1:
      DrawHelpBar();
      break;
    case kKeyF2:
      ClearHelpBar();
      break;
    case kKeyF5:
      TheOutput.SessionOver = true;
      break;
    case kKeyF6:
      s.TimeAllowed = WrapAdd(s.TimeAllowed, -kTenMinutes);
      break;
    case kKeyF7:
      s.TimeAllowed = WrapAdd(s.TimeAllowed, -kFiveMinutes);
      break;
    case kKeyF8:
      s.TimeAllowed = WrapAdd(s.TimeAllowed, kFiveMinutes);
      break;
    case kKeyF9:
      s.TimeAllowed = WrapAdd(s.TimeAllowed, kTenMinutes);
      break;
    case kKeyF10:
      if (!s.InChat) {
        ChatMode();
      } else {
        s.StopRequested = true;
        s.WaitInterrupted = true;
      }
      break;
    default:
      break;
  }
  // Division of int32_t truncates toward zero: -30 seconds shows 0 minutes.
  const int32_t left = WrapAdd(WrapAdd(s.SessionStart, -SecondsSinceMidnight()), s.TimeAllowed);
  DrawStatusBar(left / 60);
}

void DrawStatusBar(int32_t minutes) {
  const Session& s = TheSession;
  if (s.HelpBarShown) return;
  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  CrtTextColor(14);
  CrtTextBackground(kBarBackground);
  BlankRow(kStatusRow1);
  BlankRow(kStatusRow2);

  CrtGotoXY(1, kStatusRow1);
  BarText(14, "   " + s.CallerName + Fill(s.CallerName.Len, kFieldWidth) + " " + s.CallerLocation +
                  Fill(s.CallerLocation.Len, kFieldWidth) + "  ");
  BarText(15, NameAndVersion());

  CrtGotoXY(1, kStatusRow2);
  BarText(11, TheOutput.AnsiMode ? Text("   ANSI") : Text("   ASCII"));
  BarText(12, TheOutput.LocalOnly ? Text("  LOCAL   ") : Text("  REMOTE  "));
  BarText(11, s.BaudText + Fill(s.BaudText.Len, kBaudWidth));
  BarText(15, "[F1] - Help  ");
  BarText(12, "COM(");
  BarText(10, NumberText(s.ComPort));
  BarText(12, ")  ");
  BarText(11, " SecL:");
  BarText(15, s.SecurityLevel + Fill(s.SecurityLevel.Len, kSecurityWidth));
  BarText(12, "Time Left: ");
  BarText(10, NumberText(minutes));

  CrtTextBackground(0);
  CrtWindow(1, 1, kScreenColumns, kWindowWithStatusBar);
}

void DrawHelpBar() {
  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  CrtTextColor(14);
  CrtTextBackground(kBarBackground);
  BlankRow(kHelpRow);
  BlankRow(kStatusRow1);
  BlankRow(kStatusRow2);

  CrtGotoXY(1, kHelpRow);
  BarText(14, " [F1] ");
  BarText(15, "Help Screen");
  BarText(14, " [F5] ");
  BarText(15, " Return to BBS");
  BarText(14, " [F6 ]");
  BarText(15, " -10 Minutes");
  BarText(14, " [F7]");
  BarText(15, " -5 Minutes");
  CrtWriteLn();

  CrtGotoXY(1, kStatusRow1);
  BarText(14, " [F8] ");
  BarText(15, "+5 Minutes");
  BarText(14, "  [F9] ");
  BarText(15, " +10 Minutes");
  BarText(14, "   [F10] ");
  BarText(15, "Toggle Chat");
  BarText(14, " [F2]");
  BarText(15, " Normal Status Bar");

  CrtGotoXY(1, kStatusRow2);
  BarText(11, RepeatChar(kBlank, 31) + NameAndVersion());

  CrtTextBackground(0);
  CrtWindow(1, 1, kScreenColumns, kWindowWithHelpBar);
  TheSession.HelpBarShown = true;
}

void ClearHelpBar() {
  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  CrtTextColor(7);
  CrtTextBackground(0);
  BlankRow(kHelpRow);
  TheSession.HelpBarShown = false;
}

// Chat between the sysop's keyboard and the caller: both type into one
// screen, the sysop in yellow and the caller in light cyan, with lines
// wrapped at a word near the right edge.
#include "door/chat.h"

#include "common/utils.h"
#include "door/session.h"
#include "door/sessionloop.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "platform/crt.h"

namespace {

constexpr uint8_t kSysopColour = 14;
constexpr uint8_t kCallerColour = 11;
constexpr uint8_t kNoticeColour = 15;
constexpr uint8_t kPromptAttr = 140;
constexpr uint8_t kBlank = ' ';
// A chat line wraps when it reaches this many characters.
constexpr uint8_t kLineLength = 79;
// A blank at this position or before is never taken as the break.
constexpr uint8_t kLastUnusedBreak = 40;

// Shows a character or a text in the colour of the side that typed last.
// Without ANSI the caller gets the plain characters and only the sysop sees
// the colours.
void ShowInSideColour(const Text& t) {
  const uint8_t colour = TheSession.LastKeyFrom == KeySource::Local ? kSysopColour : kCallerColour;
  if (TheOutput.AnsiMode) {
    WriteText(Attr(colour) + t);
  } else {
    CrtTextColor(colour);
    CrtWrite(t);
    SendText(t);
  }
}

// The chat line has reached the right edge: the word being typed, from the
// last blank at position 41 or later, moves to a new line.
void WrapLine(Text& line) {
  uint8_t p = kLineLength;
  while (line[static_cast<uint8_t>(p - 1)] != kBlank && p > kLastUnusedBreak) --p;
  if (p <= kLastUnusedBreak) p = kLineLength;
  Text tail;
  tail.Set(line.Data + p, static_cast<uint8_t>(line.Len - p));
  EraseChars(tail.Len);
  NewLine();
  if (!tail.Empty()) ShowInSideColour(tail);
  line = tail;
}

void EndChat() {
  Session& s = TheSession;
  ClearScreen();
  NewLine();
  WriteLine(CharText(kBell) + Attr(kNoticeColour) + "Exiting Chat Mode");
  NewLine();
  s.InChat = false;
  s.StopRequested = false;
  NewLine();
  if (s.InMenu) {
    ClearScreen();
    ShowPageHeader();
    ShowMainMenu();
  } else {
    // The chat's own pause, then the prompt that was on screen before the
    // chat, written again for the wait that F10 interrupted.
    PausePrompt();
    FlushInput();
    WriteText(Attr(kPromptAttr) + UnscrambleText(door_text::kPausePrompt) + Attr(7));
    FlushInput();
  }
}

}  // namespace

void ChatMode() {
  Session& s = TheSession;
  ClearScreen();
  NewLine();
  NewLine();
  WriteLine(CharText(kBell) + Attr(kNoticeColour) + "Entering Chat Mode");
  if (!TheOutput.AnsiMode) {
    const uint8_t saved = CurrentAttr;
    CrtTextColor(kNoticeColour);
    CrtWriteLn("[> The remote does not have ANSI,  colors on LOCALY only.");
    CurrentAttr = saved;
  }
  WriteText(Attr(kSysopColour));
  NewLine();

  s.StopRequested = false;
  s.InChat = true;
  s.LastKeyFrom = KeySource::Local;
  Text line;

  while (!TheOutput.SessionOver) {
    const uint8_t c = WaitForKey();
    if (TheOutput.SessionOver) return;
    if (c == kBackspace) {
      EraseChars(1);
      line.Pop();
    } else if (c == kCarriageReturn) {
      NewLine();
      line = Text();
    } else if (c != 0) {
      // 0 is no key: the wait was ended by F10, which is handled below.
      ShowInSideColour(CharText(c));
      line.Push(c);
      if (line.Len >= kLineLength) WrapLine(line);
    }
    if (s.StopRequested) {
      EndChat();
      return;
    }
  }
}

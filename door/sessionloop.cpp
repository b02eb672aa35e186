// The main menu, the session loop and the key wait that every screen of the
// door reads its keys through.
#include "door/sessionloop.h"

#include "common/utils.h"
#include "door/reports/reports.h"
#include "door/session.h"
#include "door/sysopkeys.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "doorio/serial.h"
#include "platform/crt.h"
#include "platform/dos.h"

namespace {

// Runs the menu until the caller quits or the session ends, then says goodbye, closes the port and
// leaves the program. The menu, the pause prompt and the stop check all take their keys from
// WaitForKey, which also watches the carrier, the idle time and the caller's allowance. An end
// found there is passed on through TheOutput.SessionOver, which the loops test, while
// StopRequested only cuts a single screen short. StartSession has to run first, because the time
// checks and the closing of the port use the values it puts in TheSession.
constexpr uint8_t kSquare = 0xFE;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kPromptAttr = 140;  // blinking light red on black
// PausePrompt has this many cells erased after the key, so it has to follow the width of the pause
// text.
constexpr uint8_t kPromptLength = 7;
constexpr uint16_t kEndDelay = 200;
constexpr uint16_t kExitDelay = 500;

Text Blanks(uint8_t n) {
  return RepeatChar(kBlank, n);
}

// The end of a wait without input or time: the screen is cleared and the
// message written with its bells.
void EndMessage(const Text& message) {
  ClearScreen();
  NewLine();
  NewLine();
  WriteText(Attr(12) + CharText(kBell) + CharText(kBell) + CharText(kSquare) + message +
            CharText(kBell));
  // Ends the loops of WaitForKey, GetMenuChoice and RunSessionLoop in turn; nothing exits from
  // here directly.
  TheOutput.SessionOver = true;
}

void MenuItem(uint8_t key, const Text& text) {
  WriteLine(Attr(12) + "[" + Attr(10) + CharText(key) + Attr(12) + "] " + Attr(11) + text);
}

void RunChoice(uint8_t choice, bool& quit) {
  switch (choice) {
    case 'I':
      ShowCallList(Inbound, Today);
      break;
    case 'O':
      ShowCallList(Outbound, Today);
      break;
    case 'M':
      ShowLastCalls();
      break;
    case 'R':
      ShowActivitySummary(Today);
      break;
    case 'A':
      ShowCallList(Inbound, Yesterday);
      break;
    case 'B':
      ShowCallList(Outbound, Yesterday);
      break;
    case 'C':
      ShowActivitySummary(Yesterday);
      break;
    case '\\':
      ShowInfoScreen();
      break;
    case 'Q':
      quit = true;
      break;
    default:
      break;
  }
}

// Has to list the same keys as RunChoice: one missing here is never returned while the session
// runs, and one missing there just redraws the menu.
bool IsMenuKey(uint8_t c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'I':
    case 'M':
    case 'O':
    case 'Q':
    case 'R':
    case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

void RunSessionLoop() {
  Session& s = TheSession;
  bool quit = false;
  do {
    ShowPageHeader();
    quit = false;
    s.InMenu = true;
    ShowMainMenu();
    const uint8_t choice = GetMenuChoice();
    s.InMenu = false;
    RunChoice(choice, quit);
  } while (!quit && !TheOutput.SessionOver);

  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  ClearScreen();
  CrtDelay(kEndDelay);
  ClearScreen();
  ShowPageHeader();
  NewLine();
  WriteLine(Attr(12) + CharText(kSquare) + " Exiting To BBS");
  // PortOpened is false for a local session and after a failed open, so only a port that was
  // really opened is closed.
  if (s.PortOpened) ClosePort();
  NormalCursor();
  CrtDelay(kExitDelay);
  DosExit(0);
}

// Returns the next ordinary key, local before remote, or 0 when the session ended or the wait was
// interrupted without one.
uint8_t WaitForKey() {
  Session& s = TheSession;
  int32_t last = SecondsSinceMidnight();
  s.WaitInterrupted = false;
  s.LastKeyFrom = KeySource::Local;
  bool warned = false;
  uint8_t key = 0;
  do {
    CheckCarrier();
    if (CrtKeyPressed()) {
      key = CrtReadKey();
      s.LastKeyFrom = KeySource::Local;
      // An extended key arrives as 0 followed by its code. The code goes to HandleSysopKey, and
      // key stays 0 so that the wait goes on.
      if (key == 0) {
        const uint8_t code = CrtReadKey();
        HandleSysopKey(code);
        // The chat that F10 ran counts as activity.
        if (code == kKeyF10) last = SecondsSinceMidnight();
        key = 0;
      }
    } else if (RemoteKeyWaiting()) {
      key = ReadRemoteKey();
      s.LastKeyFrom = KeySource::Remote;
    } else {
      const int32_t now = SecondsSinceMidnight();
      // The clock restarts at midnight. With last at 86390 and now at 5, last becomes -10 and the
      // idle time comes out as 15 seconds.
      if (now < last) last -= kSecondsPerDay;
      if (!warned && now - last > kInactivityWarning) {
        WriteText(CharText(kBell) + CharText(kBell));
        warned = true;
      }
      if (now - last > kInactivityTimeout) EndMessage("  Inactivity Timeout");
      // The same midnight shift for the session: a start of 86000 seen at 100 becomes -400, so 500
      // seconds are used.
      if (now < s.SessionStart) s.SessionStart -= kSecondsPerDay;
      if (now - s.SessionStart > s.TimeAllowed)
        EndMessage("  Your allocated time has expired. Returning to BBS.");
      // Nothing came: this is the one place the door waits, so the time
      // slice goes back to the machine until something happens.
      if (!TheOutput.SessionOver) CrtIdle();
    }
  } while (!TheOutput.SessionOver && key == 0 && !s.WaitInterrupted);
  return key;
}

void ShowPageHeader() {
  ClearScreen();
  WriteText(Attr(11) + Blanks(12) + UnscrambleText(door_text::kName) + " ");
  WriteText(UnscrambleText(door_text::kVersion));
  WriteText(Attr(13) + " -- ");
  WriteLine(Attr(15) + UnscrambleText(door_text::kHeader1));
  WriteLine(Attr(10) + Blanks(16) + UnscrambleText(door_text::kHeader2));
}

void PausePrompt() {
  // The prompt changes the colour, so the caller's attribute is kept and set again afterwards.
  const uint8_t saved = CurrentAttr;
  NewLine();
  WriteText(Attr(kPromptAttr) + UnscrambleText(door_text::kPausePrompt) + Attr(7));
  WaitForKey();
  EraseChars(kPromptLength);
  SetColour(saved);
  FlushInput();
}

// Does not hold up a listing, as WaitForKey is called only when input is already there. A request
// stays set until a screen clears it, so each screen resets StopRequested before it starts.
void CheckStopKey() {
  Session& s = TheSession;
  if (s.StopRequested) return;
  if (CrtKeyPressed() || RemoteKeyWaiting()) {
    const uint8_t c = UpCaseChar(WaitForKey());
    if (c == kBlank || c == 'S') s.StopRequested = true;
  }
}

void FlushInput() {
  for (;;) {
    if (CrtKeyPressed())
      CrtReadKey();
    else if (RemoteKeyWaiting())
      ReadRemoteKey();
    else
      break;
  }
}

void EraseChars(uint8_t n) {
  // Step back, overwrite with a blank, step back again: each round leaves the cursor one cell
  // further left.
  const uint8_t bytes[3] = {kBackspace, kBlank, kBackspace};
  Text erase;
  erase.Set(bytes, 3);
  for (uint8_t i = 0; i < n; ++i) WriteText(erase);
}

void ShowMainMenu() {
  // Keys typed ahead during the previous screen must not pick a menu item.
  FlushInput();
  NewLine();
  WriteLine(Attr(13) + "Please select one of the folowing:");
  NewLine();
  MenuItem('I', "View Today's Inbound Mail Calls");
  MenuItem('O', "View Today's Outbound Mail Calls");
  MenuItem('M', "View Last Inbound/Outbound Mail Calls");
  MenuItem('R', "View Today's Recent InterMail Activity");
  NewLine();
  WriteLine(Attr(13) + UnscrambleText(door_text::kYesterdayHeading));
  NewLine();
  MenuItem('A', "View Yesterday's Inbound Mail Calls ");
  MenuItem('B', "View Yesterday's Outbound Mail Calls");
  MenuItem('C', "View Yesterday's InterMail Activity ");
  NewLine();
  WriteLine(Attr(13) + "Other Features:");
  NewLine();
  MenuItem('\\', UnscrambleText(door_text::kInfoMenuText));
  MenuItem('Q', "Quit to BBS");
  NewLine();
  WriteText(Attr(13) + "Please Enter Your Choice: ");
}

uint8_t GetMenuChoice() {
  for (;;) {
    const uint8_t c = UpCaseChar(WaitForKey());
    // Tested before the key: once the session is over WaitForKey can return 0 at once every time,
    // and this loop would never end.
    if (TheOutput.SessionOver) return c;
    if (IsMenuKey(c)) return c;
  }
}

void ShowInfoScreen() {
  Session& s = TheSession;
  s.StopRequested = false;
  ShowPageHeader();
  NewLine();
  WriteText(Attr(15) + UnscrambleText(door_text::kInfo1) + " ");
  WriteLine(UnscrambleText(door_text::kVersion));
  NewLine();
  WriteLine(Attr(11) + UnscrambleText(door_text::kInfo2));
  NewLine();
  WriteLine(Attr(2) + UnscrambleText(door_text::kInfo3));
  WriteLine(Attr(13) + UnscrambleText(door_text::kInfo4));
  WriteLine(Attr(3) + UnscrambleText(door_text::kInfo5));
  NewLine();
  WriteLine(Attr(12) + UnscrambleText(door_text::kInfo6));
  NewLine();
  WriteLine(Attr(9) + UnscrambleText(door_text::kInfo7));
  WriteText(Attr(11) + "Running On     : ");
  WriteLine(Attr(14) + s.BbsName);
  CheckStopKey();
  if (s.StopRequested) return;
  WriteText(Attr(11) + UnscrambleText(door_text::kSysopLabel) + " ");
  WriteLine(Attr(14) + s.SysopName);
  WriteLine(Attr(9) + UnscrambleText(door_text::kInfo7));
  PausePrompt();
}

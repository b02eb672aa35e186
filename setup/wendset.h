// The setup program: start-up, screen, menus, the File menu's actions, the
// save prompt and the Setup menu's two screens.
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "platform/crt.h"
#include "setup/setupfile.h"

[[noreturn]] void WendsetMain();

// Saves a screen rectangle or ends the program with the fatal error.
CrtSavedRect* SaveOrDie(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
[[noreturn]] void FatalMemoryError();

Text Fingerprint(const SetupRecord& r);

void PathnamesScreen();
void MiscellaneousScreen();

// Program-wide state.
struct WendsetState {
  Text SetupPath;
  DosFile SetupFile;
  SetupRecord Record;
  ShortString<8> SavedFingerprint;
  CrtSavedRect* BackgroundCopy;
  uint8_t CurrentMenu;  // 1 File, 2 Setup
  uint8_t LastKey;
};
extern WendsetState TheSetup;

// --- pieces the program's parts share ----------------------------------------------
// Keys as the menus and screens read them: a plain key is its character, an
// extended key its scan code.
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEsc = 27;
inline constexpr uint8_t kKeyUp = 72;
inline constexpr uint8_t kKeyLeft = 75;
inline constexpr uint8_t kKeyRight = 77;
inline constexpr uint8_t kKeyDown = 80;

// Attribute bytes of the screen.
namespace wendset_attr {
inline constexpr uint8_t kNormal = 0x07;     // light grey on black
inline constexpr uint8_t kHighlight = 0x71;  // blue on light grey
inline constexpr uint8_t kTitleBar = 0x70;   // black on light grey
inline constexpr uint8_t kLine = 0x01;       // blue on black
inline constexpr uint8_t kBorder = 0x0B;     // light cyan on black
inline constexpr uint8_t kBoxTitle = 0x1E;   // yellow on blue
inline constexpr uint8_t kValue = 0x03;      // cyan on black
inline constexpr uint8_t kShadow = 0x08;     // dark grey on black
inline constexpr uint8_t kYellow = 0x0E;
inline constexpr uint8_t kLightBlue = 0x09;
inline constexpr uint8_t kFatal = 0x0C;  // light red on black
}  // namespace wendset_attr

// The whole screen saved for a box or screen, with the text attribute of the
// moment; RestoreScreen puts both back, sets the window to the whole screen
// and releases the copy.
struct SavedScreen {
  CrtSavedRect* Saved;
  uint8_t KeptAttr;
};
SavedScreen SaveScreen();
void RestoreScreen(const SavedScreen& saved);
// A framed box in light cyan with its title word over the top line at
// titleColumn; the window becomes the box's inside, cleared in light grey on
// black.
void DrawFramedBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const Text& title,
                   uint8_t titleColumn);
// Waits (polling) for a key and reads it as one code.
uint8_t ReadKeyCode();
// Waits for a key, then throws away every key in the keyboard buffer.
void WaitKeyAndFlush();
// Clears columns 1-72 of row 25 and writes the help text there.
void ShowHelpLine(const Text& help);
// Row 1's bar text.
void DrawMenuBar();
// Opens menu 1 (File) or 2 (Setup) and runs it; returns Esc, Left or Right.
uint8_t RunMenu(uint8_t menu);
// The File menu's actions.
void WriteSetupFile();
void ShowCredits();
// Esc in a menu: asks to save when the values changed, and ends the program
// unless the user went back to the menu.
void ExitCheck();
[[noreturn]] void ExitProgram();

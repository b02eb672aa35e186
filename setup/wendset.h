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

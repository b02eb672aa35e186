// The setup program's stored display texts, held scrambled (see
// common/scramble.h) and shown through UnscrambleText. Lengths that a layout
// depends on are checked here.
#pragma once

#include "common/scramble.h"

inline constexpr char kWendsetKey[] = "WsetMenuKey#2026";
static_assert(sizeof(kWendsetKey) - 1 == 16);

namespace wendset_text {
// maxLength: the longest text the layout has room for (0: no limit).
#define WENDSET_TEXT(name, plain, maxLength)                 \
  inline constexpr auto name = Scramble(plain, kWendsetKey); \
  static_assert(maxLength == 0 || sizeof(plain) - 1 <= maxLength, #name " is too long")

// The setup file used when the command line names none.
WENDSET_TEXT(kDefaultSetupFile, "WENDLE.CFG", 0);
// Title and version (background row 12 and the credits box): together with
// the spaces around them they fit in a row of 80 and the credits window of 76.
WENDSET_TEXT(kTitle, "Wendle InterMail Door Setup", 60);
WENDSET_TEXT(kVersion, "Version 1.00", 12);
// The second title line (background row 14).
WENDSET_TEXT(kSubtitle, "Where the door finds InterMail and the BBS", 78);
// The credits box, each line centred in a window of 76 columns.
WENDSET_TEXT(kCredits4, "Setup editor of the Wendle door for InterMail's call history", 76);
WENDSET_TEXT(kCredits5, "Keeps the setup file that the door reads at start-up", 76);
WENDSET_TEXT(kCredits7, "Copyright (C) 2026 The Wendle authors", 76);
WENDSET_TEXT(kCredits14, "InterMail is a FidoNet mailer; its files are only read", 76);
WENDSET_TEXT(kCredits15, "The door shows its callers today's and yesterday's mail", 76);
WENDSET_TEXT(kCredits17, "Free to use, copy and share", 76);
// After "Exit from " on the last screen.
WENDSET_TEXT(kShortTitle, "Wendle Setup", 70);
#undef WENDSET_TEXT
}  // namespace wendset_text

// The title line's text: the title, a space and the version.
static_assert(wendset_text::kTitle.Len + 1 + wendset_text::kVersion.Len + 2 <= 76);

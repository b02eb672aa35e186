// The door's stored display texts, held scrambled (see common/scramble.h)
// and shown through UnscrambleText. Lengths that the layouts depend on are
// checked here.
#pragma once

#include "common/scramble.h"

inline constexpr char kDoorKey[] = "WendleDoorKey#16";
static_assert(sizeof(kDoorKey) - 1 == 16);

namespace door_text {
#define DOOR_TEXT(name, plain, length)                    \
  inline constexpr auto name = Scramble(plain, kDoorKey); \
  static_assert(length == 0 || sizeof(plain) - 1 == length, #name " has the wrong length")

// Program name and version (page header, bars, title, information screen).
DOOR_TEXT(kName, "Wendle", 6);
DOOR_TEXT(kVersion, "1.00", 4);
// Page header.
DOOR_TEXT(kHeader1, "InterMail Mail Traffic Viewer Door", 34);
DOOR_TEXT(kHeader2, "Today's and yesterday's FidoNet traffic", 39);
// Start-up title. The second text goes on the line of the first and the
// version, so it begins with its own separator.
DOOR_TEXT(kTitle1, "Wendle InterMail Door", 0);
DOOR_TEXT(kTitle2, " -- Mail calls of this board's FidoNet mailer", 0);
DOOR_TEXT(kTitle3, "Press a key at the menu to choose a report", 0);
// Built-in setup file name and the defaults of a local session.
DOOR_TEXT(kDefaultSetupFile, "WENDLE.CFG", 0);
DOOR_TEXT(kLocalSysop, "Local Sysop", 0);
DOOR_TEXT(kLocalBbs, "Local Console BBS", 0);
DOOR_TEXT(kLocalSecurity, "255", 0);
DOOR_TEXT(kLocalCaller, "Local Caller", 0);
DOOR_TEXT(kLocalLocation, "Sysop's Console", 0);
// Main menu.
DOOR_TEXT(kYesterdayHeading, "Yesterday's Mail Activity", 25);
DOOR_TEXT(kInfoMenuText, "Information About This Door", 27);
// Pause prompt.
DOOR_TEXT(kPausePrompt, "[Pause]", 7);
// Information screen.
DOOR_TEXT(kInfo1, "Wendle Version", 14);
DOOR_TEXT(kInfo2, "A door for InterMail's mail call record", 39);
DOOR_TEXT(kInfo3, "Shows all today's and yesterday's calls", 39);
DOOR_TEXT(kInfo4, "Written in C++ 2026", 19);
DOOR_TEXT(kInfo5, "Runs on DOS and on Linux PC or BBS", 34);
DOOR_TEXT(kInfo6, "Ask your sysop if something here does not look right", 52);
DOOR_TEXT(kInfo7, "-----------------------------------------------------------------------------",
          77);
DOOR_TEXT(kSysopLabel, "Sysop Name     :", 16);
// Day index scan.
DOOR_TEXT(kScanLabel, "Reading", 7);
// Yesterday's lists and summary.
DOOR_TEXT(kNoInboundYesterday, "No inbound calls were made yesterday.", 0);
DOOR_TEXT(kNoOutboundYesterday, "No outbound calls were made yesterday.", 0);
DOOR_TEXT(kYesterdayWord, "Yesterday", 0);
#undef DOOR_TEXT
}  // namespace door_text

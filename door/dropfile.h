// The door information files of today's BBS packages beside DORINFOx.DEF:
// DOOR.SYS (the GAP form, 52 lines or the 31-line original) and DOOR32.SYS
// (11 lines). Each reader fills the same Session fields as the DORINFO
// reader, with the same limits, and tells how the BBS says the caller is
// connected; the start-up hands that to the machine (platform/callerline.h).
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "platform/callerline.h"

enum class DoorInfoFormat : uint8_t { DorInfo, DoorSys, Door32 };

// The format that the file's name gives, in any letter case: DOOR32.SYS,
// DOOR.SYS; every other name (DORINFOx.DEF and whatever the sysop chose) is
// read as DORINFO.
DoorInfoFormat DoorInfoFormatOf(const Text& path);

// The node that a DORINFOx.DEF name tells: a digit 1-9 is that node, 0 is
// node 10, a letter counts on from 10 (A = 10, as BBSes that write the node
// in hex name it), several digits are a decimal number (DORINFO12.DEF).
// 0 for any other name.
uint16_t DoorInfoNodeOfName(const Text& path);

// The most time left that a file can give: a day. BBSes write 32767 or
// 15360 minutes (and the like) for "no limit".
inline constexpr int32_t kMostMinutesLeft = 1440;

enum class DropFileProblem : uint8_t {
  None,
  MissingLine,  // the file ends before `Line`, or `Line` cannot be read
  NotGap,       // a DOOR.SYS that does not begin with its COM port (DOORWAY's form)
};

struct DropFileResult {
  DropFileProblem Problem;
  uint8_t Line;               // the line of a MissingLine problem
  CallerLineRequest Request;  // the caller's line as the file describes it
};

// Read the file at `path` into TheSession (names, location, security level,
// speed text, TimeAllowed) and the output's AnsiMode. A file that cannot be
// opened or read ends the program with the run-time error report, as every
// file operation does.
DropFileResult ReadDoorSys(const Text& path);
DropFileResult ReadDoor32(const Text& path);

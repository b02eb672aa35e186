// The door information files of today's BBS packages beside DORINFOx.DEF:
// DOOR.SYS (the GAP form, 52 lines or the 31-line original) and DOOR32.SYS
// (11 lines). Each reader fills the same Session fields as the DORINFO
// reader, with the same limits, and tells how the BBS says the caller is
// connected; the start-up hands that to the machine (platform/callerline.h).
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "formats/dropfile.h"

// Read the file at `path` into TheSession (names, location, security level,
// speed text, TimeAllowed) and the output's AnsiMode. A file that cannot be
// opened or read ends the program with the run-time error report, as every
// file operation does.
DropFileResult ReadDoorSys(const Text& path);
DropFileResult ReadDoor32(const Text& path);

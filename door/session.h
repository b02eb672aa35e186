// The door's state for its one caller, and the start-up that fills it.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

enum class KeySource : uint8_t { Local, Remote };

struct Session {
  ShortString<255> BbsName;
  ShortString<30> SysopName;
  ShortString<25> CallerName;
  ShortString<25> CallerLocation;
  ShortString<6> SecurityLevel;
  ShortString<255> BaudText;
  uint16_t ComPort;
  int32_t TimeAllowed;   // seconds, counted from SessionStart
  int32_t SessionStart;  // seconds since midnight
  bool PortOpened;
  bool HelpBarShown;
  bool InChat;
  bool InMenu;
  bool StopRequested;
  bool WaitInterrupted;
  KeySource LastKeyFrom;
};
extern Session TheSession;

// The setup file's two paths that the door uses.
extern ShortString<40> IntermailPath;
extern ShortString<40> DoorInfoPath;
// The door information file read: DoorInfoPath, or the file the sysop named
// on the machine's command line. Its name chooses the format (DOOR32.SYS,
// DOOR.SYS, else DORINFO).
extern Text DoorInfoFile;
// The node the door information file tells (0 when it does not).
extern uint16_t DoorInfoNode;

inline constexpr int32_t kSecondsPerDay = 86400;

int32_t SecondsSinceMidnight();
void StartSession();
// The door's main block: StartSession, then RunSessionLoop.
[[noreturn]] void WendleMain();

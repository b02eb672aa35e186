// The door's start-up: the command line, the setup file, the door
// information file, the port, the greeting and the day index.
#include "door/session.h"

#include "door/sessionloop.h"
#include "platform/dos.h"

Session TheSession;
ShortString<40> IntermailPath;
ShortString<40> DoorInfoPath;

int32_t SecondsSinceMidnight() { return 0; }

void StartSession() {}

void WendleMain() {
  StartSession();
  RunSessionLoop();
}

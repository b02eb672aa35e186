// The door's program entry on DOS.
#include "door/session.h"
#include "platform/dos/machine.h"

void dos::ProgramMain() {
  WendleMain();
}

// The setup program's entry on DOS.
#include "platform/dos/machine.h"
#include "setup/wendset.h"

void dos::ProgramMain() {
  WendsetMain();
}

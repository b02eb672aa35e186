// The door's program entry on Linux.
#include "door/session.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
  host::Start(argc, argv);
  WendleMain();
}

// The door's program entry on Windows.
#include "door/session.h"
#include "platform/pc/program/program.h"

int main(int argc, char** argv) {
  host::Start(argc, argv);
  WendleMain();
}

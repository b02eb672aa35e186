// The setup program's entry on Linux.
#include "platform/pc/program/program.h"
#include "setup/wendset.h"

int main(int argc, char** argv) {
  host::Start(argc, argv, host::Program::Wendset);
  WendsetMain();
}

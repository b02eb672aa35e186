// The setup program's entry on Windows.
#include "platform/pc/program/program.h"
#include "setup/wendset.h"

int main(int argc, char** argv) {
  host::Start(argc, argv, host::Program::Wendset);
  WendsetMain();
}

// The door's program entry on Linux, and what the door tells an attached
// sysop about itself.
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/pc/program/program.h"
#include "platform/posix/sysop_socket.h"

namespace {

sysop::DoorStatus DoorStatusNow() {
  static bool menuSeen = false;
  const Session& s = TheSession;
  sysop::DoorStatus status;
  // --node, else the node the door information file tells, else the port.
  status.Node = host::NodeOption();
  if (status.Node == 0) status.Node = DoorInfoNode;
  if (status.Node == 0) status.Node = s.ComPort;
  status.Caller.assign(reinterpret_cast<const char*>(s.CallerName.Data), s.CallerName.Length());
  // As the status bar counts it: whole minutes, truncated toward zero.
  const int64_t now = SecondsSinceMidnight();
  int64_t start = s.SessionStart;
  if (now < start) start -= kSecondsPerDay;
  status.MinutesLeft = static_cast<int32_t>((start - now + s.TimeAllowed) / 60);
  menuSeen = menuSeen || s.InMenu;
  status.What = s.InChat   ? sysop::Doing::Chat
                : s.InMenu ? sysop::Doing::Menu
                : menuSeen ? sysop::Doing::Report
                           : sysop::Doing::StartUp;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> rest;
  bool attach = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--attach")
      attach = true;
    else
      rest.emplace_back(argv[i]);
  }
  if (attach) return sysop::AttachMain(rest);
  sysop::SetStatusProvider(DoorStatusNow);
  host::Start(argc, argv);
  WendleMain();
}

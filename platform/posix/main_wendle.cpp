// The door's program entry on Linux, and what the door tells an attached
// sysop about itself.
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/pc/host.h"
#include "platform/posix/sysop_socket.h"

namespace {

constexpr char kDoorInfoStem[] = "DORINFO";
constexpr char kDoorInfoExtension[] = ".DEF";

// The node of the door information file's name: DORINFO1.DEF is node 1,
// DORINFO12.DEF node 12. 0 for any other name.
uint16_t NodeOfDoorInfo(const ShortString<40>& path) {
  int start = 0;
  for (int i = 0; i < path.Length(); ++i) {
    if (path.Data[i] == '\\' || path.Data[i] == '/' || path.Data[i] == ':') start = i + 1;
  }
  std::string name;
  for (int i = start; i < path.Length(); ++i) {
    const char c = static_cast<char>(path.Data[i]);
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const size_t stem = sizeof kDoorInfoStem - 1;
  const size_t extension = sizeof kDoorInfoExtension - 1;
  if (name.size() <= stem + extension || name.compare(0, stem, kDoorInfoStem) != 0 ||
      name.compare(name.size() - extension, extension, kDoorInfoExtension) != 0)
    return 0;
  uint32_t node = 0;
  for (size_t i = stem; i < name.size() - extension; ++i) {
    if (name[i] < '0' || name[i] > '9' || node > 0xFFF) return 0;
    node = node * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  return static_cast<uint16_t>(node);
}

sysop::DoorStatus DoorStatusNow() {
  static bool menuSeen = false;
  const Session& s = TheSession;
  sysop::DoorStatus status;
  status.Node = NodeOfDoorInfo(DoorInfoPath);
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

// The caller's line on Windows as the door information file describes it:
// DOOR32.SYS's comm type 2 is the caller's Winsock socket, inherited from
// the BBS, its handle on line 2; comm type 1 an open COM port's handle, or
// DOOR.SYS's and DORINFO's COMn the port \\.\COMn. The line goes into COM1
// as --com1=socket:HANDLE would plug it; a --comN given on the command line
// wins. And --dropfile, the door information file named on the command
// line.
#include "platform/callerline.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc/host.h"
#include "platform/pc/pc_internal.h"
#include "platform/win/lines_socket.h"
#include "platform/win/win.h"

namespace {

constexpr int kCallerCom = 1;
constexpr int kLastComPort = 9;

CallerLineError Plug(const std::string& form, uint16_t& comPort) {
  std::string error;
  if (!pc::PlugLine(kCallerCom, form.c_str(), error)) return CallerLineError::NoLine;
  comPort = kCallerCom;
  return CallerLineError::None;
}

// A line the BBS handed down: none for a handle that is no COM port, no
// carrier from the start for one that is no socket.
CallerLineError PlugMade(std::unique_ptr<pc::Line> line, uint16_t& comPort) {
  if (!line || line->StatusLines() == 0) return CallerLineError::NoLine;
  pc::PlugMadeLine(kCallerCom, std::move(line));
  comPort = kCallerCom;
  return CallerLineError::None;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesW(win::Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The door information file in a directory: door32.sys, door.sys, then a
// dorinfo*.def (DORINFO<node>.DEF first when --node was given, else the
// first by name), in any letter case. When none is there, the name of the
// first one looked for, so that the report names what is missing.
std::string FindInDirectory(const std::string& dir) {
  std::vector<std::string> names;
  const std::string slash = dir.back() == '\\' || dir.back() == '/' ? "" : "\\";
  WIN32_FIND_DATAW entry;
  HANDLE h = FindFirstFileW(win::Wide(dir + slash + "*").c_str(), &entry);
  if (h != INVALID_HANDLE_VALUE) {
    do names.push_back(win::Narrow(entry.cFileName));
    while (FindNextFileW(h, &entry));
    FindClose(h);
  }
  std::sort(names.begin(), names.end());
  for (const char* wanted : {"door32.sys", "door.sys"}) {
    for (const std::string& n : names)
      if (Lower(n) == wanted) return dir + slash + n;
  }
  const std::string nodeName =
      host::NodeOption() != 0 ? "dorinfo" + std::to_string(host::NodeOption()) + ".def" : "";
  std::string first;
  for (const std::string& n : names) {
    const std::string l = Lower(n);
    if (l.size() <= 11 || l.compare(0, 7, "dorinfo") != 0 ||
        l.compare(l.size() - 4, 4, ".def") != 0)
      continue;
    if (l == nodeName) return dir + slash + n;
    if (first.empty()) first = n;
  }
  return dir + slash + (first.empty() ? "door32.sys" : first);
}

}  // namespace

CallerLineError PlugCallerLine(const CallerLineRequest& request, uint16_t& comPort) {
  comPort = 0;
  // The sysop's --comN wins (its line was plugged in at start-up).
  if (host::GivenComPort() != 0) {
    comPort = static_cast<uint16_t>(host::GivenComPort());
    return CallerLineError::None;
  }
  switch (request.Kind) {
    case CallerLineKind::Local:
      return CallerLineError::None;
    case CallerLineKind::Serial:
      if (request.Handle <= 0) {
        // DOOR.SYS's COMn: the machine's serial port, \\.\COMn.
        if (request.ComPort < 1 || request.ComPort > kLastComPort)
          return CallerLineError::NoSuchPort;
        return Plug("\\\\.\\COM" + std::to_string(request.ComPort), comPort);
      }
      return PlugMade(pc::MakeHandedDownSerialLine(static_cast<uintptr_t>(request.Handle)),
                      comPort);
    case CallerLineKind::Socket:
      // A Windows BBS's handle is never standard input (0) or none (-1).
      if (request.Handle <= 0) return CallerLineError::NoLine;
      return PlugMade(pc::MakeHandedDownLine(static_cast<uintptr_t>(request.Handle)), comPort);
  }
  return CallerLineError::NoLine;
}

bool DoorInfoOverride(Text& path) {
  const std::string& given = host::DropFileOption();
  if (given.empty()) return false;
  std::string file = given;
  if (IsDirectory(file)) file = FindInDirectory(file);
  path.Set(file.data(), file.size());
  return true;
}

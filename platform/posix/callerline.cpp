// The caller's line on Linux as the door information file describes it: a
// socket or tty the BBS left open on a descriptor, or standard input and
// output, plugged into COM1 as --com1=fd:N or --com1=stdio would plug it.
// A --comN given on the command line wins. And --dropfile, the door
// information file named on the command line.
#include "platform/callerline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/pc/host.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr int kCallerCom = 1;
constexpr int kLastStandardFd = STDERR_FILENO;

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) >= 0;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsConnectedSocket(int fd) {
  if (!IsSocket(fd)) return false;
  struct sockaddr_storage peer;
  socklen_t length = sizeof peer;
  return getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &length) == 0;
}

// Standard input can carry the caller: a socket (Mystic's, a BBS's pipe of
// its own making) or a terminal (a pty the BBS runs the door on).
bool StdinCanBeTheLine() {
  return IsOpen(STDIN_FILENO) && (IsSocket(STDIN_FILENO) || isatty(STDIN_FILENO));
}

CallerLineError Plug(const std::string& form, bool onStdio, uint16_t& comPort) {
  std::string error;
  if (!pc::PlugLine(kCallerCom, form.c_str(), error)) return CallerLineError::NoLine;
  comPort = kCallerCom;
  host::BindConsole(onStdio);
  return CallerLineError::None;
}

CallerLineError PlugStdio(uint16_t& comPort) {
  if (!StdinCanBeTheLine()) return CallerLineError::NoLine;
  return Plug("stdio", true, comPort);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The door information file in a directory: door32.sys, door.sys, then a
// dorinfo*.def (DORINFO<node>.DEF first when --node was given, else the
// first by name), each in any letter case. When none is there, the name of
// the first one looked for, so that the report names what is missing.
std::string FindInDirectory(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  const std::string slash = dir.back() == '/' ? "" : "/";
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

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

CallerLineError PlugCallerLine(const CallerLineRequest& request, uint16_t& comPort) {
  comPort = 0;
  // The sysop's --comN wins (its line was plugged in at start-up).
  if (host::GivenComPort() != 0) {
    comPort = static_cast<uint16_t>(host::GivenComPort());
    return CallerLineError::None;
  }
  if (host::TestMode) {
    // The test machine's caller is on the COM port the request names, else COM1.
    if (request.Kind != CallerLineKind::Local)
      comPort = request.Kind == CallerLineKind::Serial && request.Handle < 0 ? request.ComPort
                                                                             : kCallerCom;
    return CallerLineError::None;
  }
  switch (request.Kind) {
    case CallerLineKind::Local:
      host::BindConsole(false);
      return CallerLineError::None;
    case CallerLineKind::Serial:
      if (request.Handle < 0) {
        // DOOR.SYS's COMn: the machine's serial port, /dev/ttyS<n-1>.
        if (request.ComPort < 1 || request.ComPort > 4) return CallerLineError::NoSuchPort;
        comPort = request.ComPort;
        host::BindConsole(false);
        return CallerLineError::None;
      }
      if (request.Handle <= kLastStandardFd) return PlugStdio(comPort);
      if (!IsOpen(request.Handle) || !isatty(request.Handle)) return CallerLineError::NoLine;
      return Plug("fd:" + std::to_string(request.Handle), false, comPort);
    case CallerLineKind::Socket:
      if (request.Handle > kLastStandardFd && IsConnectedSocket(request.Handle))
        return Plug("fd:" + std::to_string(request.Handle), false, comPort);
      return PlugStdio(comPort);
  }
  return CallerLineError::NoLine;
}

bool DoorInfoOverride(Text& path) {
  const std::string& given = host::DropFileOption();
  if (given.empty()) return false;
  std::string file = Absolute(given);
  if (IsDirectory(file)) file = FindInDirectory(file);
  path.Set(file.data(), file.size());
  return true;
}

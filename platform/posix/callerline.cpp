// The caller's line on Linux as the door information file describes it: a
// socket or tty the BBS left open on a descriptor, or standard input and
// output, plugged into COM1 as --com1=fd:N or --com1=stdio would plug it.
// A --comN given on the command line wins. And how --dropfile's file is
// found here (platform/pc/program/door_info.cpp).
#include "platform/callerline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"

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

// Standard input is the terminal of the sysop who started the door (a local
// logon at the BBS's own console): the door's controlling terminal, in a
// session the door did not begin. A BBS that runs the door on a pty of its
// own making (forkpty: Synchronet's standard I/O, WWIV's STDIO, ENiGMA's)
// makes the door the leader of a new session on it.
bool StdinIsTheSysopsTerminal() {
  if (!isatty(STDIN_FILENO)) return false;
  const pid_t session = tcgetsid(STDIN_FILENO);
  return session >= 0 && session == getsid(0) && session != getpid();
}

bool IsPipe(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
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
      // "Local" as the BBS writes it may still have a caller: Synchronet's
      // standard I/O and WWIV's STDIO write comm type 0 with the caller on
      // standard input and output (a pty of the BBS's), WWIV's DOOR32
      // (Socket) comm type 0 with the caller's telnet socket on line 2 (and
      // then standard input is the BBS's own, a terminal or /dev/null). Only
      // the sysop at their own terminal is local: a caller never gets the
      // sysop's keys.
      if (IsOpen(STDIN_FILENO) && !StdinIsTheSysopsTerminal() &&
          (IsSocket(STDIN_FILENO) || IsPipe(STDIN_FILENO) || isatty(STDIN_FILENO)))
        return Plug("stdio", true, comPort);
      if (request.Handle > kLastStandardFd && IsConnectedSocket(request.Handle))
        return Plug("telnet-fd:" + std::to_string(request.Handle), false, comPort);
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

namespace host::start {

std::string NoCarrierWords(uint16_t comPort) {
  // DOOR.SYS and DORINFO say COM1 for a telnet caller on every Linux BBS.
  const std::string n = std::to_string(comPort);
  return "COM" + n + " is /dev/ttyS" + std::to_string(comPort - 1) +
         " here; a BBS that writes COM" + n +
         " for a telnet caller: give the caller's line with --com" + n + "=stdio, --com" + n +
         "=fd:N or --com" + n + "=telnet-fd:N";
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string DirectoryPrefix(const std::string& directory) {
  return directory.back() == '/' ? directory : directory + "/";
}

}  // namespace host::start

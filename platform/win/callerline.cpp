// The caller's line on Windows as the door information file describes it:
// DOOR32.SYS's comm type 2 is the caller's Winsock socket, inherited from
// the BBS, its handle on line 2; comm type 1 an open COM port's handle, or
// DOOR.SYS's and DORINFO's COMn the port \\.\COMn. The line goes into COM1
// as --com1=socket:HANDLE would plug it; a --comN given on the command line
// wins. And how --dropfile's file is found here (platform/pc/program/door_info.cpp).
#include "platform/callerline.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/win/lines.h"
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

namespace host::start {

std::string Absolute(const std::string& path) {
  return path;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE h = FindFirstFileW(win::Wide(DirectoryPrefix(directory) + "*").c_str(), &entry);
  if (h != INVALID_HANDLE_VALUE) {
    do names.push_back(win::Narrow(entry.cFileName));
    while (FindNextFileW(h, &entry));
    FindClose(h);
  }
  return names;
}

std::string DirectoryPrefix(const std::string& directory) {
  return directory.back() == '\\' || directory.back() == '/' ? directory : directory + "\\";
}

std::string NoCarrierWords(uint16_t comPort) {
  const std::string n = std::to_string(comPort);
  return "COM" + n + " is this machine's serial port; a BBS that writes COM" + n +
         " for a telnet caller: give the caller's line with --com" + n + "=socket:HANDLE";
}

}  // namespace host::start

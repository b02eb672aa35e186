// The host options of both programs, read from the command line the same
// way on every system (the rest of the line is the program's own
// arguments).
//
// Host options, all beginning with "--":
//   --drive=X:DIR          DOS drive X: is the host directory DIR
//   --comN=LINE            COM port N (1-4) is plugged into LINE
//   --caller-charset=CS    the callers' character set: cp437, utf8 or auto
//   --screen-memory=BYTES  memory the screen kit may hand out for saved screens
//   --headless             no terminal: the screen lives in memory
//   --help, -h / --version the usage or the version on standard output, exit 0
//   --sysop-socket=PATH    where a door without a terminal offers its sysop
//                          screen to `wendle --attach`; none: nowhere
//   --dropfile=PATH        the door information file (or the directory that
//                          holds it) in place of the setup file's path
//   --node=N               the node the BBS runs the door on
//   --stall-seconds=N      how long a caller may take no byte while output
//                          waits before the line counts as hung up (120)
// An unknown option or a bad value ends the program with a one-line message
// on standard error, ending "(try --help)", and exit code 1 before anything
// else is touched.
#include <string>

#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/program/program.h"

namespace host {

bool ParseUnsigned(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
  options = HostOptions();
  // Asked for help or the version, the rest of the line does not matter.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      options.Help = true;
      options.Version = false;
      return true;
    }
    if (a == "--version") options.Version = true;
  }
  if (options.Version) return true;
  for (const std::string& a : args) {
    if (!a.starts_with("--")) {
      options.Positional.push_back(a);
      continue;
    }
    if (a.starts_with("--drive=")) {
      std::string v = a.substr(8);
      char letter = v.empty() ? 0 : v[0];
      bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
      if (v.size() < 3 || !isLetter || v[1] != ':') {
        error = "bad value in " + a + " (want --drive=X:DIR)";
        return false;
      }
      std::string dir = v.substr(2);
      if (!DirectoryExists(dir)) {
        error = "no such directory in " + a;
        return false;
      }
      options.Drives.emplace_back(letter, dir);
    } else if (a.starts_with("--com") && a.size() > 6 && a[5] >= '1' && a[5] <= '4' &&
               a[6] == '=') {
      if (a.size() == 7) {
        error = "bad value in " + a + " (want --comN=LINE)";
        return false;
      }
      // Every line form is checked before any line is plugged in, so that a
      // bad one touches no socket or device.
      std::string lineError;
      if (!pc::ValidLineForm(a.substr(7), lineError)) {
        error = a + ": " + lineError;
        return false;
      }
      options.Coms.push_back(ComOption{static_cast<uint8_t>(a[5] - '0'), a.substr(7)});
    } else if (a.starts_with("--screen-memory=")) {
      if (!ParseUnsigned(a.substr(16), options.ScreenMemory)) {
        error = "bad value in " + a + " (want --screen-memory=BYTES)";
        return false;
      }
      options.ScreenMemoryGiven = true;
    } else if (a.starts_with("--caller-charset=")) {
      if (!pc::ParseCallerCharset(a.substr(17), options.CallerCharset)) {
        error = "bad value in " + a + " (want --caller-charset=cp437, utf8 or auto)";
        return false;
      }
    } else if (a.starts_with("--dropfile=")) {
      options.DropFile = a.substr(11);
      if (options.DropFile.empty()) {
        error = "bad value in " + a + " (want --dropfile=PATH)";
        return false;
      }
    } else if (a.starts_with("--node=")) {
      uint32_t node = 0;
      if (!ParseUnsigned(a.substr(7), node) || node == 0 || node > 0xFFFF) {
        error = "bad value in " + a + " (want --node=N, 1-65535)";
        return false;
      }
      options.Node = static_cast<uint16_t>(node);
    } else if (a.starts_with("--stall-seconds=")) {
      uint32_t seconds = 0;
      if (!ParseUnsigned(a.substr(16), seconds) || seconds == 0 || seconds > 86400) {
        error = "bad value in " + a + " (want --stall-seconds=N, 1-86400)";
        return false;
      }
      options.StallSeconds = seconds;
    } else if (a == "--headless") {
      options.Headless = true;
    } else if (a.starts_with("--sysop-socket=")) {
      options.SysopSocketGiven = true;
      options.SysopSocket = a.substr(15);
      if (options.SysopSocket.empty()) {
        error = "bad value in " + a + " (want --sysop-socket=PATH or none)";
        return false;
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

}  // namespace host

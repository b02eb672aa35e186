// Start-up of both programs, the same on every system: the host options are
// taken out of the command line (options.cpp), the drives are mapped,
// the COM ports are plugged into their lines and the sysop's screen is
// started. What differs is each system's (start::, in dosfiles/dosfiles.h):
// platform/posix/start.cpp, platform/win/start.cpp.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"

namespace host {

namespace {

// The exit code of a door whose caller's line is not there (that of a
// missing door information file).
constexpr int kExitNoLine = 10;

const char* NameOf(Program program) {
  return program == Program::Wendset ? "wendset" : "wendle";
}

[[noreturn]] void UsageError(Program program, const std::string& error) {
  std::fprintf(stderr, "%s: %s (try --help)\n", NameOf(program), error.c_str());
  std::exit(1);
}

// What the door's start-up asks later (callerline.cpp).
HostOptions gOptions;

}  // namespace

const HostOptions& GivenHostOptions() {
  return gOptions;
}

int GivenComPort() {
  return gOptions.Coms.empty() ? 0 : gOptions.Coms.front().Com;
}

const std::string& DropFileOption() {
  return gOptions.DropFile;
}

uint16_t NodeOption() {
  return gOptions.Node;
}

void Start(int argc, char** argv, Program which) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::string error;
  if (start::Refused(args, error)) UsageError(which, error);
  HostOptions options;
  if (!ParseHostOptions(args, options, error)) UsageError(which, error);
  if (options.Help || options.Version) {
    if (options.Help)
      WriteHelp(which);
    else
      std::printf("%s %s\n", NameOf(which), WENDLE_VERSION);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
  if (start::Refused(options, error)) UsageError(which, error);
  gOptions = options;
  start::CatchEvents();
  SetPositionalArgs(options.Positional);
  for (const auto& [letter, dir] : options.Drives) MapDrive(letter, dir);
  bool lineOnConsole = false;
  pc::SetCallerCharset(options.CallerCharset);
  if (options.StallSeconds != 0) pc::SetStallSeconds(options.StallSeconds);
  for (const ComOption& com : options.Coms) {
    if (!pc::PlugLine(com.Com, com.Line.c_str(), error)) {
      CloseLines();
      UsageError(which, "--com" + std::to_string(com.Com) + "=" + com.Line + ": " + error);
    }
    // A handle the BBS names that is no line: as when the door information
    // file names one.
    if (pc::LineMissing(com.Com, error)) {
      CloseLines();
      std::fprintf(stderr, "%s: --com%d=%s: %s\n", NameOf(which), com.Com, com.Line.c_str(),
                   error.c_str());
      std::exit(kExitNoLine);
    }
    lineOnConsole = lineOnConsole || start::LineOnConsole(com.Line);
  }
  if (options.ScreenMemoryGiven) console::SetScreenMemory(options.ScreenMemory);
  start::StartConsole(which, options, lineOnConsole);
}

}  // namespace host

// Both programs' --help texts: what every system says alike, with the
// system's own words (start::TheHelpWords) where they differ.
#include <cstdio>

#include "platform/pc/program/program.h"

namespace host {

namespace {

constexpr char kDoorHead[] =
    "Usage: wendle [SETUPFILE] [LOCAL] [ANSI] [host options]\n"
    "\n"
    "A BBS door: shows a caller the mail traffic of InterMail's history files.\n"
    "\n"
    "  SETUPFILE  the setup file written by wendset (default WENDLE.CFG)\n"
    "  LOCAL      a local session; DORINFO1.DEF is not read\n"
    "  ANSI       colours in a local session\n"
    "\n"
    "Host options:\n";
constexpr char kCallerCharset[] =
    "  --caller-charset=CS    the caller's terminal: cp437 (default, byte for byte, as a BBS\n"
    "                         line is), utf8 (a UTF-8 terminal that does not clear on a\n"
    "                         form feed), auto (asks a telnet client its terminal type)\n"
    "  --screen-memory=BYTES  memory for saved screens\n";
constexpr char kDropFile[] =
    "  --dropfile=PATH        the door information file instead of the setup file's:\n"
    "                         DOOR32.SYS, DOOR.SYS or DORINFOx.DEF by its name; a\n"
    "                         directory: the first of door32.sys, door.sys,\n"
    "                         dorinfo*.def in it, in any letter case\n";
constexpr char kStallAndHelp[] =
    "  --stall-seconds=N      a caller who takes no byte for N seconds while output\n"
    "                         waits has hung up (default 120)\n";
constexpr char kHelpAndVersion[] =
    "  -h, --help             this text\n"
    "  --version              the program's name and version\n";
constexpr char kNetworkLines[] =
    "  telnet-listen:HOST:PORT  waits for one telnet caller (telnet HOST PORT)\n"
    "  tcp-listen:HOST:PORT     waits for one raw TCP caller\n"
    "  tcp-connect:HOST:PORT    dials a listener\n";
constexpr char kDoorExitCodes[] =
    "\n"
    "Exit codes:\n"
    "  0   after every session\n"
    "  1   a bad option\n"
    "  10  the setup file or the door information file is missing\n"
    "  20  one of InterMail's files is missing\n"
    "  N   the DOS error number after a failing file operation\n";

constexpr char kSetupHead[] =
    "Usage: wendset [SETUPFILE] [host options]\n"
    "\n"
    "The full-screen editor of the setup file that wendle reads.\n"
    "\n"
    "  SETUPFILE  the setup file (default WENDLE.CFG); a missing one is created\n"
    "\n"
    "Host options:\n";
constexpr char kSetupExitCodes[] =
    "\n"
    "Exit codes:\n"
    "  0   after a normal exit\n"
    "  1   a bad option\n"
    "  10  not enough screen memory\n"
    "  N   the DOS error number after a failing file operation\n";

void Put(const char* text) {
  std::fputs(text, stdout);
}

void PutDrive(const start::HelpWords& words) {
  std::printf("  --drive=X:DIR          DOS drive X: is %s\n", words.Directory);
}

void PutManual(const start::HelpWords& words, const char* program) {
  if (words.ManualPages) std::printf("\nSee %s(1).\n", program);
}

}  // namespace

void WriteHelp(Program program) {
  const start::HelpWords& words = start::TheHelpWords();
  if (program == Program::Wendset) {
    Put(kSetupHead);
    PutDrive(words);
    Put("  --screen-memory=BYTES  memory for saved screens (the pull-down menus and boxes)\n");
    std::printf("  --headless             %s: the screen lives in memory\n", words.NoScreen);
    Put(kHelpAndVersion);
    Put(kSetupExitCodes);
    PutManual(words, "wendset");
    return;
  }
  Put(kDoorHead);
  PutDrive(words);
  std::printf("  --comN=LINE            COM port N (1-4) is plugged into LINE (default %s)\n",
              words.DefaultLine);
  Put(kCallerCharset);
  std::printf("  --headless             %s: the sysop's screen lives in memory\n", words.NoScreen);
  Put(kDropFile);
  Put(words.Node);
  Put(kStallAndHelp);
  Put(kHelpAndVersion);
  Put(words.SysopSide);
  Put("\nLines:\n");
  Put(words.LinesBefore);
  Put(kNetworkLines);
  Put(words.LinesAfter);
  Put("\n");
  Put(words.Launch);
  Put(kDoorExitCodes);
  PutManual(words, "wendle");
}

}  // namespace host

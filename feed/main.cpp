// wendfeed: binkd's session history into InterMail's files, for the door.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "feed/feed.h"
#include "feed/files.h"
#include "feed/state.h"

namespace {

const char kUsage[] =
    "usage: wendfeed [--fdinhist FILE] [--fdouthist FILE] [--binlog FILE]\n"
    "                [--binkd-log FILE...] [--rebuild | --from-now] IMDIR\n";

const char kHelp[] =
    "Turns binkd's session history into InterMail's INBOUND.HIS, OUTBOUND.HIS and\n"
    "LASTCALL.IM in IMDIR, so that the wendle door shows a binkd node's mail calls.\n"
    "\n"
    "  --fdinhist FILE   binkd's FrontDoor-style history of inbound sessions (its\n"
    "                    fdinhist setting)\n"
    "  --fdouthist FILE  the same of outbound sessions (fdouthist)\n"
    "  --binlog FILE     binkd's T-Mail-style binary log (binlog)\n"
    "  --binkd-log FILE...  binkd's text log (log) and its rotated predecessors,\n"
    "                    plain or gzip-compressed, in any order: all the files up\n"
    "                    to the next option or IMDIR, the last word\n"
    "  --rebuild         write INBOUND.HIS and OUTBOUND.HIS anew from the whole of\n"
    "                    binkd's files (what they held goes), and LASTCALL.IM's last\n"
    "                    calls and mail counters with them\n"
    "  --from-now        add none of the sessions that binkd's files hold now, only\n"
    "                    those that come after this run\n"
    "  --help            this text\n"
    "  --version         the program's name and version\n"
    "\n"
    "Give at least one source. Each run adds the sessions that binkd wrote since the\n"
    "last run: one history record per call, the last inbound and outbound call, and\n"
    "today's and yesterday's counters in LASTCALL.IM (calls, bytes, sessions, files),\n"
    "each session counted on the day it started. A new day moves today's counters to\n"
    "yesterday. Human callers and file requests keep what LASTCALL.IM had. Missing\n"
    "files are created. Run it from cron or from binkd's hooks as often as you like:\n"
    "a run with nothing new writes nothing, and a run that is interrupted loses no\n"
    "call and adds none twice.\n"
    "\n"
    "Without --binlog, binkd's FrontDoor-style files cannot tell a failed session:\n"
    "a session with 0 bytes both ways then counts as neither completed nor failed,\n"
    "one with bytes as completed, and files are not counted. With --binlog, the\n"
    "binary log gives completed and failed sessions and the files of each session\n"
    "(also of connections that failed before the other node gave its address).\n"
    "\n"
    "A source that does not exist yet (binkd makes it at its first such session) has\n"
    "no sessions. wendfeed keeps how far it has read each source in IMDIR/wendfeed.state;\n"
    "a source that was cut short or replaced is read again from its beginning. Without\n"
    "that file, while the history files hold calls, a run is refused (it would add\n"
    "every session again) unless --rebuild or --from-now says where to start.\n"
    "\n"
    "The counters count the days of the clock: a session dated after today (a clock\n"
    "that was ahead) goes into the history files but is not counted. In IMDIR,\n"
    "wendfeed writes only regular files and follows no symbolic link; sources must\n"
    "be regular files too (not FIFOs).\n"
    "\n"
    "binkd's text log is there on every node: --binkd-log /var/log/binkd/binkd*\n"
    "reads the current log and the rotated ones, oldest first by their times, and\n"
    "later runs read only what is new, also across a rotation (binkd becomes\n"
    "binkd.1 or binkd.1.gz). A session that has not ended yet is taken in a later\n"
    "run. The year of a line comes from its file's modification time. Given beside\n"
    "the other sources, the log gives only the sessions from before their first one,\n"
    "so each session counts once. On a terminal a line shows how far the first run\n"
    "on years of logs has come. Lines that are not binkd's are skipped and counted.\n"
    "\n"
    "Exit status: 0 when done (also with nothing new), 1 when a file cannot be read or\n"
    "written (InterMail's files are then as they were, unless the message says that\n"
    "the next run finishes the changes or that they hold the sessions of binkd's text\n"
    "log read before the failure: each log file, and each batch of sessions of a\n"
    "long one, is committed on its own), 2 for a wrong command line.\n";

int Usage(const char* complaint) {
  std::fprintf(stderr, "wendfeed: %s\n%s", complaint, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  FeedOptions options;
  const char* roles[kSourceRoles] = {"--fdinhist", "--fdouthist", "--binlog"};
  bool inLogs = false, logOption = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("wendfeed " WENDLE_VERSION "\n", stdout);
      return 0;
    }
    if (arg == "--rebuild" || arg == "--from-now") {
      const FeedStart start = arg == "--rebuild" ? FeedStart::Rebuild : FeedStart::FromNow;
      if (options.Start != FeedStart::Continue && options.Start != start)
        return Usage("give --rebuild or --from-now, not both");
      options.Start = start;
      continue;
    }
    bool taken = false;
    for (int r = 0; r < kSourceRoles; ++r) {
      const std::string name = roles[r];
      std::string value;
      if (arg == name) {
        if (i + 1 >= argc) return Usage((name + " needs a file").c_str());
        value = argv[++i];
      } else if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
      } else {
        continue;
      }
      if (value.empty()) return Usage((name + " needs a file").c_str());
      options.Sources[r] = value;
      taken = true;
    }
    if (taken) {
      inLogs = false;
      continue;
    }
    if (arg == "--binkd-log") {
      inLogs = true;
      logOption = true;
      continue;
    }
    if (arg.rfind("--binkd-log=", 0) == 0) {
      if (arg.size() == 12) return Usage("--binkd-log needs a file");
      options.Logs.push_back(arg.substr(12));
      inLogs = true;
      logOption = true;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') return Usage(("unknown option " + arg).c_str());
    if (inLogs) {
      options.Logs.push_back(arg);
      continue;
    }
    if (!options.ImDir.empty()) return Usage("give one InterMail directory");
    options.ImDir = arg;
  }
  // The last word of "--binkd-log FILE... IMDIR" is the directory.
  if (options.ImDir.empty() && inLogs && !options.Logs.empty()) {
    options.ImDir = options.Logs.back();
    options.Logs.pop_back();
  }
  if (options.ImDir.empty()) return Usage("give InterMail's directory");
  if (logOption && options.Logs.empty()) return Usage("--binkd-log needs a file");
  if (options.Sources[kFdInHist].empty() && options.Sources[kFdOutHist].empty() &&
      options.Sources[kBinLog].empty() && options.Logs.empty())
    return Usage("give at least one of --fdinhist, --fdouthist, --binlog and --binkd-log");
  // The progress line is for a sysop at a terminal; cron and systemd get none.
  options.ShowProgress = isatty(STDERR_FILENO) == 1;
  options.Now = feedfiles::LocalNow();
  const FeedOutcome outcome = RunFeed(options);
  if (!outcome.Notes.empty()) {
    size_t at = 0;
    while (at < outcome.Notes.size()) {
      const size_t end = outcome.Notes.find('\n', at);
      std::fprintf(stderr, "wendfeed: %s\n", outcome.Notes.substr(at, end - at).c_str());
      at = end == std::string::npos ? outcome.Notes.size() : end + 1;
    }
  }
  if (!outcome.Ok) {
    std::fprintf(stderr, "wendfeed: %s\n", outcome.Error.c_str());
    return 1;
  }
  return 0;
}

// The start-up scan of the history files (BuildDayIndex) on the Linux
// platform's test machine: the real DOS file layer on real files, a caller
// on COM1 whose bytes are counted, a virtual clock. Prints one line:
//
//   mode=<ansi|plain> seconds=<wall time of the scan> sent=<bytes> maxrss_kb=<peak> ...
//
// With --raw it reads the same two files instead with plain read() calls of
// 6,528 bytes (the 64-record request of one block, as the platform's DosRead
// passes it on) and nothing else, the floor for a scan in such requests:
//
//   mode=raw seconds=<wall time of the reads> bytes=<read>
//
// Usage: scan DIR [--plain | --raw] [--repeat N]   (DIR holds C/IM/*.HIS as mkdemo.py writes them)
// The best of N runs is reported.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/utils.h"
#include "door/reports/dayindex.h"
#include "door/session.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "doorio/serial.h"
#include "platform/crt.h"
#include "tests/support/testmachine.h"

namespace {

bool gAnsi = true;

void Prepare(const std::string& dir) {
  testmachine::Reset();
  testmachine::MapDrive('C', dir + "/C");
  IntermailPath = "C:\\IM";
  SetUnscrambleKey(Text(kDoorKey));
  InitCaseTable();
  ResetPortState();
  TheSession = Session{};
  TheSession.TimeAllowed = 3600;
  TheSession.SessionStart = SecondsSinceMidnight();
  TheOutput = OutputState{};
  TheOutput.LocalOnly = false;
  TheOutput.AnsiMode = gAnsi;
  CurrentAttr = 7;
  testmachine::ConnectLine(1);
  if (!OpenPort(1, 0)) {
    std::fprintf(stderr, "scan: the test machine's COM1 did not open\n");
    std::exit(1);
  }
  testmachine::LineTake(1);
  // The key for the pause prompt at the end of the scan.
  testmachine::Wait(1000);
  testmachine::Type(" ");
}

// The two files read in requests of one block each, nothing done with the bytes.
size_t RawRead(const std::string& dir) {
  static char block[64 * 102];
  size_t total = 0;
  for (const char* name : {"/C/IM/INBOUND.HIS", "/C/IM/OUTBOUND.HIS"}) {
    const int fd = open((dir + name).c_str(), O_RDONLY);
    if (fd < 0) {
      std::perror(name);
      std::exit(1);
    }
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) total += static_cast<size_t>(n);
    close(fd);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan DIR [--plain | --raw] [--repeat N]\n");
    return 2;
  }
  const std::string dir = argv[1];
  int repeat = 1;
  bool raw = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0) gAnsi = false;
    if (std::strcmp(argv[i], "--raw") == 0) raw = true;
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::atoi(argv[++i]);
  }

  if (raw) {
    double best = 1e30;
    size_t bytes = 0;
    for (int r = 0; r < repeat; ++r) {
      const auto start = std::chrono::steady_clock::now();
      bytes = RawRead(dir);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds < best) best = seconds;
    }
    std::printf("mode=raw seconds=%.6f bytes=%zu\n", best, bytes);
    return 0;
  }

  double best = 1e30;
  size_t sent = 0;
  for (int r = 0; r < repeat; ++r) {
    Prepare(dir);
    const auto start = std::chrono::steady_clock::now();
    const int code = testmachine::Run([] {
      CrtGotoXY(1, 8);
      BuildDayIndex();
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != testmachine::kReturned) {
      std::fprintf(stderr, "scan: the scan ended with %d: %s\n", code,
                   testmachine::ErrorOutput().c_str());
      return 1;
    }
    ClosePort();
    // What the caller got from the scan: everything before the line ends
    // that lead to the pause prompt (label, spinner or bar, final erase).
    const std::string bytes = testmachine::LineTake(1);
    const size_t end = bytes.find("\r\n");
    sent = end == std::string::npos ? bytes.size() : end;
    if (seconds < best) best = seconds;
  }

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("mode=%s seconds=%.6f sent=%zu maxrss_kb=%ld inbound_today=%ld outbound_today=%ld\n",
              gAnsi ? "ansi" : "plain", best, sent, usage.ru_maxrss,
              static_cast<long>(TheDayIndex.InboundToday),
              static_cast<long>(TheDayIndex.OutboundToday));
  return 0;
}

// binkd's plain-text log, as wendfeed reads it: the sessions rebuilt from
// their lines.
//
// A line is a mark ('!' '?' '+' '-' for levels 0-3, a blank above), the day
// of the month (two digits), the English month's three letters, HH:MM:SS,
// the process id (a thread id on Windows) in brackets and the message; no
// year. A session is the lines of one id from "incoming session with" or
// "outgoing session with" to "done (...)"; the sessions of several processes
// interleave. The year of a line comes from its file's modification time:
// the last line is of that year (of the year before when its month is later
// than the time's), and walking back through the file a December line
// before a January one belongs to the year before.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/binkd/binkd.h"
#include "formats/historycodec.h"

// One session as the log tells it. The texts are cut as binkd cuts them in
// its FrontDoor-style history (31 and 39 characters).
struct LogSession {
  CallDirection Direction = Inbound;
  // binkd knew the other node's address (it writes the session into its
  // FrontDoor-style history then): the address is that of the history.
  bool HasAddress = false;
  uint16_t Zone = 0, Net = 0, Node = 0, Point = 0;
  std::string Name, Location;
  uint32_t Start = 0, End = 0;  // local time, seconds since 1970
  uint64_t BytesReceived = 0, BytesSent = 0;
  uint32_t FilesReceived = 0, FilesSent = 0;
  bool Failed = false;
  // Where its "done" line is: the index of the file among those read and
  // the offset of the line's start.
  size_t DoneFile = 0;
  uint64_t DoneAt = 0;
  // What this run takes from it (set by the run, beside the other sources):
  // its call (a history record, the last call, the calls and bytes of the
  // day) and its outcome (completed or failed, the files).
  bool TakeCall = true, TakeOutcome = true;
};

// The FrontDoor-style record that binkd writes for such a session.
FdHistRecord FdHistFromLog(const LogSession& s);

// The sessions of a stream of log files, fed line by line (without the line
// end), file after file.
class BinkdLogParser {
 public:
  // A file begins; the sessions whose "done" line lies before takenBefore
  // in it were taken by an earlier run and are left out.
  void BeginFile(uint64_t takenBefore = 0);
  void Line(const char* text, size_t length, uint64_t offset);
  // A line too long to be binkd's or an unfinished one that will never
  // end: skipped.
  void SkipLine() { ++Skipped; }
  // The year of the file's last line from the file's modification time, in
  // local time.
  void EndFile(int mtimeYear, int mtimeMonth);
  // After the last file: the sessions with their times, in the order of
  // their "done" lines, and the first line of each session still open
  // (without "done" yet) that may still end.
  void Finish();
  // After a file: the same, the sessions moved to out.
  void Flush(std::vector<LogSession>& out);

  // A long file gives its sessions in batches, before its end. Their years
  // need the file's last line, so the rest of the file is looked through
  // first: BeginScan, ScanLine for each line after the batch (only its
  // month is read), EndScan with the file's modification time; then the
  // lines go on from the batch's end. TakeBatch moves the sessions so far
  // to out, with their times, and notes the first line of the earliest
  // session still open (any open one: only the file's end gives up on a
  // session).
  void BeginScan();
  void ScanLine(const char* text, size_t length);
  void EndScan(int mtimeYear, int mtimeMonth);
  bool YearsKnown() const { return yearsFixed_; }
  void TakeBatch(std::vector<LogSession>& out);

  std::vector<LogSession> Sessions;
  // The earliest first line of an open session: the next run reads again
  // from there.
  bool HaveOpen = false;
  size_t OpenFile = 0;
  uint64_t OpenAt = 0;
  uint64_t Lines = 0, Skipped = 0;
  size_t Abandoned = 0;  // sessions that never ended (binkd was stopped or died)

 private:
  // A line's time before its year is known: the file, the number of new
  // years (December -> January) seen in it so far, and the fields.
  struct Stamp {
    uint32_t File = 0, Wraps = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  };
  struct Open {
    LogSession Session;
    Stamp Start, Last;
    uint64_t FirstAt = 0;
    bool HaveAccepted = false, HaveBusy = false;
    uint16_t Busy[4] = {};
  };
  struct Done {
    Stamp Start, End;
  };
  struct FileYears {
    int LastYear = 0;
    uint32_t Wraps = 0;
  };
  // The head of a line: its time and id, and where its message begins;
  // false for a line that is not binkd's.
  static bool Head(const char* t, size_t n, Stamp& s, uint32_t& id, size_t& message);
  void CountYears(const Stamp& s);
  uint32_t Resolve(const Stamp& s) const;
  void Resolved();
  void NoteOpen();
  void Settle();
  void Abandon(std::unordered_map<uint32_t, Open>::iterator it);

  std::unordered_map<uint32_t, Open> open_;
  std::vector<Done> stamps_;  // one per session
  std::vector<FileYears> files_;
  uint32_t file_ = 0, wraps_ = 0;
  int lastMonth_ = 0;
  bool inFile_ = false;
  uint64_t takenBefore_ = 0;
  // The current file's years are known (looked through to its end).
  bool yearsFixed_ = false;
  uint32_t scanWraps_ = 0;
  int scanLastMonth_ = 0;
  Stamp lastStamp_;
};

// The set of binkd's logs that a run reads, as wendfeed finds them: rotated
// and renamed by logrotate, plain or gzip-compressed, each told by its head
// under any name; their lines through binkd's log parser
// (formats/binkd/binkdlog.h), each file with the year of its modification
// time, a long one in batches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "feed/state.h"
#include "formats/binkd/binkdlog.h"

namespace feedfiles {
class File;
}

struct LogProgress {
  bool Show = false;  // a line on standard error, rewritten in place
  int64_t Now = 0;    // the run's clock, seconds: how long a log has been missing
};

// How long the runs wait for a log that holds a session still open and is
// missing from their lists (a list made while logrotate renamed it is put
// right by the next runs within seconds); then those sessions are given up.
inline constexpr int64_t kMissingLogPatienceSeconds = 10 * 60;

// The most sessions a read holds at once: a log with more gives them in
// batches of this many.
inline constexpr size_t kLogBatchSessions = 10000;

// What a read of the logs gives: the new sessions, the marks for the state,
// the lines skipped and notes for the sysop.
struct LogReadResult {
  std::vector<LogSession> Sessions;  // new sessions only
  LogMarks Next;
  uint64_t Skipped = 0;
  std::string Notes;
};

// Reads the new sessions of the logs (plain or gzip-compressed, given in
// any order: they are read oldest first by their modification times), one
// log file at a time and, in a long one, batchSessions sessions at a time,
// so that a run over years of logs, rotated or not, holds at most one
// batch at once. After each part, the marks are those of a run that would
// end there: a log read to a batch's end is marked as read to there, and
// as not read to its end (its size is not noted).
class BinkdLogReader {
 public:
  BinkdLogReader();
  ~BinkdLogReader();
  BinkdLogReader(const BinkdLogReader&) = delete;
  BinkdLogReader& operator=(const BinkdLogReader&) = delete;

  bool Begin(const std::vector<std::string>& paths, const LogMarks& old,
             const LogProgress& progress, std::string& error,
             size_t batchSessions = kLogBatchSessions);
  bool Done() const { return next_ >= logs_.size(); }
  // The next part: the new sessions of the rest of a log file (those that
  // ended in it) or of its next batch, the marks as far as read, and the
  // notes (the first time: those of Begin too).
  bool ReadNext(LogReadResult& out, std::string& error);

  // A log as it was identified: its descriptor, kept open, so that what
  // is read is that log whatever logrotate renames meanwhile; its size and
  // then its modification time, taken in that order (the lines up to that
  // size are all of that time's year or before); its head.
  struct Given {
    std::string Path;
    std::unique_ptr<feedfiles::File> Handle;
    bool Compressed = false;
    int64_t MtimeSec = 0, MtimeNsec = 0;
    uint64_t Size = 0, Uncompressed = 0;
    uint32_t HeadLength = 0, HeadCrc = 0;
    std::vector<uint8_t> Head;
    int Known = -1;  // the old mark that is this file
  };
  // The logs that could not be read to their end (a damaged or cut gzip
  // file), for the sysop; what could be read of them is read.
  const std::string& Damage() const { return damage_; }

 private:
  struct Stream;  // the log file being read
  LogMarks MarksNow() const;
  bool OpenNext(std::string& error);
  void Pump(bool scan, bool& full);
  void ShowProgress();

  void Identify(std::vector<Given>& logs, const LogMarks& old);
  std::vector<Given> logs_;
  LogMarks old_;
  // The marks of logs known before and not given this run (a name that
  // logrotate was renaming when the shell listed the logs, or a log the
  // sysop left out): kept, so that such a log is not new when it is given
  // again.
  std::vector<LogFileMark> kept_;
  // The last run's open session is in a log not given (an index in kept_,
  // or -1); hold_: nothing is read this run for it; missedAt_: since when
  // that log has been missing.
  int resumeKept_ = -1;
  bool hold_ = false;
  int64_t missedAt_ = 0;
  std::string damage_;
  bool damaged_ = false;  // the log being read ended in damage
  std::vector<LogFileMark> marks_;
  size_t next_ = 0;
  uint64_t startAt_ = 0;
  bool changed_ = false;
  BinkdLogParser parser_;
  std::vector<size_t> parserFile_;  // the parser's file index -> index in logs_
  std::vector<uint8_t> buf_;
  std::string notes_;
  bool show_ = false;
  uint64_t total_ = 0, before_ = 0;
  int64_t shownAt_ = 0;
  size_t sessionsShown_ = 0;
  size_t batch_ = kLogBatchSessions;
  uint64_t skippedInParts_ = 0;  // the lines skipped in the parts given so far
  // The log being read, kept open between the batches of a long one: its
  // bytes in buf_ from at_ to have_ (buf_[0] is at lineAt_ in the log),
  // where reading began (from_), how much of it the look ahead for the
  // years saw (limit_; the second pass reads no further, though binkd may
  // have written more since) and the lines skipped in it before.
  std::unique_ptr<Stream> stream_;
  uint64_t from_ = 0, lineAt_ = 0, limit_ = 0, skippedBefore_ = 0;
  size_t at_ = 0, have_ = 0;
  bool skipping_ = false;  // inside an overlong line
  bool limited_ = false;
};

// All of the logs at once.
bool ReadBinkdLogs(const std::vector<std::string>& paths, const LogMarks& old,
                   const LogProgress& progress, LogReadResult& out, std::string& error);

struct gzFile_s;
// Goes to byte `to` of a log's contents (inflated, for a compressed log).
// zlib's places are its z_off_t, 32 bits in mingw-w64's zlib (its gzseek64
// too); one beyond `reach`, what z_off_t holds, is gone to by reading.
// False when the log is shorter or cannot be read.
bool SeekLog(gzFile_s* gz, uint64_t to, uint64_t reach);
bool SeekLog(gzFile_s* gz, uint64_t to);

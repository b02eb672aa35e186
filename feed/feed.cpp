#include "feed/feed.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "feed/convert.h"
#include "feed/files.h"
#include "feed/journal.h"
#include "feed/logset.h"
#include "feed/state.h"
#include "formats/binkd/binkd.h"
#include "formats/historycodec.h"

namespace {

namespace ff = feedfiles;
using Bytes = std::vector<uint8_t>;
using ff::Reason;

// --- reading -----------------------------------------------------------------------------

uint32_t RecordCrc(const Bytes& record) {
  return Crc32(0, record.data(), static_cast<uint16_t>(record.size()));
}

bool DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  ff::Look look;
  return ff::LookThrough(dir, look) == 0 && look.What == ff::Kind::Directory;
}

// The whole records of a source after its mark, and the new mark. A source
// that binkd has not made yet (its directory exists) has no sessions; one
// that no longer continues what the mark saw (shorter, or other records
// where the mark's were) is read from its beginning. Anything but a regular
// file is refused without waiting for it (a FIFO with no writer).
bool ReadSource(SourceRole role, const std::string& path, uint16_t size, const SourceMark& old,
                Bytes& records, SourceMark& mark, std::string& note, std::string& error) {
  const std::string what = std::string(RoleName(role)) + " " + path;
  mark = SourceMark{};
  mark.Known = true;
  mark.Path = path;
  records.clear();
  ff::File file;
  uint64_t fileSize = 0;
  int e = ff::OpenToRead(path, true, file, fileSize);
  if (e != 0) {
    if (e == ENOENT && DirectoryOf(path)) return true;
    error = "cannot read " + what + ": " + Reason(e);
    return false;
  }
  uint64_t from = 0;
  Bytes head, tail;
  if (old.Known && old.Offset >= size && old.Offset <= fileSize) {
    if (ff::ReadAt(file, 0, size, head) == 0 &&
        ff::ReadAt(file, old.Offset - size, size, tail) == 0 && RecordCrc(head) == old.HeadCrc &&
        RecordCrc(tail) == old.TailCrc)
      from = old.Offset;
  }
  if (old.Known && old.Offset > 0 && from == 0)
    note += what + " was cut short or replaced: it is read again from its beginning\n";
  const uint64_t whole = (fileSize - from) / size * size;
  if ((e = ff::ReadAt(file, from, static_cast<size_t>(whole), records)) != 0) {
    error = "cannot read " + what + ": " + Reason(e);
    return false;
  }
  mark.Offset = from + whole;
  mark.Size = fileSize;
  if (mark.Offset >= size) {
    if (from == 0 && whole > 0) head.assign(records.begin(), records.begin() + size);
    mark.HeadCrc = RecordCrc(head);
    if (whole > 0) tail.assign(records.end() - size, records.end());
    mark.TailCrc = RecordCrc(tail);
  }
  return true;
}

// A name in InterMail's directory that wendfeed writes must hold a regular
// file or nothing: a link is never followed there (a user who shares the
// directory could point it at any file), and a FIFO or device is never opened.
bool OwnName(const std::string& path, std::string& error) {
  ff::Look look;
  const int e = ff::LookAt(path, look);
  if (e != 0) {
    error = "cannot read " + path + ": " + Reason(e);
    return false;
  }
  if (look.What == ff::Kind::Link) {
    error =
        path + " is a symbolic link: wendfeed writes only regular files in InterMail's directory";
    return false;
  }
  if (look.What != ff::Kind::Missing && look.What != ff::Kind::Regular) {
    error = path + " is not a regular file";
    return false;
  }
  return true;
}

// Temporary files of runs that died are removed; the lock keeps out every
// run that could still be writing one.
void RemoveStaleTemps(const std::string& dir) {
  std::vector<std::string> names;
  if (ff::ListDir(dir, names) != 0) return;
  for (const std::string& name : names) {
    if (!ff::IsTempName(name)) continue;
    ff::Look look;
    const std::string path = Join(dir, name);
    if (ff::LookAt(path, look) == 0 && look.What != ff::Kind::Directory &&
        look.What != ff::Kind::Missing)
      (void)ff::Remove(path);
  }
}

// A history file's size, cut to whole records; 0 when it is missing.
// calls: whether it holds a call (a record other than an empty first one).
bool HistoryBase(const std::string& path, uint64_t& base, bool& exists, bool& calls,
                 std::string& error) {
  ff::Look look;
  int e = ff::LookAt(path, look);
  if (e != 0) {
    error = "cannot read " + path + ": " + Reason(e);
    return false;
  }
  exists = look.What != ff::Kind::Missing;
  base = 0;
  calls = false;
  if (!exists) return true;
  if ((e = ff::MayWrite(path)) != 0) {
    error = "cannot write " + path + ": " + Reason(e);
    return false;
  }
  base = look.Size / kHistoryRecordSize * kHistoryRecordSize;
  calls = base > kHistoryRecordSize;
  if (base == kHistoryRecordSize) {
    ff::File file;
    uint64_t size = 0;
    Bytes first;
    if ((e = ff::OpenToRead(path, false, file, size)) != 0 ||
        (e = ff::ReadAt(file, 0, kHistoryRecordSize, first)) != 0) {
      error = "cannot read " + path + ": " + Reason(e);
      return false;
    }
    calls = std::any_of(first.begin(), first.end(), [](uint8_t b) { return b != 0; });
  }
  return true;
}

// The records to append to a history file. The door's day index begins at
// a file's second record, so the first call in a new file would drop out of
// its day's list as soon as a second call followed: a new file begins with
// an empty record (all zero, a day 0 that no list shows).
Bytes Encode(const std::vector<HistoryRecord>& records, bool newFile) {
  const size_t first = newFile ? 1 : 0;
  Bytes b((first + records.size()) * kHistoryRecordSize, 0);
  for (size_t i = 0; i < records.size(); ++i)
    EncodeHistoryRecord(records[i], b.data() + (first + i) * kHistoryRecordSize);
  return b;
}

// The start of the first session each source has given, kept in the state.
void NoteFirstSessions(const FeedBatch& batch, FeedState& next) {
  auto note = [&next](SourceRole role, uint32_t start) {
    if (!next.HaveFirstSession[role] || start < next.FirstSession[role]) {
      next.HaveFirstSession[role] = true;
      next.FirstSession[role] = start;
    }
  };
  for (const FdHistRecord& r : batch.Inbound) note(kFdInHist, r.TimeStart);
  for (const FdHistRecord& r : batch.Outbound) note(kFdOutHist, r.TimeStart);
  for (const BinLogRecord& r : batch.BinLog) note(kBinLog, r.STime);
}

// A session that binkd also wrote into a file given beside the text log
// counts once: from a source's first session on, its sessions come from it.
// The FrontDoor-style file of a session's direction gives its call, or the
// binary log when that file is not given; the binary log gives outcomes and
// files, or the FrontDoor-style file's guess when it is not given.
void ShareWithOtherSources(FeedBatch& batch, const FeedState& next) {
  auto names = [&next](SourceRole role, uint32_t start) {
    return next.HaveFirstSession[role] && start >= next.FirstSession[role];
  };
  for (LogSession& s : batch.Log) {
    const bool fdGiven = s.Direction == Inbound ? batch.HaveInbound : batch.HaveOutbound;
    const SourceRole fd = s.Direction == Inbound ? kFdInHist : kFdOutHist;
    const bool callElsewhere =
        s.HasAddress &&
        (fdGiven ? names(fd, s.Start) : batch.HaveBinLog && !s.Failed && names(kBinLog, s.Start));
    const bool outcomeElsewhere =
        batch.HaveBinLog ? names(kBinLog, s.Start) : callElsewhere && fdGiven;
    s.TakeCall = !callElsewhere;
    s.TakeOutcome = !outcomeElsewhere;
  }
}

// A local time as "YYYY-MM-DD HH:MM".
std::string TimeText(uint32_t localSeconds) {
  const time_t t = static_cast<time_t>(localSeconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return text;
}

// --- the run, phase by phase ------------------------------------------------------------

// What a run carries from one phase to the next.
struct Run {
  Run(const FeedOptions& options, FeedOutcome& out)
      : Options(options),
        Out(out),
        Dir(options.ImDir),
        Steps{options.CrashAtStep, options.FailAtStep, options.FailAfterStep} {}

  const FeedOptions& Options;
  FeedOutcome& Out;
  std::string Dir, InboundPath, OutboundPath, LastCallPath, StatePath, JournalPath;
  ff::File Lock;  // held to the run's end
  WriteSteps Steps;
  // The state as the run found it and as it leaves it.
  FeedState State, Next;
  std::string OldStateText;
  bool StateExists = false, HaveMarks = false;
  // InterMail's files as the run found them; the journal of the part at hand.
  Journal J;
  bool Existed[2] = {false, false}, Calls[2] = {false, false};
  Bytes LastCall;
  bool LastCallExists = false;
  // The sessions of the part at hand; what the parts counted.
  FeedBatch Batch;
  int64_t Today = 0, CountersDay = 0;
  size_t Future = 0, LogPassedOver = 0;
  uint32_t FirstFuture = 0;
  std::string Damage;

  bool Rebuild() const { return Options.Start == FeedStart::Rebuild; }
  bool FromNow() const { return Options.Start == FeedStart::FromNow; }
  bool Fail(const std::string& error) {
    Out.Error = error;
    return false;
  }
};

// InterMail's directory locked against other runs; the names of the files.
bool LockDirectory(Run& run) {
  const std::string& dir = run.Dir;
  ff::Look dirLook;
  int e = ff::LookThrough(dir, dirLook);
  if (e == 0 && dirLook.What != ff::Kind::Directory)
    e = dirLook.What == ff::Kind::Missing ? ENOENT : ENOTDIR;
  if (e != 0) return run.Fail("InterMail directory " + dir + ": " + Reason(e));
  e = ff::LockDir(dir, run.Options.LockWaitSeconds, run.Lock);
  if (e == EWOULDBLOCK)
    return run.Fail("another wendfeed run holds the lock on " + dir + "; gave up after " +
                    std::to_string(run.Options.LockWaitSeconds) + " s");
  if (e != 0) return run.Fail("cannot lock " + dir + ": " + Reason(e));
  RemoveStaleTemps(dir);
  run.InboundPath = FindName(dir, kInboundName);
  run.OutboundPath = FindName(dir, kOutboundName);
  run.LastCallPath = FindName(dir, kLastCallName);
  run.StatePath = Join(dir, kStateName);
  run.JournalPath = Join(dir, kJournalName);
  for (const std::string* path :
       {&run.InboundPath, &run.OutboundPath, &run.LastCallPath, &run.StatePath, &run.JournalPath})
    if (!OwnName(*path, run.Out.Error)) return false;
  return true;
}

// A run that died after its commit is finished first.
// Only a journal that no one else can have written is carried out: in a
// directory shared with a group or with everyone, another user could
// plant one that replaces InterMail's files.
bool FinishLastRun(Run& run) {
  Bytes journalBytes;
  bool journalTrusted = false;
  const int e = ff::ReadWhole(run.JournalPath, journalBytes, journalTrusted);
  if (e == ENOENT) return true;
  if (e != 0) return run.Fail("cannot read " + run.JournalPath + ": " + Reason(e));
  if (!journalTrusted)
    return run.Fail(run.JournalPath +
                    " belongs to another user or may be written by others, so it is not carried "
                    "out; InterMail's files are as before it: see who made it, and remove it");
  Journal j;
  if (!ParseJournal(journalBytes, j))
    return run.Fail(run.JournalPath + " is damaged; InterMail's files are as before it: remove it");
  if (!FinishJournal(run.Dir, j, run.Steps, run.Out.Error)) {
    run.Out.Error += "; " + run.JournalPath + " stays, and the next run finishes its changes";
    return false;
  }
  return true;
}

// An empty state file is taken as none; one without a mark of any source
// has not seen what the history files hold either.
bool ReadState(Run& run) {
  Bytes stateBytes;
  const int e = ff::ReadWhole(run.StatePath, stateBytes);
  if (e != 0 && e != ENOENT) return run.Fail("cannot read " + run.StatePath + ": " + Reason(e));
  run.StateExists = e == 0;
  run.OldStateText.assign(stateBytes.begin(), stateBytes.end());
  if (!run.OldStateText.empty() && !ParseState(run.OldStateText, run.State, run.Out.Error))
    return run.Fail(run.StatePath + ": " + run.Out.Error);
  run.HaveMarks = !run.State.Logs.Files.empty();
  for (const SourceMark& m : run.State.Marks) run.HaveMarks = run.HaveMarks || m.Known;
  run.Next = run.State;
  return true;
}

// The history files' sizes and LASTCALL.IM, each of them writable; a run
// without a state refused where the history files hold calls already.
bool ReadIntermailFiles(Run& run) {
  if (!HistoryBase(run.InboundPath, run.J.InboundBase, run.Existed[0], run.Calls[0],
                   run.Out.Error) ||
      !HistoryBase(run.OutboundPath, run.J.OutboundBase, run.Existed[1], run.Calls[1],
                   run.Out.Error))
    return false;
  int e = ff::ReadWhole(run.LastCallPath, run.LastCall);
  if (e != 0 && e != ENOENT) return run.Fail("cannot read " + run.LastCallPath + ": " + Reason(e));
  const bool lastCallFile = e == 0;
  run.LastCallExists = lastCallFile && !run.LastCall.empty();
  if (run.LastCallExists && run.LastCall.size() < kLastCallRecordSize)
    return run.Fail(run.LastCallPath + " is shorter than InterMail's 224 bytes");
  // LASTCALL.IM is replaced by a rename, which the directory allows; it is
  // refused where the file itself may not be written, as the history files are.
  if (lastCallFile && (e = ff::MayWrite(run.LastCallPath)) != 0)
    return run.Fail("cannot write " + run.LastCallPath + ": " + Reason(e));
  if ((e = ff::MayWrite(run.Dir)) != 0)
    return run.Fail("cannot write in " + run.Dir + ": " + Reason(e));
  if (!run.HaveMarks && run.Options.Start == FeedStart::Continue && (run.Calls[0] || run.Calls[1]))
    return run.Fail(run.StatePath +
                    (!run.StateExists           ? " is missing"
                     : run.OldStateText.empty() ? " is empty"
                                                : " marks no source") +
                    ", but the history files hold calls: binkd's sessions would all be added "
                    "again. Give --from-now to add only the sessions to come, or --rebuild to "
                    "write the history files anew from binkd's files");
  return true;
}

// The new records of binkd's FrontDoor-style histories and binary log.
bool ReadSources(Run& run) {
  FeedBatch& batch = run.Batch;
  size_t passedOver[2] = {0, 0};  // sessions of the FrontDoor-style files, of the binary log
  const uint16_t sizes[kSourceRoles] = {kFdHistRecordSize, kFdHistRecordSize, kBinLogRecordSize};
  for (int r = 0; r < kSourceRoles; ++r) {
    const std::string& path = run.Options.Sources[r];
    if (path.empty()) continue;
    const SourceRole role = static_cast<SourceRole>(r);
    Bytes records;
    const SourceMark old = run.Rebuild() ? SourceMark{} : run.State.Marks[r];
    if (!ReadSource(role, path, sizes[r], old, records, run.Next.Marks[r], run.Out.Notes,
                    run.Out.Error))
      return false;
    if (run.FromNow()) {
      passedOver[role == kBinLog ? 1 : 0] += records.size() / sizes[r];
      continue;
    }
    for (size_t at = 0; at < records.size(); at += sizes[r]) {
      if (role == kBinLog)
        batch.BinLog.push_back(DecodeBinLogRecord(records.data() + at));
      else
        (role == kFdInHist ? batch.Inbound : batch.Outbound)
            .push_back(DecodeFdHistRecord(records.data() + at));
    }
  }
  batch.HaveInbound = !run.Options.Sources[kFdInHist].empty();
  batch.HaveOutbound = !run.Options.Sources[kFdOutHist].empty();
  batch.HaveBinLog = !run.Options.Sources[kBinLog].empty();
  const size_t skipped = batch.HaveInbound || batch.HaveOutbound ? passedOver[0] : passedOver[1];
  if (run.FromNow() && skipped > 0)
    run.Out.Notes += "started from now: " + std::to_string(skipped) +
                     " sessions already in binkd's files are not added\n";
  if (run.Rebuild())
    for (int r = 0; r < kSourceRoles; ++r) run.Next.HaveFirstSession[r] = false;
  NoteFirstSessions(batch, run.Next);
  return true;
}

// The day of LASTCALL.IM's Today block: as the state says; for a file this
// tool has not written yet, the day of its last call; else today. Never
// after today: that was a clock that was ahead. A rebuild starts the mail
// figures and the history files anew.
void DateTheCounters(Run& run) {
  run.Today = LocalDay(run.Options.Now);
  run.CountersDay = run.Today;
  if (run.State.HaveCountersDay) {
    run.CountersDay = run.State.CountersDay;
    if (run.CountersDay > run.Today)
      run.Out.Notes += run.StatePath +
                       " dates the counters after today (the clock was ahead): they count today "
                       "from now on\n";
  } else if (run.LastCallExists) {
    const LastCallRecord r = DecodeLastCallRecord(run.LastCall.data());
    const uint32_t last = std::max(static_cast<uint32_t>(r.LastInbound.Time),
                                   static_cast<uint32_t>(r.LastOutbound.Time));
    if (last != 0) run.CountersDay = std::min(LocalDay(last), run.Today);
  }
  if (run.Rebuild()) {
    ClearMailFigures(run.LastCall, run.CountersDay, run.Today);
    run.J.InboundBase = run.J.OutboundBase = 0;
  }
}

// Where InterMail's files stood before the part at hand.
struct Part {
  bool First = true;
  Bytes LastCallBefore;
  std::string StateBefore;
  bool StateWas = false, LastCallWas = false;
};

// The next part of binkd's text log into the batch.
bool TakeLogPart(Run& run, BinkdLogReader& logs, const Part& part) {
  LogReadResult read;
  if (!logs.ReadNext(read, run.Out.Error)) {
    if (!part.First)
      run.Out.Error +=
          "; InterMail's files hold the sessions of binkd's log read before, and "
          "the next run goes on from there";
    return false;
  }
  run.Out.Notes += read.Notes;
  run.Next.Logs = read.Next;
  if (run.FromNow()) {
    run.LogPassedOver += read.Sessions.size();
    read.Sessions.clear();
  }
  run.Batch.Log = std::move(read.Sessions);
  ShareWithOtherSources(run.Batch, run.Next);
  return true;
}

// The batch converted into InterMail's records and committed, when it
// changes anything.
bool ConvertAndCommitPart(Run& run, const Part& part) {
  Journal& j = run.J;
  const FeedAppend append = Convert(run.Batch, run.LastCall, run.CountersDay, run.Today);
  run.Next.HaveCountersDay = true;
  run.Next.CountersDay = run.CountersDay;
  if (append.Future > 0 && (run.Future == 0 || append.FirstFuture < run.FirstFuture))
    run.FirstFuture = append.FirstFuture;
  run.Future += append.Future;

  j.Inbound = Encode(append.Inbound, j.InboundBase == 0);
  j.Outbound = Encode(append.Outbound, j.OutboundBase == 0);
  j.LastCall = run.LastCall;
  j.State = FormatState(run.Next);
  const bool changed = !j.Inbound.empty() || !j.Outbound.empty() || !run.Existed[0] ||
                       !run.Existed[1] || !part.LastCallWas ||
                       run.LastCall != part.LastCallBefore || !part.StateWas ||
                       j.State != part.StateBefore;
  if (changed) {
    Left left = Left::AsTheyWere;
    if (!Commit(run.Dir, j, run.Rebuild() && part.First, run.Existed, run.Steps, left,
                run.Out.Error)) {
      run.Out.Error +=
          left == Left::AsTheyWere
              ? (part.First ? "; InterMail's files are as they were"
                            : "; InterMail's files hold the sessions of binkd's log read "
                              "before this part, and the next run goes on from there")
              : "; " + run.JournalPath + " stays, and the next run finishes this run's changes";
      return false;
    }
  }
  run.Out.Wrote = run.Out.Wrote || changed;
  run.Out.InboundAdded += append.Inbound.size();
  run.Out.OutboundAdded += append.Outbound.size();
  return true;
}

// The next part goes on from what this one left.
void GoOnFrom(Run& run, Part& part) {
  part.First = false;
  run.J.InboundBase += run.J.Inbound.size();
  run.J.OutboundBase += run.J.Outbound.size();
  run.Existed[0] = run.Existed[1] = part.LastCallWas = part.StateWas = true;
  part.LastCallBefore = run.LastCall;
  part.StateBefore = run.J.State;
  run.Batch.Inbound.clear();
  run.Batch.Outbound.clear();
  run.Batch.BinLog.clear();
}

// binkd's text log goes in parts, one per log file and one per batch of a
// long one, each committed as a run of its own would be, so that years of
// logs are not all held at once; the other sources go with the first part.
bool ConvertAndCommit(Run& run) {
  Part part;
  part.LastCallBefore = run.LastCall;  // before a rebuild clears its figures
  part.StateBefore = run.OldStateText;
  part.StateWas = run.StateExists;
  part.LastCallWas = run.LastCallExists;
  DateTheCounters(run);
  const bool haveLogs = !run.Options.Logs.empty();
  BinkdLogReader logs;
  if (haveLogs && !logs.Begin(run.Options.Logs, run.Rebuild() ? LogMarks{} : run.State.Logs,
                              LogProgress{run.Options.ShowProgress, run.Options.Now}, run.Out.Error,
                              run.Options.LogBatchSessions))
    return false;
  for (;;) {
    if (haveLogs && !TakeLogPart(run, logs, part)) return false;
    if (!ConvertAndCommitPart(run, part)) return false;
    if (!haveLogs || logs.Done()) break;
    GoOnFrom(run, part);
  }
  if (haveLogs) run.Damage = logs.Damage();
  return true;
}

// The notes for the sysop; a damaged log fails the run, after its parts.
void Conclude(Run& run) {
  FeedOutcome& out = run.Out;
  if (run.Future > 0)
    out.Notes += std::to_string(run.Future) + " session" + (run.Future == 1 ? "" : "s") +
                 " dated after today (the first " + TimeText(run.FirstFuture) +
                 "; binkd's clock was ahead?) go into the history files but are not counted\n";
  if (run.LogPassedOver > 0)
    out.Notes += "started from now: " + std::to_string(run.LogPassedOver) +
                 " sessions already in binkd's log are not added\n";
  if (run.Rebuild())
    out.Notes += "rebuilt from binkd's files: " + std::to_string(out.InboundAdded) +
                 " inbound and " + std::to_string(out.OutboundAdded) + " outbound calls\n";
  if (!run.Damage.empty()) {
    out.Error = run.Damage +
                "; the sessions of the other logs and before the damage are added, and the "
                "next run tries the rest again";
    return;
  }
  out.Ok = true;
}

}  // namespace

FeedOutcome RunFeed(const FeedOptions& options) {
  FeedOutcome out;
  Run run(options, out);
  if (LockDirectory(run) && FinishLastRun(run) && ReadState(run) && ReadIntermailFiles(run) &&
      ReadSources(run) && ConvertAndCommit(run))
    Conclude(run);
  return out;
}

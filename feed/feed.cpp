#include "feed/feed.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "formats/historycodec.h"
#include "formats/binkd/binkd.h"
#include "feed/logset.h"
#include "feed/convert.h"
#include "feed/files.h"
#include "feed/state.h"

namespace {

namespace ff = feedfiles;
using Bytes = std::vector<uint8_t>;
using ff::Reason;

constexpr const char* kInboundName = "INBOUND.HIS";
constexpr const char* kOutboundName = "OUTBOUND.HIS";
constexpr const char* kLastCallName = "LASTCALL.IM";
// The stems of the temporary files' names (see feedfiles::CreateTemp).
constexpr const char* kLastCallTemp = "wendfeed-lastcall";
constexpr const char* kStateTemp = "wendfeed.state";
constexpr const char* kJournalTemp = "wendfeed.journal";
constexpr const char* kInboundTemp = "wendfeed-inbound";
constexpr const char* kOutboundTemp = "wendfeed-outbound";
constexpr const char kJournalMagic[] = "wendfeed-journal 1\n";
// The journal is written by its owner alone (whatever the umask), as a run
// carries out no other.
constexpr uint32_t kJournalModeBits = 0755;

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name under which dir holds one of InterMail's files: the door finds
// them without regard to letter case, so an existing "lastcall.im" is the
// one to update; the upper-case name when there is none.
std::string FindName(const std::string& dir, const char* name) {
  std::string found;
  std::vector<std::string> names;
  if (ff::ListDir(dir, names) == 0) {
    for (const std::string& n : names) {
      if (n == name) {
        found = name;
        break;
      }
      if (found.empty() && strcasecmp(n.c_str(), name) == 0) found = n;
    }
  }
  return Join(dir, found.empty() ? name : found);
}

// --- writing, step by step ---------------------------------------------------------------

// Counts the write steps of a run, for the test hooks that end the process
// or fail as on a full disk at one of them.
struct Steps {
  int CrashAt = 0, FailAt = 0, FailAfter = 0;
  int Count = 0;
  enum Turn { Go, Crash, Fail, FailAfterIt };
  Turn Next() {
    ++Count;
    return Count == CrashAt     ? Crash
           : Count == FailAt    ? Fail
           : Count == FailAfter ? FailAfterIt
                                : Go;
  }
};

[[noreturn]] void Crash() {
  std::_Exit(kFeedCrashExit);
}

// A step that writes bytes at an offset; at the hooks' step only the first
// half of them, or all of them and then a failure.
bool WriteStep(ff::File& file, uint64_t at, const Bytes& bytes, Steps& steps,
               const std::string& what, std::string& error) {
  const Steps::Turn turn = steps.Next();
  const bool half = turn == Steps::Crash || turn == Steps::Fail;
  const size_t n = half ? bytes.size() / 2 : bytes.size();
  int e = ff::WriteAt(file, at, bytes.data(), n);
  if (e == 0 && turn == Steps::Crash) Crash();
  if (e == 0 && turn == Steps::Fail) e = ENOSPC;
  if (e == 0 && turn == Steps::FailAfterIt) e = EIO;
  if (e != 0) {
    error = "cannot write " + what + ": " + Reason(e);
    return false;
  }
  return true;
}

// A step that writes no bytes (a rename, a removal): the operation, or the
// hook's end or error before it or after it.
int Point(Steps& steps, int (*operation)(const std::string&, const std::string&),
          const std::string& a, const std::string& b, bool& done) {
  done = false;
  const Steps::Turn turn = steps.Next();
  if (turn == Steps::Crash) Crash();
  if (turn == Steps::Fail) return EIO;
  const int e = operation(a, b);
  done = e == 0;
  return e == 0 && turn == Steps::FailAfterIt ? EIO : e;
}

bool SyncClose(ff::File& file, const std::string& what, std::string& error) {
  int e = ff::Sync(file);
  const int c = file.Close();
  if (e == 0) e = c;
  if (e != 0) {
    error = "cannot write " + what + ": " + Reason(e);
    return false;
  }
  return true;
}

// bytes in a new temporary file in dir, fsynced, with the mode of the file
// at target (that of a new file for none): one step. Its path goes to temp.
// keep: the permission bits that it may have.
bool WriteTemp(const std::string& dir, const char* stem, const std::string& target,
               const Bytes& bytes, Steps& steps, std::string& temp, std::string& error,
               uint32_t keep = 07777) {
  ff::Look look;
  const uint32_t mode =
      (ff::LookAt(target, look) == 0 && look.What == ff::Kind::Regular ? look.Mode
                                                                       : ff::NewFileMode()) &
      keep;
  ff::File file;
  const int e = ff::CreateTemp(dir, stem, mode, file, temp);
  if (e != 0) {
    error = "cannot create a temporary file in " + dir + ": " + Reason(e);
    return false;
  }
  if (!WriteStep(file, 0, bytes, steps, temp, error) || !SyncClose(file, temp, error)) {
    (void)file.Close();
    (void)ff::Remove(temp);
    temp.clear();
    return false;
  }
  return true;
}

// A written temporary file renamed over path: one step. renamed tells
// whether path holds the new file, also when the step fails after it.
bool RenameStep(const std::string& dir, const std::string& temp, const std::string& path,
                Steps& steps, bool& renamed, std::string& error) {
  int e = Point(steps, ff::Rename, temp, path, renamed);
  if (e == 0) e = ff::SyncDir(dir);
  if (e != 0) {
    error = renamed ? "cannot sync the directory " + dir + " after renaming " + temp + " to " +
                          path + ": " + Reason(e)
                    : "cannot rename " + temp + " to " + path + ": " + Reason(e);
    return false;
  }
  return true;
}

// Cuts a history file back to base (what a run that died after appending
// left behind goes) and appends the records: one step. When the append
// fails, the file is cut back to base again.
bool WriteHistory(const std::string& path, uint64_t base, const Bytes& records, Steps& steps,
                  std::string& error) {
  ff::File file;
  uint64_t size = 0;
  int e = ff::OpenToWrite(path, file, size);
  if (e != 0) {
    error = "cannot open " + path + " for writing: " + Reason(e);
    return false;
  }
  if (size < base) {
    error = path + " is shorter than when this run read it";
    return false;
  }
  if (size != base && (e = ff::Truncate(file, base)) != 0) {
    error = "cannot write " + path + ": " + Reason(e);
    return false;
  }
  if (!WriteStep(file, base, records, steps, path, error) || !SyncClose(file, path, error)) {
    if (file.IsOpen() || ff::OpenToWrite(path, file, size) == 0) {
      (void)ff::Truncate(file, base);
      (void)ff::Sync(file);
    }
    return false;
  }
  return true;
}

// --- the journal -------------------------------------------------------------------------

struct Journal {
  uint64_t InboundBase = 0, OutboundBase = 0;
  Bytes Inbound, Outbound;  // whole records to append
  Bytes LastCall;
  std::string State;
};

uint32_t Crc(const Bytes& b, size_t length) {
  uint32_t crc = 0;
  for (size_t at = 0; at < length;) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(length - at, 0xFFFF));
    crc = Crc32(crc, b.data() + at, n);
    at += n;
  }
  return crc;
}

void PutNumber(Bytes& b, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void PutBlock(Bytes& b, const uint8_t* data, size_t n) {
  PutNumber(b, n, 4);
  b.insert(b.end(), data, data + n);
}

Bytes FormatJournal(const Journal& j) {
  Bytes b;
  b.reserve(sizeof kJournalMagic + 40 + j.Inbound.size() + j.Outbound.size() + j.LastCall.size() +
            j.State.size());
  b.assign(kJournalMagic, kJournalMagic + sizeof kJournalMagic - 1);
  PutNumber(b, j.InboundBase, 8);
  PutBlock(b, j.Inbound.data(), j.Inbound.size());
  PutNumber(b, j.OutboundBase, 8);
  PutBlock(b, j.Outbound.data(), j.Outbound.size());
  PutBlock(b, j.LastCall.data(), j.LastCall.size());
  PutBlock(b, reinterpret_cast<const uint8_t*>(j.State.data()), j.State.size());
  PutNumber(b, Crc(b, b.size()), 4);
  return b;
}

struct Reader {
  const Bytes& B;
  size_t At = 0;
  bool Ok = true;
  uint64_t Number(int width) {
    if (B.size() - At < static_cast<size_t>(width)) {
      Ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(B[At + i]) << (8 * i);
    At += static_cast<size_t>(width);
    return v;
  }
  Bytes Block() {
    const uint64_t n = Number(4);
    if (!Ok || B.size() - At < n) {
      Ok = false;
      return {};
    }
    Bytes out(B.begin() + static_cast<long>(At), B.begin() + static_cast<long>(At + n));
    At += n;
    return out;
  }
};

bool ParseJournal(const Bytes& b, Journal& j) {
  const size_t magic = sizeof kJournalMagic - 1;
  if (b.size() < magic + 4 || std::memcmp(b.data(), kJournalMagic, magic) != 0) return false;
  Reader r{b, magic};
  j.InboundBase = r.Number(8);
  j.Inbound = r.Block();
  j.OutboundBase = r.Number(8);
  j.Outbound = r.Block();
  j.LastCall = r.Block();
  const Bytes state = r.Block();
  j.State.assign(state.begin(), state.end());
  const size_t covered = r.At;
  const uint64_t crc = r.Number(4);
  return r.Ok && r.At == b.size() && crc == Crc(b, covered) &&
         j.Inbound.size() % kHistoryRecordSize == 0 &&
         j.Outbound.size() % kHistoryRecordSize == 0 && j.LastCall.size() >= kLastCallRecordSize;
}

// Temporary files written before a run's commit, to be renamed into place
// by Apply; an empty one is written from the journal (a run that finishes
// the journal of a run that died).
struct Prepared {
  std::string LastCall, State, Inbound, Outbound;
  void RemoveAll() {
    for (std::string* t : {&LastCall, &State, &Inbound, &Outbound}) {
      if (!t->empty()) (void)ff::Remove(*t);
      t->clear();
    }
  }
};

bool SyncDirOf(const std::string& dir, std::string& error) {
  const int e = ff::SyncDir(dir);
  if (e != 0) error = "cannot sync the directory " + dir + ": " + Reason(e);
  return e == 0;
}

// Carries out a journal that is in place: safe to repeat, as every step
// gives the same files however often it runs. undoable turns false once a
// file has been replaced, after which cutting the history files back no
// longer gives the files as they were.
bool Apply(const std::string& dir, const Journal& j, Prepared& p, Steps& steps, bool& undoable,
           std::string& error) {
  undoable = true;
  struct History {
    std::string Path;
    uint64_t Base;
    const Bytes& Records;
    std::string& Temp;
  };
  History histories[] = {{FindName(dir, kInboundName), j.InboundBase, j.Inbound, p.Inbound},
                         {FindName(dir, kOutboundName), j.OutboundBase, j.Outbound, p.Outbound}};
  for (History& h : histories) {
    if (h.Temp.empty()) {
      if (!WriteHistory(h.Path, h.Base, h.Records, steps, error)) return false;
      continue;
    }
    // Once a file is replaced, cutting the others back no longer gives
    // the files as they were, whether its step failed after it or not.
    bool renamed = false;
    const bool ok = RenameStep(dir, h.Temp, h.Path, steps, renamed, error);
    if (renamed) {
      h.Temp.clear();
      undoable = false;
    }
    if (!ok) return false;
  }
  const std::string lastCall = FindName(dir, kLastCallName);
  if (p.LastCall.empty() &&
      !WriteTemp(dir, kLastCallTemp, lastCall, j.LastCall, steps, p.LastCall, error))
    return false;
  bool renamed = false;
  const bool replaced = RenameStep(dir, p.LastCall, lastCall, steps, renamed, error);
  if (renamed) {
    p.LastCall.clear();
    undoable = false;
  }
  if (!replaced) return false;
  const std::string state = Join(dir, kStateName);
  if (p.State.empty() && !WriteTemp(dir, kStateTemp, state, Bytes(j.State.begin(), j.State.end()),
                                    steps, p.State, error))
    return false;
  const bool stateReplaced = RenameStep(dir, p.State, state, steps, renamed, error);
  if (renamed) p.State.clear();
  if (!stateReplaced) return false;
  const std::string journal = Join(dir, kJournalName);
  const int e = Point(
      steps, [](const std::string& path, const std::string&) { return ff::Remove(path); }, journal,
      journal, renamed);
  if (e != 0) {
    error = "cannot remove " + journal + ": " + Reason(e);
    return false;
  }
  return SyncDirOf(dir, error);
}

// Undoes a run's own commit that failed before a file was replaced: the
// history files cut back to their sizes before the run (removed where the
// run made them; untouched where they were to be replaced whole) and the
// journal removed.
bool Undo(const std::string& dir, const Journal& j, bool replaceHistories, const bool existed[2]) {
  const uint64_t bases[2] = {j.InboundBase, j.OutboundBase};
  const char* names[2] = {kInboundName, kOutboundName};
  for (int i = 0; i < 2 && !replaceHistories; ++i) {
    const std::string path = FindName(dir, names[i]);
    if (!existed[i]) {
      const int e = ff::Remove(path);
      if (e != 0 && e != ENOENT) return false;
      continue;
    }
    ff::File file;
    uint64_t size = 0;
    if (ff::OpenToWrite(path, file, size) != 0) return false;
    if (size != bases[i] && (ff::Truncate(file, bases[i]) != 0 || ff::Sync(file) != 0))
      return false;
  }
  const int e = ff::Remove(Join(dir, kJournalName));
  if (e != 0 && e != ENOENT) return false;
  std::string ignored;
  return SyncDirOf(dir, ignored);
}

// How a commit that failed left InterMail's files.
enum class Left { AsTheyWere, ForTheNextRun };

// A run's own commit. LASTCALL.IM and the state (for a rebuild also the
// history files) are written to temporary files first, then the journal;
// its rename is the commit. A failure before it, or while the history files
// are appended, leaves the files as they were.
bool Commit(const std::string& dir, const Journal& j, bool replaceHistories, const bool existed[2],
            Steps& steps, Left& left, std::string& error) {
  left = Left::AsTheyWere;
  Prepared p;
  std::string journalTemp;
  bool journalInPlace = false;
  const std::string journal = Join(dir, kJournalName);
  const bool ready =
      WriteTemp(dir, kLastCallTemp, FindName(dir, kLastCallName), j.LastCall, steps, p.LastCall,
                error) &&
      WriteTemp(dir, kStateTemp, Join(dir, kStateName), Bytes(j.State.begin(), j.State.end()),
                steps, p.State, error) &&
      (!replaceHistories || (WriteTemp(dir, kInboundTemp, FindName(dir, kInboundName), j.Inbound,
                                       steps, p.Inbound, error) &&
                             WriteTemp(dir, kOutboundTemp, FindName(dir, kOutboundName), j.Outbound,
                                       steps, p.Outbound, error))) &&
      WriteTemp(dir, kJournalTemp, journal, FormatJournal(j), steps, journalTemp, error,
                kJournalModeBits) &&
      RenameStep(dir, journalTemp, journal, steps, journalInPlace, error);
  if (!ready) {
    // The journal's rename either happened or not; with it in place the
    // run is undone below like a failed apply.
    ff::Look look;
    if (!journalInPlace && (ff::LookAt(journal, look) != 0 || look.What == ff::Kind::Missing)) {
      if (!journalTemp.empty()) (void)ff::Remove(journalTemp);
      p.RemoveAll();
      return false;
    }
  } else {
    bool undoable = true;
    if (Apply(dir, j, p, steps, undoable, error)) return true;
    if (!undoable) left = Left::ForTheNextRun;
  }
  if (left == Left::AsTheyWere && !Undo(dir, j, replaceHistories, existed))
    left = Left::ForTheNextRun;
  p.RemoveAll();
  return false;
}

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

}  // namespace

FeedOutcome RunFeed(const FeedOptions& options) {
  FeedOutcome out;
  const std::string& dir = options.ImDir;
  ff::Look dirLook;
  int e = ff::LookThrough(dir, dirLook);
  if (e == 0 && dirLook.What != ff::Kind::Directory)
    e = dirLook.What == ff::Kind::Missing ? ENOENT : ENOTDIR;
  if (e != 0) {
    out.Error = "InterMail directory " + dir + ": " + Reason(e);
    return out;
  }
  ff::File lock;
  e = ff::LockDir(dir, options.LockWaitSeconds, lock);
  if (e == EWOULDBLOCK) {
    out.Error = "another wendfeed run holds the lock on " + dir + "; gave up after " +
                std::to_string(options.LockWaitSeconds) + " s";
    return out;
  }
  if (e != 0) {
    out.Error = "cannot lock " + dir + ": " + Reason(e);
    return out;
  }
  RemoveStaleTemps(dir);
  Steps steps{options.CrashAtStep, options.FailAtStep, options.FailAfterStep};

  const std::string inboundPath = FindName(dir, kInboundName);
  const std::string outboundPath = FindName(dir, kOutboundName);
  const std::string lastCallPath = FindName(dir, kLastCallName);
  const std::string statePath = Join(dir, kStateName);
  const std::string journalPath = Join(dir, kJournalName);
  for (const std::string* path :
       {&inboundPath, &outboundPath, &lastCallPath, &statePath, &journalPath})
    if (!OwnName(*path, out.Error)) return out;

  // A run that died after its commit is finished first.
  // Only a journal that no one else can have written is carried out: in a
  // directory shared with a group or with everyone, another user could
  // plant one that replaces InterMail's files.
  Bytes journalBytes;
  bool journalTrusted = false;
  e = ff::ReadWhole(journalPath, journalBytes, journalTrusted);
  if (e == 0 && !journalTrusted) {
    out.Error = journalPath +
                " belongs to another user or may be written by others, so it is not carried "
                "out; InterMail's files are as before it: see who made it, and remove it";
    return out;
  }
  if (e == 0) {
    Journal j;
    if (!ParseJournal(journalBytes, j)) {
      out.Error = journalPath + " is damaged; InterMail's files are as before it: remove it";
      return out;
    }
    Prepared none;
    bool undoable = true;
    if (!Apply(dir, j, none, steps, undoable, out.Error)) {
      none.RemoveAll();
      out.Error += "; " + journalPath + " stays, and the next run finishes its changes";
      return out;
    }
  } else if (e != ENOENT) {
    out.Error = "cannot read " + journalPath + ": " + Reason(e);
    return out;
  }

  // An empty state file is taken as none; one without a mark of any source
  // has not seen what the history files hold either.
  FeedState state;
  Bytes stateBytes;
  e = ff::ReadWhole(statePath, stateBytes);
  if (e != 0 && e != ENOENT) {
    out.Error = "cannot read " + statePath + ": " + Reason(e);
    return out;
  }
  const bool stateExists = e == 0;
  const std::string oldStateText(stateBytes.begin(), stateBytes.end());
  if (!oldStateText.empty() && !ParseState(oldStateText, state, out.Error)) {
    out.Error = statePath + ": " + out.Error;
    return out;
  }
  bool haveMarks = !state.Logs.Files.empty();
  for (const SourceMark& m : state.Marks) haveMarks = haveMarks || m.Known;

  Journal j;
  bool existed[2] = {false, false}, calls[2] = {false, false};
  if (!HistoryBase(inboundPath, j.InboundBase, existed[0], calls[0], out.Error) ||
      !HistoryBase(outboundPath, j.OutboundBase, existed[1], calls[1], out.Error))
    return out;
  Bytes lastCall;
  e = ff::ReadWhole(lastCallPath, lastCall);
  if (e != 0 && e != ENOENT) {
    out.Error = "cannot read " + lastCallPath + ": " + Reason(e);
    return out;
  }
  const bool lastCallFile = e == 0;
  const bool lastCallExists = lastCallFile && !lastCall.empty();
  if (lastCallExists && lastCall.size() < kLastCallRecordSize) {
    out.Error = lastCallPath + " is shorter than InterMail's 224 bytes";
    return out;
  }
  // LASTCALL.IM is replaced by a rename, which the directory allows; it is
  // refused where the file itself may not be written, as the history files are.
  if (lastCallFile && (e = ff::MayWrite(lastCallPath)) != 0) {
    out.Error = "cannot write " + lastCallPath + ": " + Reason(e);
    return out;
  }
  if ((e = ff::MayWrite(dir)) != 0) {
    out.Error = "cannot write in " + dir + ": " + Reason(e);
    return out;
  }
  if (!haveMarks && options.Start == FeedStart::Continue && (calls[0] || calls[1])) {
    out.Error = statePath +
                (!stateExists           ? " is missing"
                 : oldStateText.empty() ? " is empty"
                                        : " marks no source") +
                ", but the history files hold calls: binkd's sessions would all be added "
                "again. Give --from-now to add only the sessions to come, or --rebuild to "
                "write the history files anew from binkd's files";
    return out;
  }

  const bool rebuild = options.Start == FeedStart::Rebuild;
  FeedBatch batch;
  FeedState next = state;
  size_t passedOver[2] = {0, 0};  // sessions of the FrontDoor-style files, of the binary log
  const uint16_t sizes[kSourceRoles] = {kFdHistRecordSize, kFdHistRecordSize, kBinLogRecordSize};
  for (int r = 0; r < kSourceRoles; ++r) {
    const std::string& path = options.Sources[r];
    if (path.empty()) continue;
    const SourceRole role = static_cast<SourceRole>(r);
    Bytes records;
    const SourceMark old = rebuild ? SourceMark{} : state.Marks[r];
    if (!ReadSource(role, path, sizes[r], old, records, next.Marks[r], out.Notes, out.Error))
      return out;
    if (options.Start == FeedStart::FromNow) {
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
  batch.HaveInbound = !options.Sources[kFdInHist].empty();
  batch.HaveOutbound = !options.Sources[kFdOutHist].empty();
  batch.HaveBinLog = !options.Sources[kBinLog].empty();
  const size_t skipped = batch.HaveInbound || batch.HaveOutbound ? passedOver[0] : passedOver[1];
  if (options.Start == FeedStart::FromNow && skipped > 0)
    out.Notes += "started from now: " + std::to_string(skipped) +
                 " sessions already in binkd's files are not added\n";
  if (rebuild)
    for (int r = 0; r < kSourceRoles; ++r) next.HaveFirstSession[r] = false;
  NoteFirstSessions(batch, next);

  // The day of LASTCALL.IM's Today block: as the state says; for a file this
  // tool has not written yet, the day of its last call; else today. Never
  // after today: that was a clock that was ahead.
  const int64_t today = LocalDay(options.Now);
  int64_t countersDay = today;
  const Bytes oldLastCall = lastCall;
  if (state.HaveCountersDay) {
    countersDay = state.CountersDay;
    if (countersDay > today)
      out.Notes += statePath +
                   " dates the counters after today (the clock was ahead): they count today "
                   "from now on\n";
  } else if (lastCallExists) {
    const LastCallRecord r = DecodeLastCallRecord(lastCall.data());
    const uint32_t last = std::max(static_cast<uint32_t>(r.LastInbound.Time),
                                   static_cast<uint32_t>(r.LastOutbound.Time));
    if (last != 0) countersDay = std::min(LocalDay(last), today);
  }
  if (rebuild) {
    ClearMailFigures(lastCall, countersDay, today);
    j.InboundBase = j.OutboundBase = 0;
  }
  // binkd's text log goes in parts, one per log file and one per batch of a
  // long one, each committed as a run of its own would be, so that years of
  // logs are not all held at once; the other sources go with the first part.
  const bool haveLogs = !options.Logs.empty();
  BinkdLogReader logs;
  if (haveLogs &&
      !logs.Begin(options.Logs, rebuild ? LogMarks{} : state.Logs,
                  LogProgress{options.ShowProgress}, out.Error, options.LogBatchSessions))
    return out;
  Bytes lastCallBefore = oldLastCall;
  std::string stateBefore = oldStateText;
  bool stateWas = stateExists, lastCallWas = lastCallExists, firstPart = true;
  size_t future = 0, logPassedOver = 0;
  uint32_t firstFuture = 0;
  for (;;) {
    if (haveLogs) {
      LogReadResult part;
      if (!logs.ReadNext(part, out.Error)) {
        if (!firstPart)
          out.Error +=
              "; InterMail's files hold the sessions of binkd's log read before, and "
              "the next run goes on from there";
        return out;
      }
      out.Notes += part.Notes;
      next.Logs = part.Next;
      if (options.Start == FeedStart::FromNow) {
        logPassedOver += part.Sessions.size();
        part.Sessions.clear();
      }
      batch.Log = std::move(part.Sessions);
      ShareWithOtherSources(batch, next);
    }
    const FeedAppend append = Convert(batch, lastCall, countersDay, today);
    next.HaveCountersDay = true;
    next.CountersDay = countersDay;
    if (append.Future > 0 && (future == 0 || append.FirstFuture < firstFuture))
      firstFuture = append.FirstFuture;
    future += append.Future;

    j.Inbound = Encode(append.Inbound, j.InboundBase == 0);
    j.Outbound = Encode(append.Outbound, j.OutboundBase == 0);
    j.LastCall = lastCall;
    j.State = FormatState(next);
    const bool changed = !j.Inbound.empty() || !j.Outbound.empty() || !existed[0] || !existed[1] ||
                         !lastCallWas || lastCall != lastCallBefore || !stateWas ||
                         j.State != stateBefore;
    if (changed) {
      Left left = Left::AsTheyWere;
      if (!Commit(dir, j, rebuild && firstPart, existed, steps, left, out.Error)) {
        out.Error +=
            left == Left::AsTheyWere
                ? (firstPart ? "; InterMail's files are as they were"
                             : "; InterMail's files hold the sessions of binkd's log read "
                               "before this part, and the next run goes on from there")
                : "; " + journalPath + " stays, and the next run finishes this run's changes";
        return out;
      }
    }
    out.Wrote = out.Wrote || changed;
    out.InboundAdded += append.Inbound.size();
    out.OutboundAdded += append.Outbound.size();
    if (!haveLogs || logs.Done()) break;
    // The next part goes on from what this one left.
    firstPart = false;
    j.InboundBase += j.Inbound.size();
    j.OutboundBase += j.Outbound.size();
    existed[0] = existed[1] = lastCallWas = stateWas = true;
    lastCallBefore = lastCall;
    stateBefore = j.State;
    batch.Inbound.clear();
    batch.Outbound.clear();
    batch.BinLog.clear();
  }
  if (future > 0)
    out.Notes += std::to_string(future) + " session" + (future == 1 ? "" : "s") +
                 " dated after today (the first " + TimeText(firstFuture) +
                 "; binkd's clock was ahead?) go into the history files but are not counted\n";
  if (logPassedOver > 0)
    out.Notes += "started from now: " + std::to_string(logPassedOver) +
                 " sessions already in binkd's log are not added\n";
  if (rebuild)
    out.Notes += "rebuilt from binkd's files: " + std::to_string(out.InboundAdded) +
                 " inbound and " + std::to_string(out.OutboundAdded) + " outbound calls\n";
  if (haveLogs && !logs.Damage().empty()) {
    out.Error = logs.Damage() +
                "; the sessions of the other logs and before the damage are added, and the "
                "next run tries the rest again";
    return out;
  }
  out.Ok = true;
  return out;
}

#include "feed/feed.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/crc32.h"
#include "door/reports/historycodec.h"
#include "feed/binkd.h"
#include "feed/binkdlog.h"
#include "feed/convert.h"
#include "feed/state.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kInboundName = "INBOUND.HIS";
constexpr const char* kOutboundName = "OUTBOUND.HIS";
constexpr const char* kLastCallName = "LASTCALL.IM";
constexpr const char* kLastCallTemp = "wendfeed-lastcall.tmp";
constexpr const char* kStateTemp = "wendfeed.state.tmp";
constexpr const char* kJournalTemp = "wendfeed.journal.tmp";
constexpr const char kJournalMagic[] = "wendfeed-journal 1\n";

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string Reason(int error) {
  return std::strerror(error);
}

// The name under which dir holds one of InterMail's files: the door finds
// them without regard to letter case, so an existing "lastcall.im" is the
// one to update; the upper-case name when there is none.
std::string FindName(const std::string& dir, const char* name) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, name) == 0) {
        found = name;
        break;
      }
      if (found.empty() && strcasecmp(e->d_name, name) == 0) found = e->d_name;
    }
    closedir(d);
  }
  return Join(dir, found.empty() ? name : found);
}

// --- writing, step by step ---------------------------------------------------------------

// Counts the write steps of a run, for the test hook that ends the process at one of them.
struct Steps {
  int CrashAt = 0;
  int Count = 0;
  bool Next() { return ++Count == CrashAt; }
};

[[noreturn]] void Crash() {
  _exit(kFeedCrashExit);
}

// A step that writes bytes; at the crash step only the first half of them.
bool WriteAll(int fd, const uint8_t* data, size_t length, Steps& steps, const std::string& what,
              std::string& error) {
  const bool crash = steps.Next();
  const size_t n = crash ? length / 2 : length;
  for (size_t done = 0; done < n;) {
    const ssize_t w = write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = "cannot write " + what + ": " + Reason(errno);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  if (crash) Crash();
  return true;
}

// A step that writes no bytes (a rename, a removal).
void Point(Steps& steps) {
  if (steps.Next()) Crash();
}

bool SyncDir(const std::string& dir, std::string& error) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    error = "cannot sync the directory " + dir + ": " + Reason(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

bool SyncClose(int fd, const std::string& what, std::string& error) {
  if (fsync(fd) != 0) {
    error = "cannot write " + what + ": " + Reason(errno);
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    error = "cannot write " + what + ": " + Reason(errno);
    return false;
  }
  return true;
}

// path gets bytes whole or not at all: a temporary file beside it is
// written, fsynced and renamed over it. An existing file's mode is kept.
// Two steps: the write and the rename.
bool ReplaceFile(const std::string& dir, const std::string& path, const char* tempName,
                 const Bytes& bytes, Steps& steps, std::string& error) {
  const std::string temp = Join(dir, tempName);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + temp + ": " + Reason(errno);
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) (void)fchmod(fd, st.st_mode & 07777);
  if (!WriteAll(fd, bytes.data(), bytes.size(), steps, temp, error)) {
    close(fd);
    return false;
  }
  if (!SyncClose(fd, temp, error)) return false;
  Point(steps);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temp + " to " + path + ": " + Reason(errno);
    return false;
  }
  return SyncDir(dir, error);
}

// Cuts a history file back to base (what a run that died after appending
// left behind goes) and appends the records: one step.
bool WriteHistory(const std::string& path, uint64_t base, const Bytes& records, Steps& steps,
                  std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + path + " for writing: " + Reason(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = "cannot read " + path + ": " + Reason(errno);
    close(fd);
    return false;
  }
  const off_t at = static_cast<off_t>(base);
  if (st.st_size < at) {
    error = path + " is shorter than when this run read it";
    close(fd);
    return false;
  }
  if ((st.st_size != at && ftruncate(fd, at) != 0) || lseek(fd, at, SEEK_SET) != at) {
    error = "cannot write " + path + ": " + Reason(errno);
    close(fd);
    return false;
  }
  if (!WriteAll(fd, records.data(), records.size(), steps, path, error)) {
    close(fd);
    return false;
  }
  return SyncClose(fd, path, error);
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

// Carries out a journal that is in place: safe to repeat, as every step
// gives the same files however often it runs.
bool Apply(const std::string& dir, const Journal& j, Steps& steps, std::string& error) {
  if (!WriteHistory(FindName(dir, kInboundName), j.InboundBase, j.Inbound, steps, error) ||
      !WriteHistory(FindName(dir, kOutboundName), j.OutboundBase, j.Outbound, steps, error) ||
      !ReplaceFile(dir, FindName(dir, kLastCallName), kLastCallTemp, j.LastCall, steps, error) ||
      !ReplaceFile(dir, Join(dir, kStateName), kStateTemp, Bytes(j.State.begin(), j.State.end()),
                   steps, error))
    return false;
  Point(steps);
  const std::string journal = Join(dir, kJournalName);
  if (unlink(journal.c_str()) != 0) {
    error = "cannot remove " + journal + ": " + Reason(errno);
    return false;
  }
  return SyncDir(dir, error);
}

bool Commit(const std::string& dir, const Journal& j, Steps& steps, std::string& error) {
  if (!ReplaceFile(dir, Join(dir, kJournalName), kJournalTemp, FormatJournal(j), steps, error))
    return false;
  return Apply(dir, j, steps, error);
}

// --- reading -----------------------------------------------------------------------------

enum class Read { Ok, Missing, Failed };

// The whole of a file, or Missing.
Read ReadWhole(const std::string& path, Bytes& out, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Read::Missing;
    error = "cannot read " + path + ": " + Reason(errno);
    return Read::Failed;
  }
  out.clear();
  uint8_t buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + Reason(errno);
      close(fd);
      return Read::Failed;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  close(fd);
  return Read::Ok;
}

bool ReadAt(int fd, uint64_t at, size_t length, Bytes& out) {
  out.resize(length);
  for (size_t done = 0; done < length;) {
    const ssize_t n = pread(fd, out.data() + done, length - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint32_t RecordCrc(const Bytes& record) {
  return Crc32(0, record.data(), static_cast<uint16_t>(record.size()));
}

bool DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole records of a source after its mark, and the new mark. A source
// that binkd has not made yet (its directory exists) has no sessions; one
// that no longer continues what the mark saw (shorter, or other records
// where the mark's were) is read from its beginning.
bool ReadSource(SourceRole role, const std::string& path, uint16_t size, const SourceMark& old,
                Bytes& records, SourceMark& mark, std::string& note, std::string& error) {
  const std::string what = std::string(RoleName(role)) + " " + path;
  mark = SourceMark{};
  mark.Known = true;
  mark.Path = path;
  records.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT && DirectoryOf(path)) return true;
    error = "cannot read " + what + ": " + Reason(e);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + what + ": " + (S_ISDIR(st.st_mode) ? Reason(EISDIR) : "not a file");
    close(fd);
    return false;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  uint64_t from = 0;
  Bytes head, tail;
  if (old.Known && old.Offset >= size && old.Offset <= fileSize) {
    if (ReadAt(fd, 0, size, head) && ReadAt(fd, old.Offset - size, size, tail) &&
        RecordCrc(head) == old.HeadCrc && RecordCrc(tail) == old.TailCrc)
      from = old.Offset;
  }
  if (old.Known && old.Offset > 0 && from == 0)
    note += what + " was cut short or replaced: it is read again from its beginning\n";
  const uint64_t whole = (fileSize - from) / size * size;
  if (!ReadAt(fd, from, static_cast<size_t>(whole), records)) {
    error = "cannot read " + what + ": " + Reason(errno ? errno : EIO);
    close(fd);
    return false;
  }
  close(fd);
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

// The lock is InterMail's directory itself, so that taking it leaves no
// file behind.
bool TakeLock(const std::string& dir, int waitSeconds, int& fd, std::string& error) {
  fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + dir + ": " + Reason(errno);
    return false;
  }
  for (int tries = waitSeconds * 10;; --tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = "cannot lock " + dir + ": " + Reason(errno);
      return false;
    }
    if (tries <= 0) {
      error = "another wendfeed run holds the lock on " + dir + "; gave up after " +
              std::to_string(waitSeconds) + " s";
      return false;
    }
    usleep(100000);
  }
}

struct Lock {
  int Fd = -1;
  ~Lock() {
    if (Fd >= 0) close(Fd);
  }
};

// A history file's size, cut to whole records; 0 when it is missing.
bool HistoryBase(const std::string& path, uint64_t& base, bool& exists, std::string& error) {
  struct stat st {};
  exists = stat(path.c_str(), &st) == 0;
  if (!exists) {
    if (errno != ENOENT) {
      error = "cannot read " + path + ": " + Reason(errno);
      return false;
    }
    base = 0;
    return true;
  }
  if (!S_ISREG(st.st_mode) || access(path.c_str(), W_OK) != 0) {
    error = "cannot write " + path + ": " + Reason(S_ISREG(st.st_mode) ? errno : EISDIR);
    return false;
  }
  base = static_cast<uint64_t>(st.st_size) / kHistoryRecordSize * kHistoryRecordSize;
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

}  // namespace

FeedOutcome RunFeed(const FeedOptions& options) {
  FeedOutcome out;
  const std::string& dir = options.ImDir;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    out.Error = "InterMail directory " + dir + ": " + Reason(errno);
    return out;
  }
  if (!S_ISDIR(st.st_mode)) {
    out.Error = "InterMail directory " + dir + ": " + Reason(ENOTDIR);
    return out;
  }
  Lock lock;
  if (!TakeLock(dir, options.LockWaitSeconds, lock.Fd, out.Error)) return out;
  Steps steps{options.CrashAtStep};

  // A run that died after its commit is finished first.
  Bytes journalBytes;
  const std::string journalPath = Join(dir, kJournalName);
  switch (ReadWhole(journalPath, journalBytes, out.Error)) {
    case Read::Failed:
      return out;
    case Read::Ok: {
      Journal j;
      if (!ParseJournal(journalBytes, j)) {
        out.Error = journalPath + " is damaged; InterMail's files are as before it: remove it";
        return out;
      }
      if (!Apply(dir, j, steps, out.Error)) return out;
      break;
    }
    case Read::Missing:
      break;
  }

  FeedState state;
  Bytes stateBytes;
  const std::string statePath = Join(dir, kStateName);
  const Read stateRead = ReadWhole(statePath, stateBytes, out.Error);
  if (stateRead == Read::Failed) return out;
  const std::string oldStateText(stateBytes.begin(), stateBytes.end());
  if (stateRead == Read::Ok && !ParseState(oldStateText, state, out.Error)) {
    out.Error = statePath + ": " + out.Error;
    return out;
  }

  const std::string inboundPath = FindName(dir, kInboundName);
  const std::string outboundPath = FindName(dir, kOutboundName);
  const std::string lastCallPath = FindName(dir, kLastCallName);
  Journal j;
  bool inboundExists = false, outboundExists = false;
  if (!HistoryBase(inboundPath, j.InboundBase, inboundExists, out.Error) ||
      !HistoryBase(outboundPath, j.OutboundBase, outboundExists, out.Error))
    return out;
  Bytes lastCall;
  const Read lastCallRead = ReadWhole(lastCallPath, lastCall, out.Error);
  if (lastCallRead == Read::Failed) return out;
  bool lastCallExists = lastCallRead == Read::Ok && !lastCall.empty();
  if (lastCallRead == Read::Ok && !lastCall.empty() && lastCall.size() < kLastCallRecordSize) {
    out.Error = lastCallPath + " is shorter than InterMail's 224 bytes";
    return out;
  }
  if (access(dir.c_str(), W_OK) != 0) {
    out.Error = "cannot write in " + dir + ": " + Reason(errno);
    return out;
  }

  FeedBatch batch;
  FeedState next = state;
  const uint16_t sizes[kSourceRoles] = {kFdHistRecordSize, kFdHistRecordSize, kBinLogRecordSize};
  for (int r = 0; r < kSourceRoles; ++r) {
    const std::string& path = options.Sources[r];
    if (path.empty()) continue;
    const SourceRole role = static_cast<SourceRole>(r);
    Bytes records;
    if (!ReadSource(role, path, sizes[r], state.Marks[r], records, next.Marks[r], out.Notes,
                    out.Error))
      return out;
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
  NoteFirstSessions(batch, next);

  // The day of LASTCALL.IM's Today block: as the state says; for a file this
  // tool has not written yet, the day of its last call; else today.
  const int64_t today = LocalDay(options.Now);
  int64_t countersDay = today;
  const Bytes oldLastCall = lastCall;
  if (state.HaveCountersDay) {
    countersDay = state.CountersDay;
  } else if (lastCallExists) {
    const LastCallRecord r = DecodeLastCallRecord(lastCall.data());
    const uint32_t last = std::max(static_cast<uint32_t>(r.LastInbound.Time),
                                   static_cast<uint32_t>(r.LastOutbound.Time));
    if (last != 0) countersDay = std::min(LocalDay(last), today);
  }
  // binkd's text log goes in one part per log file, each committed as a run
  // of its own would be, so that years of rotated logs are not all held at
  // once; the other sources go with the first part.
  const bool haveLogs = !options.Logs.empty();
  BinkdLogReader logs;
  if (haveLogs &&
      !logs.Begin(options.Logs, state.Logs, LogProgress{options.ShowProgress}, out.Error))
    return out;
  Bytes lastCallBefore = oldLastCall;
  std::string stateBefore = oldStateText;
  bool stateExists = stateRead == Read::Ok;
  for (;;) {
    if (haveLogs) {
      LogReadResult part;
      if (!logs.ReadNext(part, out.Error)) return out;
      out.Notes += part.Notes;
      next.Logs = part.Next;
      batch.Log = std::move(part.Sessions);
      ShareWithOtherSources(batch, next);
    }
    const FeedAppend append = Convert(batch, lastCall, countersDay, today);
    next.HaveCountersDay = true;
    next.CountersDay = countersDay;

    j.Inbound = Encode(append.Inbound, j.InboundBase == 0);
    j.Outbound = Encode(append.Outbound, j.OutboundBase == 0);
    j.LastCall = lastCall;
    j.State = FormatState(next);
    const bool changed = !j.Inbound.empty() || !j.Outbound.empty() || !inboundExists ||
                         !outboundExists || !lastCallExists || lastCall != lastCallBefore ||
                         !stateExists || j.State != stateBefore;
    if (changed && !Commit(dir, j, steps, out.Error)) return out;
    out.Wrote = out.Wrote || changed;
    out.InboundAdded += append.Inbound.size();
    out.OutboundAdded += append.Outbound.size();
    if (!haveLogs || logs.Done()) break;
    // The next part goes on from what this one left.
    j.InboundBase += j.Inbound.size();
    j.OutboundBase += j.Outbound.size();
    inboundExists = outboundExists = lastCallExists = stateExists = true;
    lastCallBefore = lastCall;
    stateBefore = j.State;
    batch.Inbound.clear();
    batch.Outbound.clear();
    batch.BinLog.clear();
  }
  out.Ok = true;
  return out;
}

#include "feed/journal.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/crc32.h"
#include "feed/feed.h"
#include "formats/historycodec.h"

namespace ff = feedfiles;
using Bytes = ff::Bytes;
using ff::Reason;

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

namespace {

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

// --- writing, step by step ---------------------------------------------------------------

[[noreturn]] void Crash() {
  std::_Exit(kFeedCrashExit);
}

// A step that writes bytes at an offset; at the hooks' step only the first
// half of them, or all of them and then a failure.
bool WriteStep(ff::File& file, uint64_t at, const Bytes& bytes, WriteSteps& steps,
               const std::string& what, std::string& error) {
  const WriteSteps::Turn turn = steps.Next();
  const bool half = turn == WriteSteps::Crash || turn == WriteSteps::Fail;
  const size_t n = half ? bytes.size() / 2 : bytes.size();
  int e = ff::WriteAt(file, at, bytes.data(), n);
  if (e == 0 && turn == WriteSteps::Crash) Crash();
  if (e == 0 && turn == WriteSteps::Fail) e = ENOSPC;
  if (e == 0 && turn == WriteSteps::FailAfterIt) e = EIO;
  if (e != 0) {
    error = "cannot write " + what + ": " + Reason(e);
    return false;
  }
  return true;
}

// A step that writes no bytes (a rename, a removal): the operation, or the
// hook's end or error before it or after it.
int Point(WriteSteps& steps, int (*operation)(const std::string&, const std::string&),
          const std::string& a, const std::string& b, bool& done) {
  done = false;
  const WriteSteps::Turn turn = steps.Next();
  if (turn == WriteSteps::Crash) Crash();
  if (turn == WriteSteps::Fail) return EIO;
  const int e = operation(a, b);
  done = e == 0;
  return e == 0 && turn == WriteSteps::FailAfterIt ? EIO : e;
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
               const Bytes& bytes, WriteSteps& steps, std::string& temp, std::string& error,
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
                WriteSteps& steps, bool& renamed, std::string& error) {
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
bool WriteHistory(const std::string& path, uint64_t base, const Bytes& records, WriteSteps& steps,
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
  PutNumber(b, Crc32(b.data(), b.size()), 4);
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
bool Apply(const std::string& dir, const Journal& j, Prepared& p, WriteSteps& steps, bool& undoable,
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

}  // namespace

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
  return r.Ok && r.At == b.size() && crc == Crc32(b.data(), covered) &&
         j.Inbound.size() % kHistoryRecordSize == 0 &&
         j.Outbound.size() % kHistoryRecordSize == 0 && j.LastCall.size() >= kLastCallRecordSize;
}

bool FinishJournal(const std::string& dir, const Journal& j, WriteSteps& steps,
                   std::string& error) {
  Prepared none;
  bool undoable = true;
  if (Apply(dir, j, none, steps, undoable, error)) return true;
  none.RemoveAll();
  return false;
}

// A run's own commit. LASTCALL.IM and the state (for a rebuild also the
// history files) are written to temporary files first, then the journal;
// its rename is the commit. A failure before it, or while the history files
// are appended, leaves the files as they were.
bool Commit(const std::string& dir, const Journal& j, bool replaceHistories, const bool existed[2],
            WriteSteps& steps, Left& left, std::string& error) {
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

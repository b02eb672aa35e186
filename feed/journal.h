// The commit of a wendfeed run in InterMail's directory (see feed.h): the
// new LASTCALL.IM and state in temporary files, then the journal of all that the
// run changes, whose rename is the commit; then the history files appended,
// the files renamed into place and the journal removed. A journal found at
// the start of a run is carried out again (FinishJournal): every step gives
// the same files however often it runs.
#pragma once

#include <cstdint>
#include <string>

#include "feed/files.h"

// InterMail's files in its directory.
inline constexpr const char* kInboundName = "INBOUND.HIS";
inline constexpr const char* kOutboundName = "OUTBOUND.HIS";
inline constexpr const char* kLastCallName = "LASTCALL.IM";

std::string Join(const std::string& dir, const std::string& name);
// The name under which dir holds one of InterMail's files: the door finds
// them without regard to letter case, so an existing "lastcall.im" is the
// one to update; the upper-case name when there is none.
std::string FindName(const std::string& dir, const char* name);

// Counts the write steps of a run, for the test hooks that end the process
// or fail as on a full disk at one of them.
struct WriteSteps {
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

// What a run changes: the records to append to each history file at its
// size before the run, and the whole of LASTCALL.IM and of the state.
struct Journal {
  uint64_t InboundBase = 0, OutboundBase = 0;
  feedfiles::Bytes Inbound, Outbound;  // whole records to append
  feedfiles::Bytes LastCall;
  std::string State;
};

// false for a damaged journal (its check sum, its length or its records).
bool ParseJournal(const feedfiles::Bytes& b, Journal& j);
// Carries out the journal in place of a run that died after its commit.
bool FinishJournal(const std::string& dir, const Journal& j, WriteSteps& steps, std::string& error);

// How a commit that failed left InterMail's files.
enum class Left { AsTheyWere, ForTheNextRun };

// A run's own commit. replaceHistories: the history files are written whole
// (a rebuild); existed: whether each history file was there before the run.
bool Commit(const std::string& dir, const Journal& j, bool replaceHistories, const bool existed[2],
            WriteSteps& steps, Left& left, std::string& error);

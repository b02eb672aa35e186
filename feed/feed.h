// One run of wendfeed: the new sessions of binkd's history files go into
// InterMail's INBOUND.HIS, OUTBOUND.HIS and LASTCALL.IM.
//
// A run takes a lock on InterMail's directory (flock), reads every source and the
// present files, and works out all it will write before it writes anything.
// Then it commits: the new LASTCALL.IM and the new state are written to
// temporary files and fsynced, and a journal (the records to append at which
// sizes, the new LASTCALL.IM and the new state) is written to a temporary
// file, fsynced and renamed into place. Only then are the files changed: the
// history files cut back to their sizes before the run and the records
// appended and fsynced, LASTCALL.IM and the state renamed into place, and
// last the journal removed. A run that finds a journal first carries it out
// again, so a run that dies at any point loses no call and adds none twice.
// A run that fails (a full disk) before LASTCALL.IM is replaced cuts the
// history files back and removes the journal and its temporary files:
// InterMail's files are then as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "feed/logset.h"

// Where a run starts in the sources.
enum class FeedStart : uint8_t {
  Continue,  // after what the state says was read; refused without a state
             // when the history files hold calls already
  Rebuild,   // from the beginning: the history files and LASTCALL.IM's mail
             // figures are made anew from the whole of the sources
  FromNow,   // at the sources' present end: nothing that is in them now is added
};

struct FeedOptions {
  std::string Sources[3];  // fdinhist, fdouthist, binlog (SourceRole order); empty: not given
  std::vector<std::string> Logs;  // binkd's text log and its rotated predecessors
  bool ShowProgress = false;      // a progress line on standard error while the logs are read
  // A long log is committed every this many sessions, as a run of its own would be.
  size_t LogBatchSessions = kLogBatchSessions;
  std::string ImDir;
  int64_t Now = 0;  // the local time of the run, seconds since 1970 as local wall-clock time
  int LockWaitSeconds = 60;
  // A test hook: the process ends (exit code kFeedCrashExit) at this write
  // step, counted from 1, with half of the step's bytes written; 0: never.
  int CrashAtStep = 0;
  // A test hook: this write step fails as on a full disk (ENOSPC; EIO for a
  // rename or removal), with half of the step's bytes written; 0: never.
  int FailAtStep = 0;
  // A test hook: this write step is carried out whole and then fails as the
  // fsync after it would (EIO); 0: never.
  int FailAfterStep = 0;
  FeedStart Start = FeedStart::Continue;
};

inline constexpr int kFeedCrashExit = 77;

struct FeedOutcome {
  bool Ok = false;
  std::string Error;  // one line, when not Ok
  std::string Notes;  // lines for the sysop (a source that starts again, a session from the future)
  size_t InboundAdded = 0, OutboundAdded = 0;
  bool Wrote = false;  // false: nothing new, nothing written
};

FeedOutcome RunFeed(const FeedOptions& options);

// The names of wendfeed's own files in InterMail's directory.
inline constexpr const char* kStateName = "wendfeed.state";
inline constexpr const char* kJournalName = "wendfeed.journal";

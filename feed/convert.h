// binkd's sessions turned into InterMail's records: one HistoryRecord per
// call, and the last calls and day counters of LASTCALL.IM. No files here:
// the new records of the sources come in, the records to append and the
// updated LASTCALL.IM bytes go out.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/binkd/binkd.h"
#include "formats/binkd/binkdlog.h"
#include "formats/historycodec.h"

inline constexpr int64_t kSecondsPerDay = 86400;

// The day number (days since 1970-01-01) of a local time.
inline int64_t LocalDay(int64_t localSeconds) {
  return localSeconds >= 0 ? localSeconds / kSecondsPerDay
                           : -((-localSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

// The history record of a FrontDoor-style session: the start's date and
// time as binkd wrote them (local time), the other node's address, name and
// location cut to their fields, the length limited to 65535 seconds, the
// bytes, and the cost on outbound calls only.
HistoryRecord HistoryFromFdHist(const FdHistRecord& r, CallDirection direction);
// The history record of a binary-log session that has no FrontDoor-style
// source: no name and no location.
HistoryRecord HistoryFromBinLog(const BinLogRecord& r);

// The new records of one run, each list in the order of its source.
struct FeedBatch {
  std::vector<FdHistRecord> Inbound;   // fdinhist
  std::vector<FdHistRecord> Outbound;  // fdouthist
  std::vector<BinLogRecord> BinLog;    // binlog
  // Sessions of binkd's text log: each gives what its TakeCall and
  // TakeOutcome say, as the FrontDoor-style history and the binary log
  // would.
  std::vector<LogSession> Log;
  // Which sources the run was given: without a binary log the completed
  // sessions are guessed from the bytes; a binary-log call of a direction
  // whose FrontDoor-style file is not given becomes a call of its own.
  bool HaveInbound = false, HaveOutbound = false, HaveBinLog = false;
};

struct FeedAppend {
  std::vector<HistoryRecord> Inbound, Outbound;  // in the order of their start
  // Sessions that start after today (a mailer's clock that was ahead): they
  // go into the history but are neither counted nor a last call.
  size_t Future = 0;
  uint32_t FirstFuture = 0;  // the earliest start of them
};

// The day counters of LASTCALL.IM as the run found them: lastCall holds the
// file's bytes (224 or more; what follows the record is kept), countersDay
// the day that its Today block counts. Both are brought up to date: the
// sessions are counted on the day they started (today's or yesterday's
// block; older ones only go to the history), the date rolls Today into
// Yesterday as it moves on, and at the end to today, the run's own day.
// The counters' day is the clock's: a session dated after today moves no
// day, and a countersDay after today (the clock was ahead) becomes today
// with the counters as they are.
FeedAppend Convert(const FeedBatch& batch, std::vector<uint8_t>& lastCall, int64_t& countersDay,
                   int64_t today);

// For a rebuild: the counters brought to today as Convert does, then what
// binkd's sessions give (calls, sessions, files, bytes and both last calls)
// set to zero; the human callers and file requests stay.
void ClearMailFigures(std::vector<uint8_t>& lastCall, int64_t& countersDay, int64_t today);

// wendfeed's state file beside InterMail's files: how far each source has
// been read, and the day that LASTCALL.IM's Today block counts. A short text
// file, one line per item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum SourceRole : uint8_t { kFdInHist, kFdOutHist, kBinLog, kSourceRoles };
// The option and binkd setting of each role: "fdinhist", "fdouthist", "binlog".
const char* RoleName(SourceRole role);

// How far a source was read: the end of its last whole record, its size
// then, and the CRC-32 of its first and of its last record read, which tell
// that it is still the same file, only longer.
struct SourceMark {
  bool Known = false;
  uint64_t Offset = 0, Size = 0;
  uint32_t HeadCrc = 0, TailCrc = 0;
  std::string Path;  // as it was last given; for the sysop's eyes
};

// How far each log was read, by the log's content: the CRC-32 of its first
// HeadLength bytes tells it under any name (binkd, binkd.1, binkd.1.gz).
struct LogFileMark {
  uint32_t HeadLength = 0, HeadCrc = 0;
  uint64_t Read = 0;  // the end of its last whole line read (uncompressed)
  uint64_t Size = 0;  // its size then, as it lies on the disk
  std::string Path;   // as last given; for the sysop's eyes
};

struct LogMarks {
  std::vector<LogFileMark> Files;  // oldest first
  // The first line of the earliest session that had not ended: the next
  // run reads again from there.
  bool HaveResume = false;
  size_t ResumeFile = 0;
  uint64_t ResumeAt = 0;
  // A run found that log missing (logrotate was renaming it) and read
  // nothing, at ResumeMissedAt (the run's clock; 0: not noted, as older
  // states have it). The runs wait for it a while (a run whose list of logs
  // the shell made before a rotation, or before another run let it in, can
  // miss it too); then its open sessions are given up.
  bool ResumeMissed = false;
  int64_t ResumeMissedAt = 0;
};

struct FeedState {
  bool HaveCountersDay = false;
  int64_t CountersDay = 0;
  SourceMark Marks[kSourceRoles];
  // The start of the first session that each source gave: from then on it
  // names binkd's sessions, and binkd's text log does not count them again.
  bool HaveFirstSession[kSourceRoles] = {};
  uint32_t FirstSession[kSourceRoles] = {};
  LogMarks Logs;
};

std::string FormatState(const FeedState& state);
// False, with the reason in error, for a text that is not a state file.
bool ParseState(const std::string& text, FeedState& state, std::string& error);

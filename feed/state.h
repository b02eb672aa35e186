// wendfeed's state file beside InterMail's files: how far each source has
// been read, and the day that LASTCALL.IM's Today block counts. A short text
// file, one line per item.
#pragma once

#include <cstdint>
#include <string>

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

struct FeedState {
  bool HaveCountersDay = false;
  int64_t CountersDay = 0;
  SourceMark Marks[kSourceRoles];
};

std::string FormatState(const FeedState& state);
// False, with the reason in error, for a text that is not a state file.
bool ParseState(const std::string& text, FeedState& state, std::string& error);

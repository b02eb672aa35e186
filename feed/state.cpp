#include "feed/state.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kHeader = "wendfeed-state 1";
constexpr const char* kCountersDay = "counters-day";
constexpr const char* kRoleNames[kSourceRoles] = {"fdinhist", "fdouthist", "binlog"};
constexpr const char* kFirstSession = "first-session";
constexpr const char* kLog = "binkd-log";
constexpr const char* kLogResume = "binkd-log-resume";

}  // namespace

const char* RoleName(SourceRole role) {
  return kRoleNames[role];
}

std::string FormatState(const FeedState& state) {
  std::string out = std::string(kHeader) + "\n";
  char line[160];
  if (state.HaveCountersDay) {
    std::snprintf(line, sizeof line, "%s %" PRId64 "\n", kCountersDay, state.CountersDay);
    out += line;
  }
  for (int r = 0; r < kSourceRoles; ++r) {
    const SourceMark& m = state.Marks[r];
    if (!m.Known) continue;
    std::snprintf(line, sizeof line, "%s %" PRIu64 " %" PRIu64 " %08" PRIx32 " %08" PRIx32 " ",
                  kRoleNames[r], m.Offset, m.Size, m.HeadCrc, m.TailCrc);
    out += line;
    out += m.Path;
    out += "\n";
  }
  for (int r = 0; r < kSourceRoles; ++r) {
    if (!state.HaveFirstSession[r]) continue;
    std::snprintf(line, sizeof line, "%s %s %" PRIu32 "\n", kFirstSession, kRoleNames[r],
                  state.FirstSession[r]);
    out += line;
  }
  for (const LogFileMark& m : state.Logs.Files) {
    std::snprintf(line, sizeof line, "%s %" PRIu32 " %08" PRIx32 " %" PRIu64 " %" PRIu64 " ", kLog,
                  m.HeadLength, m.HeadCrc, m.Read, m.Size);
    out += line;
    out += m.Path;
    out += "\n";
  }
  if (state.Logs.HaveResume) {
    // "missed" stays the line's last word, as older readers look for it.
    if (state.Logs.ResumeMissed)
      std::snprintf(line, sizeof line, "%s %zu %" PRIu64 " %" PRId64 " missed\n", kLogResume,
                    state.Logs.ResumeFile, state.Logs.ResumeAt, state.Logs.ResumeMissedAt);
    else
      std::snprintf(line, sizeof line, "%s %zu %" PRIu64 "\n", kLogResume, state.Logs.ResumeFile,
                    state.Logs.ResumeAt);
    out += line;
  }
  return out;
}

bool ParseState(const std::string& text, FeedState& state, std::string& error) {
  state = FeedState{};
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kHeader) {
        error =
            "not a wendfeed state file (its first line is not \"" + std::string(kHeader) + "\")";
        return false;
      }
      first = false;
      continue;
    }
    if (line.empty()) continue;
    char word[24] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "%23s %n", word, &used) != 1) {
      error = "unreadable line \"" + line + "\"";
      return false;
    }
    if (std::strcmp(word, kCountersDay) == 0) {
      if (std::sscanf(line.c_str() + used, "%" SCNd64, &state.CountersDay) != 1) {
        error = "unreadable line \"" + line + "\"";
        return false;
      }
      state.HaveCountersDay = true;
      continue;
    }
    if (std::strcmp(word, kFirstSession) == 0) {
      char name[16] = {};
      uint32_t t = 0;
      int role = -1;
      if (std::sscanf(line.c_str() + used, "%15s %" SCNu32, name, &t) == 2)
        for (int r = 0; r < kSourceRoles; ++r)
          if (std::strcmp(name, kRoleNames[r]) == 0) role = r;
      if (role < 0) {
        error = "unreadable line \"" + line + "\"";
        return false;
      }
      state.HaveFirstSession[role] = true;
      state.FirstSession[role] = t;
      continue;
    }
    if (std::strcmp(word, kLog) == 0) {
      LogFileMark m;
      int pathAt = 0;
      if (std::sscanf(line.c_str() + used, "%" SCNu32 " %" SCNx32 " %" SCNu64 " %" SCNu64 " %n",
                      &m.HeadLength, &m.HeadCrc, &m.Read, &m.Size, &pathAt) != 4 ||
          pathAt == 0) {
        error = "unreadable line \"" + line + "\"";
        return false;
      }
      m.Path = line.substr(static_cast<size_t>(used + pathAt));
      state.Logs.Files.push_back(m);
      continue;
    }
    if (std::strcmp(word, kLogResume) == 0) {
      if (std::sscanf(line.c_str() + used, "%zu %" SCNu64, &state.Logs.ResumeFile,
                      &state.Logs.ResumeAt) != 2) {
        error = "unreadable line \"" + line + "\"";
        return false;
      }
      state.Logs.HaveResume = true;
      state.Logs.ResumeMissed = line.size() > 7 && line.compare(line.size() - 7, 7, " missed") == 0;
      size_t file = 0;
      uint64_t at = 0;
      int64_t missedAt = 0;
      if (state.Logs.ResumeMissed &&
          std::sscanf(line.c_str() + used, "%zu %" SCNu64 " %" SCNd64, &file, &at, &missedAt) == 3)
        state.Logs.ResumeMissedAt = missedAt;
      continue;
    }
    int role = -1;
    for (int r = 0; r < kSourceRoles; ++r)
      if (std::strcmp(word, kRoleNames[r]) == 0) role = r;
    SourceMark m;
    int pathAt = 0;
    if (role < 0 ||
        std::sscanf(line.c_str() + used, "%" SCNu64 " %" SCNu64 " %" SCNx32 " %" SCNx32 " %n",
                    &m.Offset, &m.Size, &m.HeadCrc, &m.TailCrc, &pathAt) != 4 ||
        pathAt == 0) {
      error = "unreadable line \"" + line + "\"";
      return false;
    }
    m.Path = line.substr(static_cast<size_t>(used + pathAt));
    m.Known = true;
    state.Marks[role] = m;
  }
  if (first) {
    error = "the state file is empty";
    return false;
  }
  if (state.Logs.HaveResume && state.Logs.ResumeFile >= state.Logs.Files.size()) {
    error = "its binkd-log-resume names no binkd-log line";
    return false;
  }
  return true;
}

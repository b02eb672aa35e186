// The set of binkd's logs a run reads: each log told by its head under any
// name, plain or gzip-compressed, oldest first, its lines through the
// parser (formats/binkd/binkdlog.h) with the year of its modification time,
// a long one in batches.
#include "feed/logset.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/crc32.h"
#include "common/littleendian.h"
#include "feed/files.h"

namespace {

// The first bytes of a log that tell it under any name.
constexpr size_t kHeadLength = 4096;
// binkd formats a message in 1024 bytes; with the line's head a line is
// shorter than this.
constexpr size_t kLongestLine = 4096;

namespace ff = feedfiles;

std::string Reason(int error) {
  return ff::Reason(error);
}

// A log opened for reading, compressed or not.
struct LogFile {
  gzFile Gz = nullptr;
  ~LogFile() {
    if (Gz) gzclose(Gz);
  }
};

// zlib's input buffer, and the most asked of it at once: a damaged stream
// loses what zlib has inflated but not given yet, up to twice this.
constexpr size_t kGzipBuffer = 1 << 14;

// A stream of an identified log from its beginning, through a descriptor
// of its own (zlib closes that one).
bool OpenStream(const std::string& path, ff::File& log, LogFile& f, std::string& error) {
  ff::File copy;
  const int e = ff::Reopen(log, copy);
  if (e != 0) {
    error = "cannot read binkd's log " + path + ": " + ff::Reason(e);
    return false;
  }
  f.Gz = gzdopen(copy.Fd, "rb");
  if (!f.Gz) {
    error = "cannot read binkd's log " + path + ": out of memory";
    return false;
  }
  copy.Fd = -1;
  gzbuffer(f.Gz, kGzipBuffer);
  return true;
}

// zlib's text of an error, without the "<fd:N>: " that it puts first.
std::string GzipReason(const char* why) {
  const char* colon = std::strstr(why, ">: ");
  return why[0] == '<' && colon ? std::string(colon + 3) : std::string(why);
}

// Up to length bytes; false on a read error (a damaged gzip stream).
bool ReadSome(LogFile& f, uint8_t* data, size_t length, size_t& got, const std::string& path,
              std::string& error) {
  got = 0;
  while (got < length) {
    const size_t ask = std::min(length - got, kGzipBuffer);
    const int n = gzread(f.Gz, data + got, static_cast<unsigned>(ask));
    if (n < 0) {
      int code = 0;
      const char* why = gzerror(f.Gz, &code);
      error = "cannot read binkd's log " + path + ": " +
              (code == Z_ERRNO ? Reason(errno) : GzipReason(why));
      return false;
    }
    if (n == 0) {
      int code = 0;
      const char* why = gzerror(f.Gz, &code);
      if (code != Z_OK) {
        error = "cannot read binkd's log " + path + ": " + GzipReason(why);
        return false;
      }
      break;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// The uncompressed length of a gzip file as its trailer gives it (modulo
// 4 GB), for the progress line; its size on the disk when unreadable.
uint64_t GzipLength(ff::File& file, uint64_t size) {
  ff::Bytes t;
  if (size < 4 || ff::ReadAt(file, size - 4, 4, t) != 0 || t.size() != 4) return size;
  return le::Dword(t.data(), 0);
}

// The most marks of logs not given that the state keeps; the oldest go first.
constexpr size_t kMostKeptMarks = 64;

void LocalYearMonth(int64_t seconds, int& year, int& month) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
}

// Older first: by modification time, then binkd.2 before binkd.1 before binkd.
bool Older(const BinkdLogReader::Given& a, const BinkdLogReader::Given& b) {
  if (a.MtimeSec != b.MtimeSec) return a.MtimeSec < b.MtimeSec;
  if (a.MtimeNsec != b.MtimeNsec) return a.MtimeNsec < b.MtimeNsec;
  if (a.Path.size() != b.Path.size()) return a.Path.size() > b.Path.size();
  return a.Path > b.Path;
}

}  // namespace

bool SeekLog(gzFile gz, uint64_t to, uint64_t reach) {
  // From the start: zlib's own place may be past its reach already (zlib
  // goes back to the start for a compressed log in any case).
  if (gzrewind(gz) < 0) return false;
  if (to <= reach) return gzseek(gz, static_cast<z_off_t>(to), SEEK_SET) >= 0;
  char skipped[kGzipBuffer];
  for (uint64_t left = to; left > 0;) {
    const unsigned ask = static_cast<unsigned>(std::min<uint64_t>(left, sizeof skipped));
    const int n = gzread(gz, skipped, ask);
    if (n <= 0) return false;
    left -= static_cast<unsigned>(n);
  }
  return true;
}

bool SeekLog(gzFile gz, uint64_t to) {
  return SeekLog(gz, to, static_cast<uint64_t>(std::numeric_limits<z_off_t>::max()));
}

struct BinkdLogReader::Stream {
  LogFile File;
};

BinkdLogReader::BinkdLogReader() = default;
BinkdLogReader::~BinkdLogReader() = default;

bool BinkdLogReader::Begin(const std::vector<std::string>& paths, const LogMarks& old,
                           const LogProgress& progress, std::string& error, size_t batchSessions) {
  logs_.clear();
  marks_.clear();
  kept_.clear();
  resumeKept_ = -1;
  hold_ = false;
  missedAt_ = 0;
  damage_.clear();
  damaged_ = false;
  next_ = 0;
  startAt_ = 0;
  changed_ = false;
  parser_ = BinkdLogParser{};
  parserFile_.clear();
  notes_.clear();
  total_ = before_ = 0;
  sessionsShown_ = 0;
  skippedInParts_ = 0;
  stream_.reset();
  old_ = old;
  show_ = progress.Show;
  batch_ = batchSessions > 0 ? batchSessions : 1;
  std::vector<Given> logs;
  for (const std::string& path : paths) {
    Given g;
    g.Path = path;
    g.Handle = std::make_unique<ff::File>();
    // The size first, then the time: every line up to that size was
    // written before that time.
    int e = ff::OpenToRead(path, true, *g.Handle, g.Size);
    if (e == ENOENT) {
      // binkd has not written it yet, or logrotate renamed it just now (the
      // next run finds it under its new name); a folder that is not there
      // is a mistake.
      const size_t slash = path.rfind('/');
      ff::Look dir;
      if (ff::LookThrough(slash == std::string::npos ? "." : path.substr(0, slash + 1), dir) != 0 ||
          dir.What != ff::Kind::Directory) {
        error = "cannot read binkd's log " + path + ": " + Reason(ENOENT);
        return false;
      }
      // Said once logs are known (a name gone while the shell listed them);
      // before binkd's first line there is nothing to say.
      if (!old.Files.empty()) notes_ += "binkd's log " + path + " is not there: passed over\n";
      continue;
    }
    if (e == 0) e = ff::Modified(*g.Handle, g.MtimeSec, g.MtimeNsec);
    if (e != 0) {
      error = "cannot read binkd's log " + path + ": " +
              (e == ff::kNotRegular ? std::string("not a regular file") : ff::Reason(e));
      return false;
    }
    LogFile f;
    if (!OpenStream(path, *g.Handle, f, error)) return false;
    g.Head.resize(kHeadLength);
    size_t got = 0;
    std::string why;
    if (!ReadSome(f, g.Head.data(), g.Head.size(), got, path, why)) {
      damage_ += (damage_.empty() ? "" : "; ") + why;
      continue;
    }
    g.Compressed = !gzdirect(f.Gz);
    // Not what binkd wrote after the size was taken.
    if (!g.Compressed && got > g.Size) got = static_cast<size_t>(g.Size);
    g.Head.resize(got);
    g.HeadLength = static_cast<uint32_t>(got);
    g.HeadCrc = Crc32(g.Head.data(), got);
    g.Uncompressed = g.Compressed ? GzipLength(*g.Handle, g.Size) : g.Size;
    logs.push_back(std::move(g));
  }
  std::stable_sort(logs.begin(), logs.end(), Older);
  Identify(logs, old);
  // The log where the last run's open sessions begin is not given: their
  // ends in the later logs would be passed over for good. Most likely
  // logrotate was renaming it when the logs were listed: this run reads
  // nothing, and a later one goes on; once it has been missing for the
  // runs' patience, those sessions are given up. (A clock set back starts
  // the wait again.)
  if (resumeKept_ >= 0) {
    const std::string& path = kept_[static_cast<size_t>(resumeKept_)].Path;
    const int64_t now = progress.Now;
    missedAt_ = old.ResumeMissed && old.ResumeMissedAt != 0 && old.ResumeMissedAt <= now
                    ? old.ResumeMissedAt
                    : now;
    hold_ = now - missedAt_ < kMissingLogPatienceSeconds;
    notes_ += "binkd's log with a session still open (last seen as " + path + ") is not given" +
              (hold_ ? ": nothing is read this run\n" : " again: its open sessions are given up\n");
    if (!hold_) resumeKept_ = -1;
  }

  // Where to begin: nowhere when no log has changed since the last run;
  // else at the first session that was still open or at the first log that
  // is new or has changed, whichever comes first.
  size_t start = logs_.size();
  for (const Given& g : logs_)
    if (g.Known < 0 || g.Size != old.Files[static_cast<size_t>(g.Known)].Size) changed_ = !hold_;
  for (size_t i = 0; changed_ && i < logs_.size(); ++i) {
    const Given& g = logs_[i];
    if (g.Known >= 0 && old.HaveResume && static_cast<size_t>(g.Known) == old.ResumeFile) {
      start = i;
      startAt_ = old.ResumeAt;
      break;
    }
    if (g.Known < 0 || g.Size != old.Files[static_cast<size_t>(g.Known)].Size) {
      start = i;
      startAt_ = g.Known >= 0 ? old.Files[static_cast<size_t>(g.Known)].Read : 0;
      break;
    }
  }
  next_ = start;
  marks_.resize(logs_.size());
  for (size_t i = 0; i < logs_.size(); ++i) {
    LogFileMark& m = marks_[i];
    const Given& g = logs_[i];
    if (g.Known >= 0) m = old.Files[static_cast<size_t>(g.Known)];
    // Known by its head, which grows with the log: a log first seen nearly
    // empty is told from a later one that begins the same way.
    m.HeadLength = g.HeadLength;
    m.HeadCrc = g.HeadCrc;
    m.Path = g.Path;
  }
  for (size_t i = start; i < logs_.size(); ++i) total_ += logs_[i].Uncompressed;
  shownAt_ = static_cast<int64_t>(time(nullptr));  // a line only for a run of a second or more
  return true;
}

// Which of the logs read before each given one is, by its head; the same
// log given twice counts once; the marks of logs not given are kept.
void BinkdLogReader::Identify(std::vector<Given>& logs, const LogMarks& old) {
  // The same log twice (binkd.1 while logrotate writes binkd.1.gz): the
  // plain one counts, as the compressed one may be unfinished.
  for (Given& g : logs) {
    Given* same = nullptr;
    for (Given& a : logs_)
      if (a.HeadLength > 0 && a.HeadLength == g.HeadLength && a.HeadCrc == g.HeadCrc) same = &a;
    if (!same) {
      logs_.push_back(std::move(g));
      continue;
    }
    if (same->Compressed && !g.Compressed) std::swap(*same, g);
    notes_ += "binkd's log " + g.Path + " is the same log as " + same->Path + ": skipped\n";
  }
  // Each mark is one log's: one whose head begins with the mark's, the
  // oldest first (a short head may begin another log too).
  std::vector<bool> used(old.Files.size(), false);
  for (Given& g : logs_) {
    for (size_t k = 0; k < old.Files.size() && g.Known < 0; ++k) {
      const LogFileMark& m = old.Files[k];
      if (used[k] || m.HeadLength == 0 || m.HeadLength > g.HeadLength ||
          Crc32(g.Head.data(), m.HeadLength) != m.HeadCrc)
        continue;
      if (!g.Compressed && g.Size < m.Read) {
        // Shorter than what was read of it: another log that begins the same.
        notes_ += "binkd's log " + g.Path + " was cut short: it is read again from its beginning\n";
        continue;
      }
      g.Known = static_cast<int>(k);
      used[k] = true;
    }
    g.Head.clear();
    g.Head.shrink_to_fit();
  }
  resumeKept_ = -1;
  for (size_t k = 0; k < old.Files.size(); ++k) {
    if (used[k] || old.Files[k].HeadLength == 0) continue;
    if (old.HaveResume && k == old.ResumeFile) resumeKept_ = static_cast<int>(kept_.size());
    kept_.push_back(old.Files[k]);
  }
  if (kept_.size() > kMostKeptMarks) {
    const size_t drop = kept_.size() - kMostKeptMarks;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<long>(drop));
    resumeKept_ = resumeKept_ >= static_cast<int>(drop) ? resumeKept_ - static_cast<int>(drop) : -1;
  }
}

LogMarks BinkdLogReader::MarksNow() const {
  LogMarks m;
  m.Files = kept_;
  m.Files.insert(m.Files.end(), marks_.begin(), marks_.end());
  const size_t given = kept_.size();
  // An open session of the last run in a log not given stays where it was.
  if (resumeKept_ >= 0) {
    m.HaveResume = m.ResumeMissed = true;
    m.ResumeMissedAt = missedAt_;
    m.ResumeFile = static_cast<size_t>(resumeKept_);
    m.ResumeAt = old_.ResumeAt;
    return m;
  }
  if (parser_.HaveOpen) {
    m.HaveResume = true;
    m.ResumeFile = given + parserFile_[parser_.OpenFile];
    m.ResumeAt = parser_.OpenAt;
    return m;
  }
  // An open session of the last run in a log not read yet stays where it was.
  const size_t firstUnread = parserFile_.empty() ? 0 : next_;
  for (size_t i = firstUnread; old_.HaveResume && i < logs_.size(); ++i)
    if (logs_[i].Known >= 0 && static_cast<size_t>(logs_[i].Known) == old_.ResumeFile) {
      m.HaveResume = true;
      m.ResumeFile = given + i;
      m.ResumeAt = old_.ResumeAt;
    }
  return m;
}

// Opens the next log and goes to where its reading begins.
bool BinkdLogReader::OpenNext(std::string& error) {
  const size_t i = next_;
  const bool first = parserFile_.empty();
  const Given& g = logs_[i];
  const uint64_t oldRead = g.Known >= 0 ? old_.Files[static_cast<size_t>(g.Known)].Read : 0;
  uint64_t from = first ? startAt_ : 0;
  if (from > oldRead) from = oldRead;
  auto stream = std::make_unique<Stream>();
  if (!OpenStream(g.Path, *g.Handle, stream->File, error)) return false;
  if (from > 0 && !SeekLog(stream->File.Gz, from)) {
    error = "cannot read binkd's log " + g.Path + ": cannot seek";
    return false;
  }
  if (buf_.empty()) buf_.resize(1 << 20);
  stream_ = std::move(stream);
  from_ = lineAt_ = from;
  at_ = have_ = 0;
  skipping_ = damaged_ = false;
  // Not what binkd wrote after the size and time were taken: the next run
  // reads that, with a time that is after it.
  limited_ = !g.Compressed;
  limit_ = g.Size;
  skippedBefore_ = parser_.Skipped;
  // The sessions that ended before what was read of it were taken then.
  parser_.BeginFile(oldRead);
  parserFile_.push_back(i);
  return true;
}

void BinkdLogReader::ShowProgress() {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (now == shownAt_) return;
  shownAt_ = now;
  const uint64_t done = before_ + lineAt_ - from_;
  const unsigned pct =
      total_ ? static_cast<unsigned>(std::min<uint64_t>(100, done * 100 / total_)) : 100u;
  std::fprintf(stderr, "\rwendfeed: binkd's log: %zu sessions, file %zu of %zu, %u%% ",
               parser_.Sessions.size() + sessionsShown_, next_ + 1, logs_.size(), pct);
  std::fflush(stderr);
}

// The whole lines of the log from at_ on: to the parser until it holds a
// full batch (full) or to the end of what there is to read; with scan, to
// the end, only for their months.
void BinkdLogReader::Pump(bool scan, bool& full) {
  full = false;
  const Given& g = logs_[next_];
  for (;;) {
    while (at_ < have_) {
      const uint8_t* nl =
          static_cast<const uint8_t*>(std::memchr(buf_.data() + at_, '\n', have_ - at_));
      if (!nl) break;
      const size_t end = static_cast<size_t>(nl - buf_.data());
      if (skipping_) {
        skipping_ = false;
      } else if (end - at_ > kLongestLine) {
        if (!scan) parser_.SkipLine();
      } else {
        size_t len = end - at_;
        if (len > 0 && buf_[at_ + len - 1] == '\r') --len;
        const char* text = reinterpret_cast<const char*>(buf_.data() + at_);
        if (scan)
          parser_.ScanLine(text, len);
        else
          parser_.Line(text, len, lineAt_ + at_);
      }
      at_ = end + 1;
      if (!scan && parser_.Sessions.size() >= batch_) {
        full = true;
        return;
      }
    }
    if (at_ < have_ && have_ - at_ > kLongestLine) {
      // An overlong line: the rest of it is skipped.
      if (!skipping_ && !scan) parser_.SkipLine();
      skipping_ = true;
      at_ = have_;
    }
    std::memmove(buf_.data(), buf_.data() + at_, have_ - at_);
    have_ -= at_;
    lineAt_ += at_;
    at_ = 0;
    if (show_ && !scan) ShowProgress();
    size_t room = buf_.size() - have_;
    if (limited_)
      room =
          static_cast<size_t>(std::min<uint64_t>(room, limit_ - std::min(limit_, lineAt_ + have_)));
    size_t got = 0;
    std::string why;
    if (room > 0 && !damaged_ &&
        !ReadSome(stream_->File, buf_.data() + have_, room, got, g.Path, why)) {
      // What came before the damage is read; the rest waits until it can be.
      damage_ += (damage_.empty() ? "" : "; ") + why;
      damaged_ = true;
    }
    if (got == 0) return;
    have_ += got;
  }
}

bool BinkdLogReader::ReadNext(LogReadResult& out, std::string& error) {
  out = LogReadResult{};
  out.Notes = notes_;
  notes_.clear();
  if (Done()) {
    out.Next = MarksNow();
    return true;
  }
  if (!stream_ && !OpenNext(error)) return false;
  const size_t i = next_;
  const Given& g = logs_[i];
  LogFileMark& m = marks_[i];
  int year = 0, month = 0;
  LocalYearMonth(g.MtimeSec, year, month);
  bool full = false;
  Pump(false, full);
  if (full) {
    // A batch before the log's end, after the line that filled it.
    const uint64_t cut = lineAt_ + at_;
    if (!parser_.YearsKnown()) {
      // The years of its lines come from the log's last line: the rest of
      // it is looked through first, and read again from the batch's end.
      parser_.BeginScan();
      bool ignored = false;
      Pump(true, ignored);
      parser_.EndScan(year, month);
      limit_ = lineAt_ + have_;
      limited_ = true;
      if (!SeekLog(stream_->File.Gz, cut)) {
        error = "cannot read binkd's log " + g.Path + ": cannot seek";
        return false;
      }
      lineAt_ = cut;
      at_ = have_ = 0;
      skipping_ = false;
    }
    parser_.TakeBatch(out.Sessions);
    m.Read = cut;
    m.Size = 0;  // not read to its end
  } else {
    uint64_t read = lineAt_;
    if (damaged_) {
      // The part line before the damage is not a line.
      have_ = 0;
      skipping_ = false;
    } else if (have_ > 0 || skipping_) {
      // A part line at the end of the newest log is still being written:
      // the next run reads it. In an older log it never ends.
      if (i + 1 < logs_.size() || skipping_) {
        if (!skipping_) parser_.SkipLine();
        read = lineAt_ + have_;
      }
    }
    m.Read = read;
    m.Size = damaged_ ? 0 : g.Size;  // a damaged log is tried again
    parser_.EndFile(year, month);
    before_ += g.Uncompressed;
    parser_.Flush(out.Sessions);
    stream_.reset();
    ++next_;
    if (show_ && Done()) std::fprintf(stderr, "\r%70s\r", "");
    const uint64_t skipped = parser_.Skipped - skippedBefore_;
    if (skipped > 0)
      out.Notes += "binkd's log " + g.Path + ": " + std::to_string(skipped) +
                   " line(s) that are not binkd's skipped\n";
  }
  sessionsShown_ += out.Sessions.size();
  for (LogSession& s : out.Sessions) s.DoneFile = parserFile_[s.DoneFile];
  out.Next = MarksNow();
  out.Skipped = parser_.Skipped - skippedInParts_;
  skippedInParts_ = parser_.Skipped;
  return true;
}

bool ReadBinkdLogs(const std::vector<std::string>& paths, const LogMarks& old,
                   const LogProgress& progress, LogReadResult& out, std::string& error) {
  BinkdLogReader reader;
  out = LogReadResult{};
  if (!reader.Begin(paths, old, progress, error)) return false;
  do {
    LogReadResult part;
    if (!reader.ReadNext(part, error)) return false;
    for (LogSession& s : part.Sessions) out.Sessions.push_back(std::move(s));
    out.Next = part.Next;
    out.Skipped += part.Skipped;
    out.Notes += part.Notes;
  } while (!reader.Done());
  return true;
}

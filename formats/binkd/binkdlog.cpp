#include "formats/binkd/binkdlog.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/crc32.h"
#include "feed/files.h"

namespace {

// The first bytes of a log that tell it under any name.
constexpr size_t kHeadLength = 4096;
// binkd formats a message in 1024 bytes; with the line's head a line is
// shorter than this.
constexpr size_t kLongestLine = 4096;
// A session with no line for this long while the log goes on never ends.
constexpr int64_t kOpenSessionLimit = 86400;
// binkd's FrontDoor-style history keeps a name of 31 and a location of 39
// characters.
constexpr size_t kNameLength = 31, kLocationLength = 39;

// The line head: "X DD Mon HH:MM:SS [" is 19 characters.
namespace line_layout {
constexpr size_t kMark = 0, kDay = 2, kMonth = 5, kHour = 9, kMinute = 12, kSecond = 15;
constexpr size_t kId = 18;
}  // namespace line_layout

bool Digit(char c) {
  return c >= '0' && c <= '9';
}
int Two(const char* t) {
  return (t[0] - '0') * 10 + (t[1] - '0');
}
bool TwoDigits(const char* t) {
  return Digit(t[0]) && Digit(t[1]);
}

int MonthOf(const char* t) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m)
    if (std::memcmp(kMonths + 3 * m, t, 3) == 0) return m + 1;
  return 0;
}

bool Starts(const char* t, size_t n, const char* word, size_t& used) {
  const size_t w = std::strlen(word);
  if (n < w || std::memcmp(t, word, w) != 0) return false;
  used = w;
  return true;
}

// A decimal number of up to max; advances at.
bool Number(const char* t, size_t n, size_t& at, uint64_t max, uint64_t& value) {
  const size_t from = at;
  value = 0;
  while (at < n && Digit(t[at])) {
    const uint64_t digit = static_cast<uint64_t>(t[at] - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
    ++at;
  }
  return at > from;
}

bool Char(const char* t, size_t n, size_t& at, char c) {
  if (at >= n || t[at] != c) return false;
  ++at;
  return true;
}

bool Word(const char* t, size_t n, size_t& at, const char* word) {
  const size_t w = std::strlen(word);
  if (n - at < w || std::memcmp(t + at, word, w) != 0) return false;
  at += w;
  return true;
}

// A FidoNet address as binkd writes it: zone:net/node[.point][@domain].
// Advances at to the end of the address (the domain ends at a blank, a comma
// or the end).
bool Address(const char* t, size_t n, size_t& at, uint16_t (&fa)[4]) {
  uint64_t z = 0, net = 0, node = 0, p = 0;
  if (!Number(t, n, at, 0xFFFF, z) || !Char(t, n, at, ':') || !Number(t, n, at, 0xFFFF, net) ||
      !Char(t, n, at, '/') || !Number(t, n, at, 0xFFFF, node))
    return false;
  if (at < n && t[at] == '.' && !Number(t, n, ++at, 0xFFFF, p)) return false;
  if (at < n && t[at] == '@')
    while (at < n && t[at] != ' ' && t[at] != ',') ++at;
  fa[0] = static_cast<uint16_t>(z);
  fa[1] = static_cast<uint16_t>(net);
  fa[2] = static_cast<uint16_t>(node);
  fa[3] = static_cast<uint16_t>(p);
  return true;
}

std::string Cut(const char* t, size_t n, size_t max) {
  return std::string(t, n < max ? n : max);
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

uint32_t Saturate32(uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

FdHistRecord FdHistFromLog(const LogSession& s) {
  FdHistRecord r;
  r.Zone = s.Zone;
  r.Net = s.Net;
  r.Node = s.Node;
  r.Point = s.Point;
  r.TimeStart = s.Start;
  r.TimeEnd = s.End;
  r.StationName = s.Name;
  r.StationLoc = s.Location;
  r.Received = Saturate32(s.BytesReceived);
  r.Sent = Saturate32(s.BytesSent);
  return r;
}

// --- the parser --------------------------------------------------------------------------

void BinkdLogParser::BeginFile(uint64_t takenBefore) {
  if (inFile_) EndFile(0, 0);
  inFile_ = true;
  file_ = static_cast<uint32_t>(files_.size());
  files_.push_back({});
  wraps_ = 0;
  lastMonth_ = 0;
  takenBefore_ = takenBefore;
  yearsFixed_ = false;
}

void BinkdLogParser::EndFile(int mtimeYear, int mtimeMonth) {
  if (!inFile_) return;
  inFile_ = false;
  if (yearsFixed_) return;  // as the look through the file found them
  FileYears& f = files_[file_];
  f.LastYear = lastMonth_ > mtimeMonth ? mtimeYear - 1 : mtimeYear;
  f.Wraps = wraps_;
}

void BinkdLogParser::Abandon(std::unordered_map<uint32_t, Open>::iterator it) {
  ++Abandoned;
  open_.erase(it);
}

bool BinkdLogParser::Head(const char* t, size_t n, Stamp& s, uint32_t& key, size_t& message) {
  namespace L = line_layout;
  const char mark = t[L::kMark];
  const bool markOk = mark == '!' || mark == '?' || mark == '+' || mark == '-' || mark == ' ';
  if (n < L::kId + 3 || !markOk || t[1] != ' ' || !TwoDigits(t + L::kDay) || t[4] != ' ' ||
      t[8] != ' ' || !TwoDigits(t + L::kHour) || t[11] != ':' || !TwoDigits(t + L::kMinute) ||
      t[14] != ':' || !TwoDigits(t + L::kSecond) || t[17] != ' ' || t[L::kId] != '[')
    return false;
  s.Month = static_cast<uint8_t>(MonthOf(t + L::kMonth));
  s.Day = static_cast<uint8_t>(Two(t + L::kDay));
  s.Hour = static_cast<uint8_t>(Two(t + L::kHour));
  s.Minute = static_cast<uint8_t>(Two(t + L::kMinute));
  s.Second = static_cast<uint8_t>(Two(t + L::kSecond));
  size_t at = L::kId + 1;
  uint64_t id = 0;
  if (s.Month == 0 || s.Day < 1 || s.Day > 31 || s.Hour > 23 || s.Minute > 59 || s.Second > 60 ||
      !Number(t, n, at, 0xFFFFFFFFu, id) || !Char(t, n, at, ']') || !Char(t, n, at, ' '))
    return false;
  key = static_cast<uint32_t>(id);
  message = at;
  return true;
}

void BinkdLogParser::CountYears(const Stamp& s) {
  // Going back by half a year or more is a new year (December, then January).
  if (lastMonth_ != 0 && s.Month + 6 <= lastMonth_) ++wraps_;
  lastMonth_ = s.Month;
}

void BinkdLogParser::BeginScan() {
  scanWraps_ = wraps_;
  scanLastMonth_ = lastMonth_;
}

void BinkdLogParser::ScanLine(const char* t, size_t n) {
  Stamp s;
  uint32_t key = 0;
  size_t at = 0;
  if (n > 0 && Head(t, n, s, key, at)) CountYears(s);
}

void BinkdLogParser::EndScan(int mtimeYear, int mtimeMonth) {
  FileYears& f = files_[file_];
  f.LastYear = lastMonth_ > mtimeMonth ? mtimeYear - 1 : mtimeYear;
  f.Wraps = wraps_;
  yearsFixed_ = true;
  wraps_ = scanWraps_;
  lastMonth_ = scanLastMonth_;
}

void BinkdLogParser::Line(const char* t, size_t n, uint64_t offset) {
  if (!inFile_) BeginFile();
  if (n == 0) return;  // binkd starts each run of its own with an empty line
  ++Lines;
  Stamp s;
  uint32_t key = 0;
  size_t at = 0;
  if (!Head(t, n, s, key, at)) {
    ++Skipped;
    return;
  }
  CountYears(s);
  s.File = file_;
  s.Wraps = wraps_;
  lastStamp_ = s;

  const char* m = t + at;
  const size_t mn = n - at;
  size_t used = 0;
  auto it = open_.find(key);
  const bool incoming = Starts(m, mn, "incoming session with ", used);
  if (incoming || Starts(m, mn, "outgoing session with ", used)) {
    if (it != open_.end()) Abandon(it);
    Open& o = open_[key];
    o.Session.Direction = incoming ? Inbound : Outbound;
    o.Start = o.Last = s;
    o.FirstAt = offset;
    return;
  }
  if (it == open_.end()) return;
  Open& o = it->second;
  if (Starts(m, mn, "BEGIN, binkd/", used)) {
    // The id is a new binkd's: the old process ended without a word.
    Abandon(it);
    return;
  }
  o.Last = s;
  if (Starts(m, mn, "SYS ", used)) {
    o.Session.Name = Cut(m + used, mn - used, kNameLength);
  } else if (Starts(m, mn, "LOC ", used)) {
    o.Session.Location = Cut(m + used, mn - used, kLocationLength);
  } else if (Starts(m, mn, "addr: ", used)) {
    // An address that binkd took (its first one is the session's in the
    // history) or found busy (taken after those).
    uint16_t fa[4];
    size_t a = used;
    if (!Address(m, mn, a, fa)) return;
    const bool plain = a == mn;
    const bool remoteIp = Word(m, mn, a, " (remote IP");
    const bool busy = !plain && !remoteIp && Word(m, mn, a, " (n/a or busy)") && a == mn;
    if ((plain || remoteIp) && !o.HaveAccepted) {
      o.HaveAccepted = true;
      o.Session.Zone = fa[0];
      o.Session.Net = fa[1];
      o.Session.Node = fa[2];
      o.Session.Point = fa[3];
    } else if (busy && !o.HaveBusy) {
      o.HaveBusy = true;
      std::memcpy(o.Busy, fa, sizeof fa);
    }
  } else if (Starts(m, mn, "done (", used)) {
    // done (to|from ADDR|?, OK|failed, S/R: sent/rcvd (sent/rcvd bytes))
    size_t a = used;
    uint16_t fa[4] = {};
    bool haveFa = false;
    if (Word(m, mn, a, "to ") || Word(m, mn, a, "from ")) {
      if (!Address(m, mn, a, fa)) {
        ++Skipped;
        return;
      }
      haveFa = true;
    } else if (!Char(m, mn, a, '?')) {
      ++Skipped;
      return;
    }
    bool failed = false;
    uint64_t fs = 0, fr = 0, bs = 0, br = 0;
    if (!Word(m, mn, a, ", ") || !(Word(m, mn, a, "OK") || (failed = Word(m, mn, a, "failed"))) ||
        !Word(m, mn, a, ", S/R: ") || !Number(m, mn, a, 0xFFFFFFFFu, fs) || !Char(m, mn, a, '/') ||
        !Number(m, mn, a, 0xFFFFFFFFu, fr) || !Word(m, mn, a, " (") ||
        !Number(m, mn, a, std::numeric_limits<uint64_t>::max(), bs) || !Char(m, mn, a, '/') ||
        !Number(m, mn, a, std::numeric_limits<uint64_t>::max(), br) ||
        !Word(m, mn, a, " bytes))")) {
      ++Skipped;
      return;
    }
    LogSession& ls = o.Session;
    ls.Failed = failed;
    ls.FilesSent = static_cast<uint32_t>(fs);
    ls.FilesReceived = static_cast<uint32_t>(fr);
    ls.BytesSent = bs;
    ls.BytesReceived = br;
    if (ls.Direction == Inbound) {
      // The address of "from" is the first that the other node gave.
      ls.HasAddress = haveFa;
      ls.Zone = fa[0];
      ls.Net = fa[1];
      ls.Node = fa[2];
      ls.Point = fa[3];
    } else if (o.HaveAccepted) {
      ls.HasAddress = true;
    } else if (o.HaveBusy) {
      ls.HasAddress = true;
      ls.Zone = o.Busy[0];
      ls.Net = o.Busy[1];
      ls.Node = o.Busy[2];
      ls.Point = o.Busy[3];
    }
    ls.DoneFile = file_;
    ls.DoneAt = offset;
    if (offset < takenBefore_) {
      open_.erase(it);
      return;
    }
    Sessions.push_back(std::move(ls));
    stamps_.push_back({o.Start, s});
    open_.erase(it);
  }
}

uint32_t BinkdLogParser::Resolve(const Stamp& s) const {
  const FileYears& f = files_[s.File];
  const int64_t year = static_cast<int64_t>(f.LastYear) - static_cast<int64_t>(f.Wraps - s.Wraps);
  const int64_t t =
      DaysFromCivil(year, s.Month, s.Day) * 86400 + s.Hour * 3600 + s.Minute * 60 + s.Second;
  if (t < 0) return 0;
  return t > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

void BinkdLogParser::Finish() {
  Settle();
}

void BinkdLogParser::Flush(std::vector<LogSession>& out) {
  Settle();
  out.swap(Sessions);
  Sessions.clear();
  Sessions.shrink_to_fit();
  stamps_.clear();
  stamps_.shrink_to_fit();
}

void BinkdLogParser::TakeBatch(std::vector<LogSession>& out) {
  Resolved();
  NoteOpen();
  out.clear();
  out.swap(Sessions);
  stamps_.clear();
}

void BinkdLogParser::Resolved() {
  for (size_t i = 0; i < Sessions.size(); ++i) {
    Sessions[i].Start = Resolve(stamps_[i].Start);
    Sessions[i].End = Resolve(stamps_[i].End);
  }
}

void BinkdLogParser::NoteOpen() {
  HaveOpen = false;
  for (const auto& [key, o] : open_) {
    const size_t f = o.Start.File;
    if (!HaveOpen || f < OpenFile || (f == OpenFile && o.FirstAt < OpenAt)) {
      HaveOpen = true;
      OpenFile = f;
      OpenAt = o.FirstAt;
    }
  }
}

void BinkdLogParser::Settle() {
  if (inFile_) EndFile(0, 0);
  Resolved();
  HaveOpen = false;
  if (files_.empty() || Lines == 0) return;
  const int64_t last = Resolve(lastStamp_);
  for (auto it = open_.begin(); it != open_.end();) {
    if (static_cast<int64_t>(Resolve(it->second.Last)) + kOpenSessionLimit < last) {
      ++Abandoned;
      it = open_.erase(it);
      continue;
    }
    ++it;
  }
  NoteOpen();
}

// --- the files ---------------------------------------------------------------------------

namespace {

namespace ff = feedfiles;

std::string Reason(int error) {
  return ff::Reason(error);
}

uint32_t CrcOf(const uint8_t* data, size_t length) {
  uint32_t crc = 0;
  for (size_t at = 0; at < length;) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(length - at, 0xFFFF));
    crc = Crc32(crc, data + at, n);
    at += n;
  }
  return crc;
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
  return static_cast<uint64_t>(t[0]) | static_cast<uint64_t>(t[1]) << 8 |
         static_cast<uint64_t>(t[2]) << 16 | static_cast<uint64_t>(t[3]) << 24;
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
    g.HeadCrc = CrcOf(g.Head.data(), got);
    g.Uncompressed = g.Compressed ? GzipLength(*g.Handle, g.Size) : g.Size;
    logs.push_back(std::move(g));
  }
  std::stable_sort(logs.begin(), logs.end(), Older);
  Identify(logs, old);
  // The log where the last run's open sessions begin is not given: their
  // ends in the later logs would be passed over for good. Most likely
  // logrotate was renaming it when the logs were listed: this run reads
  // nothing, and the next one goes on; a second run without it gives those
  // sessions up.
  if (resumeKept_ >= 0) {
    const std::string& path = kept_[static_cast<size_t>(resumeKept_)].Path;
    hold_ = !old.ResumeMissed;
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
          CrcOf(g.Head.data(), m.HeadLength) != m.HeadCrc)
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
  if (from > 0 && gzseek(stream->File.Gz, static_cast<z_off_t>(from), SEEK_SET) < 0) {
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
      if (gzseek(stream_->File.Gz, static_cast<z_off_t>(cut), SEEK_SET) < 0) {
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

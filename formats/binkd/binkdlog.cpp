#include "formats/binkd/binkdlog.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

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

// zone:net/node.point as Address reads it, into the session's fields.
void SetAddress(LogSession& s, const uint16_t (&fa)[4]) {
  s.Zone = fa[0];
  s.Net = fa[1];
  s.Node = fa[2];
  s.Point = fa[3];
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
      SetAddress(o.Session, fa);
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
      SetAddress(ls, fa);
    } else if (o.HaveAccepted) {
      ls.HasAddress = true;
    } else if (o.HaveBusy) {
      ls.HasAddress = true;
      SetAddress(ls, o.Busy);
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

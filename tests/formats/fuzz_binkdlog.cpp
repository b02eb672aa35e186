// binkd's text log as a damaged disk, another program or a remote node's
// texts may make it: the lines of two log files (split at the first NUL)
// through the log's parser, then its sessions through the conversion into
// InterMail's records; and the first file's lines in batches, which must
// give what they give at once.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "feed/convert.h"
#include "formats/binkd/binkdlog.h"

namespace {

void FeedLines(BinkdLogParser& p, const uint8_t* data, size_t size) {
  p.BeginFile();
  size_t at = 0;
  while (at < size) {
    const void* nl = std::memchr(data + at, '\n', size - at);
    const size_t end = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : size;
    if (!nl) {
      p.SkipLine();  // a part line that never ends
      break;
    }
    p.Line(reinterpret_cast<const char*>(data + at), end - at, at);
    at = end + 1;
  }
}

// The lines of one file in batches of two, the years looked up ahead as the
// reader of a long log does: the same sessions, in the same order, as the
// file read at once.
void CheckBatches(const uint8_t* data, size_t size) {
  struct Line {
    size_t At, Length;
  };
  std::vector<Line> lines;
  for (size_t at = 0; at < size;) {
    const void* nl = std::memchr(data + at, '\n', size - at);
    if (!nl) break;
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nl) - data);
    lines.push_back({at, end - at});
    at = end + 1;
  }
  auto text = [data](const Line& l) { return reinterpret_cast<const char*>(data + l.At); };
  BinkdLogParser once;
  once.BeginFile();
  for (const Line& l : lines) once.Line(text(l), l.Length, l.At);
  once.EndFile(2026, 12);
  once.Finish();
  BinkdLogParser batched;
  batched.BeginFile();
  std::vector<LogSession> got, batch;
  for (size_t i = 0; i < lines.size(); ++i) {
    batched.Line(text(lines[i]), lines[i].Length, lines[i].At);
    if (batched.Sessions.size() < 2) continue;
    if (!batched.YearsKnown()) {
      batched.BeginScan();
      for (size_t j = i + 1; j < lines.size(); ++j)
        batched.ScanLine(text(lines[j]), lines[j].Length);
      batched.EndScan(2026, 12);
    }
    batched.TakeBatch(batch);
    got.insert(got.end(), batch.begin(), batch.end());
  }
  batched.EndFile(2026, 12);
  batched.Finish();
  got.insert(got.end(), batched.Sessions.begin(), batched.Sessions.end());
  if (got.size() != once.Sessions.size() || batched.Skipped != once.Skipped ||
      batched.HaveOpen != once.HaveOpen || (once.HaveOpen && batched.OpenAt != once.OpenAt))
    abort();
  for (size_t i = 0; i < got.size(); ++i) {
    const LogSession &a = got[i], &b = once.Sessions[i];
    if (a.Start != b.Start || a.End != b.End || a.DoneAt != b.DoneAt || a.Node != b.Node ||
        a.Direction != b.Direction || a.Failed != b.Failed || a.Name != b.Name)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const size_t first = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  CheckBatches(data, first);
  BinkdLogParser p;
  FeedLines(p, data, first);
  p.EndFile(2026, 12);
  if (first < size) {
    FeedLines(p, data + first + 1, size - first - 1);
    p.EndFile(2027, 1);
  }
  p.Finish();
  if (p.Skipped > p.Lines + 2) abort();
  for (const LogSession& s : p.Sessions) {
    if (s.Name.size() > 31 || s.Location.size() > 39) abort();
    if (s.DoneFile > 1) abort();
  }
  if (p.HaveOpen && p.OpenFile > 1) abort();
  FeedBatch batch;
  batch.Log = p.Sessions;
  std::vector<uint8_t> lastCall(kLastCallRecordSize, 0);
  int64_t day = 20809;
  const FeedAppend out = Convert(batch, lastCall, day, 20809);
  if (out.Inbound.size() + out.Outbound.size() > p.Sessions.size()) abort();
  for (const std::vector<HistoryRecord>* list : {&out.Inbound, &out.Outbound})
    for (const HistoryRecord& h : *list) {
      if (h.RemoteName.Len > 30 || h.RemoteInfo.Len > 38) abort();
      for (uint8_t i = 0; i < h.RemoteName.Len; ++i)
        if (h.RemoteName[i] < 0x20 || h.RemoteName[i] == 0x7F) abort();
    }
  if (lastCall.size() != kLastCallRecordSize) abort();
  return 0;
}

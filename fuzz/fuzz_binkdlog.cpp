// binkd's text log as a damaged disk, another program or a remote node's
// texts may make it: the lines of two log files (split at the first NUL)
// through the log's parser, then its sessions through the conversion into
// InterMail's records.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "feed/binkdlog.h"
#include "feed/convert.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const size_t first = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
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

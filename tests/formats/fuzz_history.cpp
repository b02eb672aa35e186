// INBOUND.HIS and OUTBOUND.HIS as remote mailers' data made them: the
// history codec on every record, then the whole door in a local ANSI session
// on them: the day index at start-up, today's and yesterday's call lists of
// both directions, page by page.
#include "door/reports/history.h"
#include "door/session.h"
#include "tests/formats/fuzz_bbs.h"

namespace {

void CheckRecords(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + kHistoryRecordSize <= size; at += kHistoryRecordSize) {
    const HistoryRecord r = DecodeHistoryRecord(data + at);
    if (r.RemoteName.Len > 30 || r.RemoteInfo.Len > 38) abort();
    for (uint8_t i = 0; i < r.RemoteName.Len; ++i)
      if (IsControlChar(r.RemoteName[i])) abort();
    for (uint8_t i = 0; i < r.RemoteInfo.Len; ++i)
      if (IsControlChar(r.RemoteInfo[i])) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tm = testmachine;
  static const bool once = (fuzzbbs::PlainBbs(), true);
  (void)once;
  CheckRecords(data, size);
  // The first half of the input is INBOUND.HIS, the rest OUTBOUND.HIS.
  const size_t half = size / 2;
  fuzzbbs::WriteFile("IM/INBOUND.HIS", data, half);
  fuzzbbs::WriteFile("IM/OUTBOUND.HIS", data + half, size - half);
  fuzzbbs::StartDoor();
  for (const char* choice : {"I", "O", "A", "B"}) {
    tm::Wait(10);
    tm::Type(choice);
    // A key for every page of the list and for its closing prompt.
    for (int page = 0; page < 8; ++page) {
      tm::Wait(10);
      tm::Type(" ");
    }
  }
  const int code = fuzzbbs::EndWithF5();
  if (code != 0 && code != tm::kStarved) abort();
  return 0;
}

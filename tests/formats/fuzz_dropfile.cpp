// DOOR32.SYS and DOOR.SYS as a BBS (and through it the caller) wrote them:
// the first byte chooses the file's name (odd: DOOR32.SYS, even: DOOR.SYS),
// the rest is the file. The whole door starts on it for a caller on COM1,
// shows the information screen, and the sysop ends the session with F5; a
// file the door cannot read ends it with exit code 10.
#include "door/session.h"
#include "tests/formats/fuzz_bbs.h"

namespace {

constexpr int kExitBadDoorInfo = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tm = testmachine;
  static const bool once = (fuzzbbs::PlainBbs(), true);
  (void)once;
  if (size == 0) return 0;
  const std::string name = (data[0] & 1) != 0 ? "DOOR32.SYS" : "DOOR.SYS";
  fuzzbbs::WriteFile("WENDLE.CFG", fuzzbbs::SetupRecordBytes("C:\\IM", "C:\\" + name));
  fuzzbbs::WriteFile(name, data + 1, size - 1);
  fuzzbbs::StartDoor();  // the pause after the start-up scan
  tm::Wait(10);
  tm::Type("\\");
  const int code = fuzzbbs::EndWithF5();
  if (code != 0 && code != kExitBadDoorInfo && code != tm::kStarved) abort();
  // Whatever the file says, the time left is within a day.
  if (TheSession.TimeAllowed < 0 || TheSession.TimeAllowed > kSecondsPerDay) abort();
  return 0;
}

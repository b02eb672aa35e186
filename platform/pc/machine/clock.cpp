// The clock: the system's local clock (SystemMilliseconds), or under the
// test machine a virtual one that stands still until the program sleeps or
// the test moves it; a program that keeps waiting for keys that never come
// is stopped as starved.

#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"

namespace host {

bool (*ScriptEmpty)() = nullptr;
std::function<void()> TimedAction;
int64_t TimedActionAt = 0;

namespace {
int64_t gVirtualNow = 0;
int64_t gLastKeyRead = 0;  // virtual time of the last key taken (or of the run's start)
int64_t gRunStart = 0;

constexpr int64_t kHour = 3600 * 1000;
// A program that waits this long with no key left is starved...
constexpr int64_t kStarvedAfterLastKey = 2 * kHour;
// ...and no test runs longer than this in virtual time.
constexpr int64_t kLongestRun = 48 * kHour;
}  // namespace

void SetVirtualClock(int64_t milliseconds) {
  gVirtualNow = milliseconds;
}

void AdvanceVirtualClock(uint32_t milliseconds) {
  gVirtualNow += milliseconds;
}

int64_t VirtualClock() {
  return gVirtualNow;
}

void NoteKeyRead() {
  gLastKeyRead = gVirtualNow;
}

void NoteRunStart() {
  gRunStart = gVirtualNow;
  gLastKeyRead = gVirtualNow;
}

int64_t NowMilliseconds() {
  if (TestMode) return gVirtualNow;
  return SystemMilliseconds();
}

int64_t ElapsedMilliseconds() {
  if (TestMode) return gVirtualNow;
  return MonotonicMilliseconds();
}

void SleepMilliseconds(uint32_t ms) {
  if (TestMode) {
    gVirtualNow += ms;
    if (TimedAction && gVirtualNow >= TimedActionAt) {
      const std::function<void()> action = std::move(TimedAction);
      TimedAction = nullptr;
      action();
    }
    bool noKeysLeft = ScriptEmpty == nullptr || ScriptEmpty();
    if (ExitJump != nullptr &&
        ((noKeysLeft && gVirtualNow - gLastKeyRead >= kStarvedAfterLastKey) ||
         gVirtualNow - gRunStart >= kLongestRun))
      Exit(kStarvedExit);
    return;
  }
  SystemSleep(ms);
}

}  // namespace host

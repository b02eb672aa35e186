// The clock on Windows: the system time, and the local calendar by the
// system's time zone.
#include <windows.h>

#include <chrono>

#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/program/program.h"
#include "platform/win/win.h"

namespace host {

namespace {
constexpr uint64_t kFileTimePerMs = 10000;
}  // namespace

int64_t SystemMilliseconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>((t - win::kEpochAsFileTime) / kFileTimePerMs);
}

int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemSleep(uint32_t ms) {
  Sleep(ms);
}

void LocalCalendar(int64_t milliseconds, Calendar& c) {
  const uint64_t t = static_cast<uint64_t>(milliseconds) * kFileTimePerMs + win::kEpochAsFileTime;
  FILETIME ft{static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(t >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    CalendarOfEpoch(milliseconds, c);
    return;
  }
  c = Calendar{local.wYear,
               static_cast<uint8_t>(local.wMonth),
               static_cast<uint8_t>(local.wDay),
               static_cast<uint8_t>(local.wDayOfWeek),
               static_cast<uint8_t>(local.wHour),
               static_cast<uint8_t>(local.wMinute),
               static_cast<uint8_t>(local.wSecond)};
}

}  // namespace host

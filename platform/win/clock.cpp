// The clock on Windows: the system time, and the local calendar by the
// system's time zone.
#include <windows.h>

#include <chrono>

#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/program/program.h"

namespace host {

namespace {
// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochAsFileTime = 116444736000000000ULL;
constexpr uint64_t kFileTimePerMs = 10000;
}  // namespace

int64_t SystemMilliseconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>((t - kEpochAsFileTime) / kFileTimePerMs);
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
  const uint64_t t = static_cast<uint64_t>(milliseconds) * kFileTimePerMs + kEpochAsFileTime;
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

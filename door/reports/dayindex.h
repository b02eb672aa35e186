// The day index: the first record of today and of yesterday in each history
// file, found once at start-up.
#pragma once

#include <cstdint>

struct DayIndex {
  int32_t InboundToday;
  int32_t InboundYesterday;
  int32_t OutboundToday;
  int32_t OutboundYesterday;
  int16_t YesterdayDay;
  int16_t YesterdayMonth;
};
extern DayIndex TheDayIndex;

inline constexpr uint8_t MonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void BuildDayIndex();

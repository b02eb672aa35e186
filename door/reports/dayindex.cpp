// The start-up scan that finds today's and yesterday's first records.
#include "door/reports/dayindex.h"

DayIndex TheDayIndex;

void BuildDayIndex() {}

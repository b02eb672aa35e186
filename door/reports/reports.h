// The reports of the main menu.
#pragma once

#include "door/reports/history.h"

void ShowCallList(CallDirection direction, ReportDay day);
void ShowLastCalls();
void ShowActivitySummary(ReportDay day);

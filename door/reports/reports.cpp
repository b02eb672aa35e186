// The call lists, the last calls and the activity summary.
#include "door/reports/reports.h"

void ShowCallList(CallDirection, ReportDay) {}
void ShowLastCalls() {}
void ShowActivitySummary(ReportDay) {}

// InterMail's history files and LASTCALL.IM, read through explicit codecs.
#include "door/reports/history.h"

HistoryRecord DecodeHistoryRecord(const uint8_t*) { return {}; }
LastCallRecord DecodeLastCallRecord(const uint8_t*) { return {}; }
LastCallRecord ReadLastCallRecord() { return {}; }
void Open(HistoryFile& h, CallDirection) { h.Pos = 0; }
int32_t RecordCount(HistoryFile&) { return 0; }
void Seek(HistoryFile& h, int32_t record) { h.Pos = record; }
int32_t Position(const HistoryFile& h) { return h.Pos; }
bool AtEnd(HistoryFile&) { return true; }
void ReadNext(HistoryFile& h, HistoryRecord&) { ++h.Pos; }
uint8_t ReadBlock(HistoryFile&, HistoryRecord (&)[kBlockRecords]) { return 0; }
void Close(HistoryFile&) {}
Text HistoryFileName(CallDirection) { return Text(); }
Text LastCallFileName() { return Text(); }

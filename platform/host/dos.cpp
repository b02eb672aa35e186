// DOS on Linux (being written).
#include "platform/dos.h"

#include "platform/host/dos_internal.h"
#include "platform/host/host.h"

namespace host {
// Answers DOS calls with fixed results or their own input and keeps no state, so the order of
// calls does not matter. DosOpen and DosCreate fail, and the calls that take a handle report
// kDosInvalidHandle. DosExit and RunError end the process through host::Exit.
void SetPositionalArgs(const std::vector<std::string>&) {}
void MapDrive(char, const std::string&) {}
void ClearDriveMappings() {}
uint16_t ResolveDosPath(std::string_view p, std::string& h) {
  // Filled in despite the error result, because a caller about to create the file takes its path
  // from here.
  h.assign(p);
  return kDosFileNotFound;
}
uint16_t DosErrorFromErrno(int, FileOp) {
  return kDosAccessDenied;
}
void SetDosMajorVersion(uint8_t) {}
void SetCaseMapRoutine(uint8_t (*)(uint8_t)) {}
void CloseAllDosFiles() {}
}  // namespace host

uint8_t DosArgCount() {
  return 0;
}
Text DosArg(uint8_t) {
  return Text();
}
DosDate DosGetDate() {
  return DosDate{2026, 12, 22, 2};
}
DosTime DosGetTime() {
  return DosTime{12, 0, 0, 0};
}
uint16_t DosOpen(const Text&, DosOpenMode, DosFile&) {
  return kDosFileNotFound;
}
uint16_t DosCreate(const Text&, DosFile&) {
  return kDosAccessDenied;
}
uint16_t DosRead(DosFile, void*, uint16_t, uint16_t& got) {
  got = 0;
  return kDosInvalidHandle;
}
uint16_t DosWrite(DosFile, const void*, uint16_t) {
  return kDosInvalidHandle;
}
uint16_t DosSeek(DosFile, int32_t) {
  return kDosInvalidHandle;
}
uint16_t DosFilePos(DosFile, int32_t& p) {
  p = 0;
  return kDosInvalidHandle;
}
uint16_t DosFileSize(DosFile, int32_t& s) {
  s = 0;
  return kDosInvalidHandle;
}
uint16_t DosTruncate(DosFile) {
  return kDosInvalidHandle;
}
uint16_t DosCommit(DosFile) {
  return kDosInvalidHandle;
}
uint16_t DosClose(DosFile& f) {
  // The caller's handle is invalidated even though the close reports an error.
  f.Handle = -1;
  return kDosInvalidHandle;
}
uint16_t DosReadLine(DosFile, Text& line, bool& atEnd) {
  line = Text();
  // Ends a read-until-end loop that ignores the result.
  atEnd = true;
  return kDosInvalidHandle;
}
uint16_t DosFindFirst(const Text&, uint8_t) {
  return kDosFileNotFound;
}
uint8_t DosMajorVersion() {
  return 5;
}
bool DosCountryInfo(uint8_t (&block)[kCountryInfoSize]) {
  for (auto& b : block) b = 0;
  return true;
}
uint8_t DosCallCaseMap(FarPointer, uint8_t c) {
  return c;
}
void DosExit(uint8_t code) {
  host::Exit(code);
}
void RunError(uint16_t code) {
  // Linux passes on the low 8 bits of an exit status: 200 arrives whole, 258 as 2.
  host::Exit(code);
}

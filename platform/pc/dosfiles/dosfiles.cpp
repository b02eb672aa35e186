// DOS on the emulated PC: the programs' file handles and reading of text
// lines, the command line, date and time, version and country information,
// directory search and the run-time error report, the same on every system.
// Paths, files and the errors of each system are the system's own
// (platform/posix/files.cpp, platform/win/files.cpp): this file works on the
// host files they open.
//
// A read or write on a handle opened the other way round is access denied (5),
// as DOS reports it. Reading past the end is not an error here: DosRead
// reports how much arrived and the caller decides.
#include "platform/pc/dosfiles/dosfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"

namespace {

constexpr uint16_t kDosWriteFault = 29;

std::vector<std::string> gArgs;
uint8_t gDosMajor = 5;
uint8_t (*gCaseMap)(uint8_t) = nullptr;
// The far address the country block gives for the case-map routine when one
// is set: any non-null value serves, the routine is reached through it only.
constexpr FarPointer kCaseMapAddress = 0x00700CA5;

// --- handles -------------------------------------------------------------------------
// DOS numbers its handles from 5 (0-4 are the standard devices). Each open
// file keeps a read-ahead buffer for DosReadLine.
constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 250;
constexpr size_t kLineBufferSize = 4096;

struct OpenFile {
  bool Used = false;
  host::HostFile File = host::kNoHostFile;
  bool CanRead = false;
  bool CanWrite = false;
  std::vector<uint8_t> Buffer;  // read ahead by DosReadLine
  size_t BufferPos = 0;
  bool SawCtrlZ = false;  // the text ended at a Ctrl-Z
};
OpenFile gFiles[kMaxHandles];

OpenFile* FileOf(DosFile f) {
  int i = f.Handle - kFirstHandle;
  if (i < 0 || i >= kMaxHandles || !gFiles[i].Used) return nullptr;
  return &gFiles[i];
}

// Gives back what DosReadLine read ahead, so that the host's file position is
// the program's again.
uint16_t SyncPosition(OpenFile& f) {
  size_t unread = f.Buffer.size() - f.BufferPos;
  f.Buffer.clear();
  f.BufferPos = 0;
  if (unread > 0) return host::HostSkip(f.File, -static_cast<int64_t>(unread));
  return kDosOk;
}

uint16_t AddHandle(host::HostFile hostFile, bool canRead, bool canWrite, DosFile& file) {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (gFiles[i].Used) continue;
    gFiles[i] = OpenFile();
    gFiles[i].Used = true;
    gFiles[i].File = hostFile;
    gFiles[i].CanRead = canRead;
    gFiles[i].CanWrite = canWrite;
    file.Handle = static_cast<int16_t>(kFirstHandle + i);
    return kDosOk;
  }
  host::HostClose(hostFile);
  return kDosTooManyOpenFiles;
}

// --- paths ---------------------------------------------------------------------------------
std::string FromText(const Text& t) {
  return std::string(reinterpret_cast<const char*>(t.Data), t.Len);
}

uint8_t Fold(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// DOS-style wildcard match of a whole name, without regard to case: * any
// run of characters, ? any one character. A pattern ending in ".*" also
// matches a name without an extension ("*.*" matches README).
bool WildMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                Fold(static_cast<uint8_t>(pattern[p])) == Fold(static_cast<uint8_t>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return WildMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace

namespace host {

void SetPositionalArgs(const std::vector<std::string>& args) {
  gArgs = args;
}

void SetDosMajorVersion(uint8_t major) {
  gDosMajor = major;
}

void SetCaseMapRoutine(uint8_t (*routine)(uint8_t)) {
  gCaseMap = routine;
}

void CloseAllDosFiles() {
  for (OpenFile& f : gFiles) {
    if (f.Used) host::HostClose(f.File);
    f = OpenFile();
  }
}

}  // namespace host

namespace {

// The calendar of now: on the test machine the virtual clock, which is
// local time already.
int64_t CalendarNow(host::Calendar& c) {
  const int64_t ms = host::NowMilliseconds();
  if (host::TestMode)
    host::CalendarOfEpoch(ms, c);
  else
    host::LocalCalendar(ms, c);
  return ms;
}

}  // namespace

namespace host {

void CalendarOfEpoch(int64_t milliseconds, Calendar& c) {
  int64_t seconds = milliseconds / 1000;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  c.Hour = static_cast<uint8_t>(rest / 3600);
  c.Minute = static_cast<uint8_t>(rest / 60 % 60);
  c.Second = static_cast<uint8_t>(rest % 60);
  // 1970-01-01 was a Thursday.
  c.DayOfWeek = static_cast<uint8_t>(((days % 7) + 11) % 7);
  // Days to the proleptic Gregorian calendar (400-year eras from 0000-03-01).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  c.Year = static_cast<uint16_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  c.Month = static_cast<uint8_t>(month);
  c.Day = static_cast<uint8_t>(day);
}

}  // namespace host

// --- command line ------------------------------------------------------------------------
uint8_t DosArgCount() {
  return static_cast<uint8_t>(std::min<size_t>(gArgs.size(), 255));
}

Text DosArg(uint8_t index) {
  Text t;
  if (index >= 1 && index <= gArgs.size()) {
    const std::string& a = gArgs[index - 1];
    t.Set(a.data(), a.size());
  }
  return t;
}

// --- clock ---------------------------------------------------------------------------------
DosDate DosGetDate() {
  host::Calendar c;
  CalendarNow(c);
  return DosDate{c.Year, c.Month, c.Day, c.DayOfWeek};
}

DosTime DosGetTime() {
  host::Calendar c;
  const int64_t ms = CalendarNow(c);
  return DosTime{c.Hour, c.Minute, c.Second, static_cast<uint8_t>((ms % 1000) / 10)};
}

// --- files ---------------------------------------------------------------------------------
uint16_t DosOpen(const Text& name, DosOpenMode mode, DosFile& file) {
  std::string path;
  uint16_t r = host::ResolveDosPath(FromText(name), path);
  if (r != kDosOk) return r;
  if (host::IsDirectory(path)) return kDosAccessDenied;  // DOS opens no directory
  host::HostFile hostFile;
  r = host::HostOpen(path, mode, hostFile);
  if (r != kDosOk) return r;
  return AddHandle(hostFile, mode != DosOpenMode::Write, mode != DosOpenMode::Read, file);
}

uint16_t DosCreate(const Text& name, DosFile& file) {
  // DOS refuses to create a name with wildcards (the setup program asks for
  // one when a wildcard matched nothing); Linux would make a file named "*".
  for (uint8_t i = name.Length(); i > 0 && name[i - 1] != '\\' && name[i - 1] != '/'; --i)
    if (name[i - 1] == '*' || name[i - 1] == '?') return kDosPathNotFound;
  std::string path;
  uint16_t r = host::ResolveDosPath(FromText(name), path);
  if (r != kDosOk && r != kDosFileNotFound) return r;
  if (host::IsDirectory(path)) return kDosAccessDenied;
  host::HostFile hostFile;
  r = host::HostCreate(path, hostFile);
  if (r != kDosOk) return r;
  return AddHandle(hostFile, true, true, file);
}

uint16_t DosRead(DosFile file, void* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanRead) return kDosAccessDenied;
  if (uint16_t r = SyncPosition(*f)) return r;
  size_t n = 0;
  const uint16_t r = host::HostRead(f->File, buffer, count, n);
  got = static_cast<uint16_t>(n);
  return r;
}

uint16_t DosWrite(DosFile file, const void* buffer, uint16_t count) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanWrite) return kDosAccessDenied;
  if (uint16_t r = SyncPosition(*f)) return r;
  f->SawCtrlZ = false;
  return host::HostWrite(f->File, buffer, count);
}

uint16_t DosSeek(DosFile file, int32_t position) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  f->Buffer.clear();
  f->BufferPos = 0;
  f->SawCtrlZ = false;
  // DOS takes the position as an unsigned 32-bit number.
  return host::HostSeek(f->File, static_cast<uint32_t>(position));
}

uint16_t DosFilePos(DosFile file, int32_t& position) {
  position = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  int64_t at = 0;
  if (uint16_t r = host::HostTell(f->File, at)) return r;
  position = static_cast<int32_t>(at - static_cast<int64_t>(f->Buffer.size() - f->BufferPos));
  return kDosOk;
}

uint16_t DosFileSize(DosFile file, int32_t& size) {
  size = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  int64_t bytes = 0;
  if (uint16_t r = host::HostSize(f->File, bytes)) return r;
  size = static_cast<int32_t>(bytes);
  return kDosOk;
}

uint16_t DosTruncate(DosFile file) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanWrite) return kDosAccessDenied;
  if (uint16_t r = SyncPosition(*f)) return r;
  return host::HostTruncate(f->File);
}

uint16_t DosCommit(DosFile file) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  return host::HostCommit(f->File);
}

uint16_t DosClose(DosFile& file) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  const uint16_t r = host::HostClose(f->File);
  *f = OpenFile();
  file.Handle = -1;
  // The host file is gone even when closing reports an error, but a failed
  // close may have lost written data: report it.
  return r;
}

uint16_t DosReadLine(DosFile file, Text& line, bool& atEnd) {
  line = Text();
  atEnd = false;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanRead) return kDosAccessDenied;
  // The next byte of the file (-1 at its end), from the read-ahead buffer.
  uint16_t error = kDosOk;
  auto next = [&](bool take) -> int {
    if (f->BufferPos == f->Buffer.size()) {
      f->Buffer.resize(kLineBufferSize);
      f->BufferPos = 0;
      size_t n = 0;
      error = host::HostReadSome(f->File, f->Buffer.data(), kLineBufferSize, n);
      if (error != kDosOk) n = 0;
      f->Buffer.resize(n);
      if (n == 0) return -1;
    }
    int c = f->Buffer[f->BufferPos];
    if (take) ++f->BufferPos;
    return c;
  };
  if (f->SawCtrlZ) {
    atEnd = true;
    return kDosOk;
  }
  bool any = false;
  for (;;) {
    int c = next(true);
    if (error != kDosOk) return error;
    if (c < 0) {
      atEnd = !any;
      return kDosOk;
    }
    if (c == 0x1A) {  // Ctrl-Z: the text ends here
      f->SawCtrlZ = true;
      atEnd = !any;
      return kDosOk;
    }
    if (c == '\n') return kDosOk;
    if (c == '\r') {
      if (next(false) == '\n') next(true);
      return error;
    }
    any = true;
    line.Push(static_cast<uint8_t>(c));  // beyond 255 characters the rest is skipped
  }
}

// --- directory search ----------------------------------------------------------------------
uint16_t DosFindFirst(const Text& pattern, uint8_t attributes) {
  std::string dosPath = FromText(pattern);
  // The last component is matched against the directory's entries.
  size_t cut = dosPath.find_last_of("\\/");
  std::string dirPart, name;
  if (cut == std::string::npos) {
    bool drive = dosPath.size() >= 2 && dosPath[1] == ':';
    dirPart = drive ? dosPath.substr(0, 2) : "";
    name = drive ? dosPath.substr(2) : dosPath;
  } else {
    dirPart = dosPath.substr(0, cut + 1);
    name = dosPath.substr(cut + 1);
  }
  if (name.empty()) return kDosPathNotFound;  // "C:\IM\" names no entry
  bool wild = HasWildcards(name);
  bool wantDirs = (attributes & kAttrDirectory) != 0;
  if (!wild) {
    std::string path;
    uint16_t r = host::ResolveDosPath(dosPath, path);
    if (r != kDosOk) return r;
    return (host::IsDirectory(path) && !wantDirs) ? kDosFileNotFound : kDosOk;
  }
  std::string dir;
  uint16_t r = host::ResolveDosPath(dirPart.empty() ? "." : dirPart, dir);
  if (r != kDosOk) return kDosPathNotFound;
  if (!host::IsDirectory(dir)) return kDosPathNotFound;
  bool found = false;
  r = host::FindInDirectory(
      dir, [&](std::string_view n) { return WildMatch(name, n); }, wantDirs, found);
  if (r != kDosOk) return r;
  return found ? kDosOk : kDosNoMoreFiles;
}

// --- version and country ---------------------------------------------------------------------
uint8_t DosMajorVersion() {
  return gDosMajor;
}

bool DosCountryInfo(uint8_t (&block)[kCountryInfoSize]) {
  for (auto& b : block) b = 0;
  // United States conventions: date format 0 (m d y), "$", "," thousands,
  // "." decimals, "-" date and ":" time separators, two currency digits.
  block[2] = '$';
  block[7] = ',';
  block[9] = '.';
  block[11] = '-';
  block[13] = ':';
  block[16] = 2;
  block[0x16] = ',';  // data-list separator
  FarPointer routine = gCaseMap != nullptr ? kCaseMapAddress : 0;
  block[kCountryCaseMapOffset + 0] = static_cast<uint8_t>(routine & 0xFF);
  block[kCountryCaseMapOffset + 1] = static_cast<uint8_t>((routine >> 8) & 0xFF);
  block[kCountryCaseMapOffset + 2] = static_cast<uint8_t>((routine >> 16) & 0xFF);
  block[kCountryCaseMapOffset + 3] = static_cast<uint8_t>((routine >> 24) & 0xFF);
  return true;
}

uint8_t DosCallCaseMap(FarPointer routine, uint8_t c) {
  // Linux has no case-map routine: only the test machine's stands behind the
  // address the country block gave.
  if (routine == kCaseMapAddress && gCaseMap != nullptr) return gCaseMap(c);
  return c;
}

// --- ending the program ------------------------------------------------------------------------
namespace host {

const char* RunErrorMeaning(uint16_t code) {
  switch (code) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "file access denied";
    case kDosInvalidHandle:
      return "invalid file handle";
    case kDosInvalidDrive:
      return "invalid drive number";
    case kDosNoMoreFiles:
      return "no more files";
    case kDosWriteFault:
      return "write fault";
    case kDosDiskReadError:
      return "read fault";
    case kIoReadPastEnd:
      return "disk read error";
    case kIoWriteError:
      return "disk write error";
    case kIoFileNotOpen:
      return "file not open";
    case kRunErrorInvalidPointer:
      return "invalid pointer operation";
    default:
      return nullptr;
  }
}

}  // namespace host

void DosExit(uint8_t code) {
  host::Exit(code);
}

void DosLogLine(const Text& line, bool ending) {
  std::string text = "wendle: ";
  for (uint8_t i = 0; i < line.Len; ++i) {
    const uint8_t c = line[i];
    if (c >= 0x20 && c < 0x7F)
      text += static_cast<char>(c);
    else if (c >= 0x80)
      text += console::GlyphUtf8(c);
    else
      text += ' ';
  }
  text += '\n';
  if (host::TestMode) {
    host::ErrorText += text;
    return;
  }
  if (!host::start::StderrIsLog()) return;
  if (ending)
    host::ExitReport += text;
  else if (console::Mode() == console::ConsoleMode::Headless)
    host::exiting::WriteReport(text);
}

void RunError(uint16_t code) {
  uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %u at %04X:%04X.", code, at >> 16,
                at & 0xFFFF);
  Text t;
  t.Set(report, std::strlen(report));
  CrtWriteLn(t);
  // A BBS keeps the door's standard error in its log; there the number gets
  // its meaning in words. The copy is written by host::Exit once the
  // terminal is restored: written now, it would go onto the alternate screen
  // and vanish with it. host::Exit does not return (under the test machine
  // it jumps back to the test), so nothing that owns memory may still be
  // alive when it is called.
  const char* meaning = host::RunErrorMeaning(code);
  char copy[96];
  std::snprintf(copy, sizeof copy, meaning != nullptr ? "%s (%s)\n" : "%s\n", report,
                meaning != nullptr ? meaning : "");
  if (host::TestMode)
    host::ErrorText += copy;
  else
    host::ExitReport += copy;
  host::Exit(code);
}

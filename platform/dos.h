// DOS as the programs use it: command line, clock, files with DOS error
// numbers, directory search, version and country information, the run-time
// error report and program exit. Every file operation returns 0 or a DOS /
// run-time error number.
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "platform/ports.h"

// --- error numbers ------------------------------------------------------------
inline constexpr uint16_t kDosOk = 0;
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosInvalidDrive = 15;
inline constexpr uint16_t kDosNoMoreFiles = 18;
inline constexpr uint16_t kDosDiskReadError = 30;  // also sharing / general failure
inline constexpr uint16_t kIoReadPastEnd = 100;    // "disk read error": read past the end
inline constexpr uint16_t kIoWriteError = 101;     // disk write error (disk full)
inline constexpr uint16_t kIoFileNotOpen = 103;

// --- command line -----------------------------------------------------------------
uint8_t DosArgCount();       // positional arguments, without the host's own options
Text DosArg(uint8_t index);  // 1-based; an argument that is not there reads as empty

// --- clock --------------------------------------------------------------------------
struct DosDate {
  uint16_t Year;
  uint8_t Month, Day, DayOfWeek;
};
struct DosTime {
  uint8_t Hour, Minute, Second, Hundredths;
};
DosDate DosGetDate();
DosTime DosGetTime();

// --- files --------------------------------------------------------------------------
struct DosFile {
  int16_t Handle = -1;
};
enum class DosOpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

uint16_t DosOpen(const Text& name, DosOpenMode mode, DosFile& file);
uint16_t DosCreate(const Text& name, DosFile& file);  // create or truncate, read/write
// Reads up to count bytes; got tells how many arrived (0 at the end).
uint16_t DosRead(DosFile file, void* buffer, uint16_t count, uint16_t& got);
// Writes count bytes; a short write (disk full) is error 101.
uint16_t DosWrite(DosFile file, const void* buffer, uint16_t count);
uint16_t DosSeek(DosFile file, int32_t position);  // from the start
uint16_t DosFilePos(DosFile file, int32_t& position);
uint16_t DosFileSize(DosFile file, int32_t& size);
uint16_t DosTruncate(DosFile file);  // cut the file at the current position
uint16_t DosCommit(DosFile file);    // flush to disk (int 21h function 68h)
uint16_t DosClose(DosFile& file);
// Reads one line of a text file (CR LF or LF ends it; Ctrl-Z ends the file).
// atEnd is set when no line was left; line is then empty.
uint16_t DosReadLine(DosFile file, Text& line, bool& atEnd);

// --- directory search ------------------------------------------------------------------
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrAny = 0x3F;
// 0 when at least one entry matches the name (wildcards * and ?), else the
// DOS error (2, 3, 18).
uint16_t DosFindFirst(const Text& pattern, uint8_t attributes);

// --- version and country ----------------------------------------------------------------
uint8_t DosMajorVersion();
inline constexpr uint8_t kCountryInfoSize = 34;
inline constexpr uint8_t kCountryCaseMapOffset = 0x12;  // far address: offset word, segment word
// Function 0x38, current country; false when DOS reports an error.
bool DosCountryInfo(uint8_t (&block)[kCountryInfoSize]);
// Calls the country's case-map routine: a character in, its upper case out.
uint8_t DosCallCaseMap(FarPointer routine, uint8_t c);

// --- ending the program --------------------------------------------------------------------
[[noreturn]] void DosExit(uint8_t code);
// "Runtime error N at SSSS:OOOO." on the screen (and, on Linux, standard
// error), then exit with code N.
[[noreturn]] void RunError(uint16_t code);
// A message the door has just shown the sysop on the local screen, for the
// BBS's log as well: on Linux and Windows one line on standard error,
// whenever the local screen is no terminal a sysop watches (headless, the
// caller on standard input and output, a door of a daemon), and always when
// `ending` (the door ends over it; the line is written once the terminal
// is put back). Never onto the caller's line. Under DOS the screen is all.
void DosLogLine(const Text& line, bool ending);

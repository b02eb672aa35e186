// The emulated PC's DOS files as the rest of the platform sees them: the
// command line the program sees, drive mappings, path resolution, the
// system's host files they stand on, the calendar, the DOS version and
// country case map.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace host {

// --- command line ------------------------------------------------------------
// The positional arguments (host options already taken out).
void SetPositionalArgs(const std::vector<std::string>& args);

// --- drives --------------------------------------------------------------------
// Drive letter (any case) -> host directory. An unmapped drive does not exist.
void MapDrive(char letter, const std::string& directory);
void ClearDriveMappings();

// Resolves a DOS path (or a host path starting with "/") to a host path.
// Each component is matched against the real directory entries without regard
// to letter case (an exact match wins). When the last component does not
// exist, it is kept as given (for creating) and the result is kDosFileNotFound;
// a missing directory on the way gives kDosPathNotFound. 0 when the whole
// path exists.
uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath);

// --- the system's files (platform/posix/files.cpp, platform/win/files.cpp) -------------------
// What the DOS handles of platform/pc/dosfiles/dosfiles.cpp stand on. Every call answers
// with a DOS error number (0: done), as the system's error maps to it.
using HostFile = intptr_t;  // a descriptor or a HANDLE
inline constexpr HostFile kNoHostFile = -1;
bool IsDirectory(const std::string& path);
// An entry that is neither a directory nor a regular file: a FIFO, a device,
// a socket (which a program reading files could wait on for ever).
bool IsSpecialFile(const std::string& path);
// Opens an existing file (not a directory) for what mode allows.
uint16_t HostOpen(const std::string& path, DosOpenMode mode, HostFile& file);
// Creates a file or empties one, for reading and writing.
uint16_t HostCreate(const std::string& path, HostFile& file);
// Reads count bytes, fewer only at the end of the file.
uint16_t HostRead(HostFile file, void* buffer, size_t count, size_t& got);
// Reads what one read gives (at most count; 0 at the end).
uint16_t HostReadSome(HostFile file, void* buffer, size_t count, size_t& got);
uint16_t HostWrite(HostFile file, const void* buffer, size_t count);
uint16_t HostSeek(HostFile file, int64_t position);  // from the start
uint16_t HostSkip(HostFile file, int64_t delta);     // from the current position
uint16_t HostTell(HostFile file, int64_t& position);
uint16_t HostSize(HostFile file, int64_t& size);
uint16_t HostTruncate(HostFile file);  // at the current position
uint16_t HostCommit(HostFile file);    // to the disk
uint16_t HostClose(HostFile file);
// found: an entry of the host directory matches (directories only when
// wantDirs).
uint16_t FindInDirectory(const std::string& directory,
                         const std::function<bool(std::string_view)>& match, bool wantDirs,
                         bool& found);
// Whether the host directory exists (each system's files answer it).
bool DirectoryExists(const std::string& directory);

// --- the calendar -----------------------------------------------------------------------------
struct Calendar {
  uint16_t Year;
  uint8_t Month, Day, DayOfWeek;  // DayOfWeek: 0 Sunday
  uint8_t Hour, Minute, Second;
};
// Milliseconds since the epoch in the system's local time zone (the
// system's own), and as they stand (the test machine's clock is local).
void LocalCalendar(int64_t milliseconds, Calendar& calendar);
void CalendarOfEpoch(int64_t milliseconds, Calendar& calendar);

// --- version and country ---------------------------------------------------------
void SetDosMajorVersion(uint8_t major);
// nullptr: DOS has no case-map routine (as on Linux).
void SetCaseMapRoutine(uint8_t (*routine)(uint8_t));

// Closes every file the program left open (between test runs).
void CloseAllDosFiles();

}  // namespace host

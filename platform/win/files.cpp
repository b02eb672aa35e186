// DOS on Windows: the programs' paths and the host files under their handles
// (platform/pc/dosfiles/dosfiles.cpp), with Windows' errors as DOS error numbers.
//
// The setup file's paths are Windows paths already ("C:\IM\LASTCALL.IM"):
// a drive letter is Windows' own drive unless --drive=X:DIR maps it to a
// directory; "C:NAME" is taken from the drive's root, as on the other
// builds; slashes and backslashes both separate components. Windows matches
// names without regard to letter case, as DOS does.
//
// Files are opened sharing reading, writing and deleting with every other
// program: a history file that InterMail or binkd holds open is still read,
// and the door never stops the mailer from writing it.
//
//   Windows error                              open/other   read   write
//   FILE_NOT_FOUND                                  2          2      2
//   PATH_NOT_FOUND INVALID_NAME BAD_PATHNAME
//     FILENAME_EXCED_RANGE INVALID_DRIVE            3          3      3
//   TOO_MANY_OPEN_FILES                             4          4      4
//   ACCESS_DENIED SHARING_VIOLATION
//     LOCK_VIOLATION WRITE_PROTECT FILE_EXISTS      5          5      5
//   INVALID_HANDLE                                  6          6      6
//   DISK_FULL HANDLE_DISK_FULL                      5 (open)   101    101
//   anything else                                   30         30     29
#include <windows.h>

#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/win/win.h"

namespace {

constexpr uint16_t kDosWriteFault = 29;

std::map<char, std::string> gDrives;  // upper-case letter -> directory

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

enum class FileOp { Open, Read, Write, Other };

uint16_t DosError(DWORD error, FileOp op) {
  switch (error) {
    case ERROR_SUCCESS:
      return kDosOk;
    case ERROR_FILE_NOT_FOUND:
      return kDosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return kDosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kDosTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kDosAccessDenied;
    case ERROR_INVALID_HANDLE:
      return kDosInvalidHandle;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return op == FileOp::Open ? kDosAccessDenied : kIoWriteError;
    default:
      return op == FileOp::Write ? kDosWriteFault : kDosDiskReadError;
  }
}

uint16_t LastError(FileOp op) {
  return DosError(GetLastError(), op);
}

HANDLE H(host::HostFile file) {
  return reinterpret_cast<HANDLE>(file);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(win::Wide(path).c_str());
}

// The directory part of a path ("" for none).
std::string Parent(const std::string& path) {
  const size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) return std::string();
  if (cut == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

}  // namespace

namespace host {

bool IsDirectory(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DirectoryExists(const std::string& directory) {
  return IsDirectory(directory);
}

bool IsSpecialFile(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DEVICE) != 0;
}

void MapDrive(char letter, const std::string& directory) {
  gDrives[Fold(letter)] = directory;
}

void ClearDriveMappings() {
  gDrives.clear();
}

uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath) {
  hostPath.clear();
  if (dosPath.empty()) return kDosFileNotFound;
  std::string path;
  const bool drive =
      dosPath.size() >= 2 && dosPath[1] == ':' &&
      ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
  if (drive) {
    auto it = gDrives.find(Fold(dosPath[0]));
    path = it != gDrives.end() ? it->second : std::string(1, Fold(dosPath[0])) + ":";
    dosPath.remove_prefix(2);
    // "C:NAME" from the drive's root, as on the other builds.
    if (!path.empty() && !IsSeparator(path.back())) path += '\\';
    while (!dosPath.empty() && IsSeparator(dosPath.front())) dosPath.remove_prefix(1);
  }
  for (char c : dosPath) {
    // A run of separators counts as one.
    const char d = IsSeparator(c) ? '\\' : c;
    if (d == '\\' && !path.empty() && path.back() == '\\' && path.size() > 1) continue;
    path += d;
  }
  for (char& c : path)
    if (c == '/') c = '\\';
  hostPath = path;
  if (Attributes(path) != INVALID_FILE_ATTRIBUTES) return kDosOk;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) {
    const std::string parent = Parent(path);
    return parent.empty() || IsDirectory(parent) ? kDosFileNotFound : kDosPathNotFound;
  }
  return error == ERROR_ACCESS_DENIED ? kDosAccessDenied : kDosPathNotFound;
}

// --- host files -------------------------------------------------------------------------------

uint16_t HostOpen(const std::string& path, DosOpenMode mode, HostFile& file) {
  const DWORD access = mode == DosOpenMode::Read    ? GENERIC_READ
                       : mode == DosOpenMode::Write ? GENERIC_WRITE
                                                    : GENERIC_READ | GENERIC_WRITE;
  HANDLE h = CreateFileW(win::Wide(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError(FileOp::Open);
  file = reinterpret_cast<HostFile>(h);
  return kDosOk;
}

uint16_t HostCreate(const std::string& path, HostFile& file) {
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError(FileOp::Open);
  file = reinterpret_cast<HostFile>(h);
  return kDosOk;
}

uint16_t HostRead(HostFile file, void* buffer, size_t count, size_t& got) {
  got = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (got < count) {
    DWORD n = 0;
    if (!ReadFile(H(file), p + got, static_cast<DWORD>(count - got), &n, nullptr))
      return LastError(FileOp::Read);
    if (n == 0) break;
    got += n;
  }
  return kDosOk;
}

uint16_t HostReadSome(HostFile file, void* buffer, size_t count, size_t& got) {
  DWORD n = 0;
  got = 0;
  if (!ReadFile(H(file), buffer, static_cast<DWORD>(count), &n, nullptr))
    return LastError(FileOp::Read);
  got = n;
  return kDosOk;
}

uint16_t HostWrite(HostFile file, const void* buffer, size_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!WriteFile(H(file), p + done, static_cast<DWORD>(count - done), &n, nullptr))
      return LastError(FileOp::Write);
    if (n == 0) return kIoWriteError;
    done += n;
  }
  return kDosOk;
}

uint16_t HostSeek(HostFile file, int64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (!SetFilePointerEx(H(file), to, nullptr, FILE_BEGIN)) return LastError(FileOp::Other);
  return kDosOk;
}

uint16_t HostSkip(HostFile file, int64_t delta) {
  LARGE_INTEGER by;
  by.QuadPart = delta;
  if (!SetFilePointerEx(H(file), by, nullptr, FILE_CURRENT)) return LastError(FileOp::Other);
  return kDosOk;
}

uint16_t HostTell(HostFile file, int64_t& position) {
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(H(file), zero, &at, FILE_CURRENT)) return LastError(FileOp::Other);
  position = at.QuadPart;
  return kDosOk;
}

uint16_t HostSize(HostFile file, int64_t& size) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(H(file), &s)) return LastError(FileOp::Other);
  size = s.QuadPart;
  return kDosOk;
}

uint16_t HostTruncate(HostFile file) {
  if (!SetEndOfFile(H(file))) return LastError(FileOp::Write);
  return kDosOk;
}

uint16_t HostCommit(HostFile file) {
  // A handle that cannot be flushed (a device) has nothing to flush.
  if (!FlushFileBuffers(H(file)) && GetLastError() != ERROR_INVALID_FUNCTION)
    return LastError(FileOp::Write);
  return kDosOk;
}

uint16_t HostClose(HostFile file) {
  if (!CloseHandle(H(file))) return LastError(FileOp::Write);
  return kDosOk;
}

uint16_t FindInDirectory(const std::string& directory,
                         const std::function<bool(std::string_view)>& match, bool wantDirs,
                         bool& found) {
  found = false;
  std::string pattern = directory;
  if (!pattern.empty() && !IsSeparator(pattern.back()) && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  HANDLE h = FindFirstFileW(win::Wide(pattern).c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES
               ? kDosOk
               : DosError(error, FileOp::Open);
  }
  do {
    const std::string name = win::Narrow(entry.cFileName);
    if (name == "." || name == "..") continue;
    if (!match(name)) continue;
    if (!wantDirs && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    found = true;
    break;
  } while (FindNextFileW(h, &entry));
  FindClose(h);
  return kDosOk;
}

}  // namespace host

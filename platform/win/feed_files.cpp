// wendfeed's file operations on Windows (feed/files.h): files shared for
// reading, writing and deleting with binkd, InterMail and the door; a file
// made whole by writing a temporary file beside it, flushing it and moving it
// over the old one (MoveFileExW, write-through); the lock a byte range of a
// lock file in InterMail's directory (LockFileEx). A reparse point (a
// symbolic link or a junction) at a name is never followed where the Linux
// build refuses a link. Errors are the C library's error numbers, as the
// rest of wendfeed knows them.
#include <windows.h>

// After windows.h, whose types they use.
#include <bcrypt.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "feed/files.h"
#include "platform/win/win.h"

namespace feedfiles {

namespace {

constexpr const char* kTempPrefix = "wendfeed";
constexpr const char* kTempSuffix = ".tmp";
// The lock: a file of its own in InterMail's directory, left there.
constexpr const char* kLockName = "wendfeed.lock";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kTempTries = 100;
constexpr int kTempRandomChars = 6;
constexpr uint32_t kReadOnlyMode = 0444;
constexpr uint32_t kWritableMode = 0644;

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

int Last() {
  return ErrnoOf(GetLastError());
}

HANDLE HandleOf(const File& file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(file.Fd));
}

// Gives the handle to the C library's descriptor table (the File holds a
// descriptor, as on Linux); closed with it.
int Adopt(HANDLE h, File& file) {
  file.Fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (file.Fd < 0) {
    CloseHandle(h);
    return EMFILE;
  }
  return 0;
}

int Fill(const WIN32_FILE_ATTRIBUTE_DATA& data, Look& look) {
  look = Look{};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    look.What = Kind::Link;
  else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    look.What = Kind::Directory;
  else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
    look.What = Kind::Other;
  else
    look.What = Kind::Regular;
  look.Size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  look.Mode =
      (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? kReadOnlyMode : kWritableMode;
  return 0;
}

// The open file must be a regular one on a disk; its size.
int Regular(File& file, bool refuseLink, uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info;
  const HANDLE h = HandleOf(file);
  if (GetFileType(h) != FILE_TYPE_DISK) return kNotRegular;
  if (!GetFileInformationByHandle(h, &info)) return Last();
  if (refuseLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotRegular;
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return 0;
}

int Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags, File& file) {
  (void)file.Close();
  HANDLE h = CreateFileW(win::Wide(path).c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Last();
  return Adopt(h, file);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "\\" + name;
}

}  // namespace

int Modified(File& file, int64_t& seconds, int64_t& nanoseconds) {
  FILETIME written;
  if (!GetFileTime(HandleOf(file), nullptr, nullptr, &written)) return Last();
  constexpr uint64_t kFileTimePerSecond = 10000000;
  const uint64_t t =
      ((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime) -
      win::kEpochAsFileTime;
  seconds = static_cast<int64_t>(t / kFileTimePerSecond);
  nanoseconds = static_cast<int64_t>(t % kFileTimePerSecond) * 100;
  return 0;
}

int LookAt(const std::string& path, Look& look) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  look = Look{};
  if (!GetFileAttributesExW(win::Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    const int e = Last();
    return e == ENOENT ? 0 : e;
  }
  return Fill(data, look);
}

int LookThrough(const std::string& path, Look& look) {
  look = Look{};
  HANDLE h = CreateFileW(win::Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int e = Last();
    return e == ENOENT ? 0 : e;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  const int e = ok ? 0 : Last();
  CloseHandle(h);
  if (!ok) return e;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  data.dwFileAttributes = info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
  data.nFileSizeHigh = info.nFileSizeHigh;
  data.nFileSizeLow = info.nFileSizeLow;
  return Fill(data, look);
}

int MayWrite(const std::string& path) {
  const DWORD a = GetFileAttributesW(win::Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Last();
  return (a & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

File::~File() {
  (void)Close();
}

int File::Close() {
  if (Fd < 0) return 0;
  const int r = _close(Fd);
  Fd = -1;
  return r == 0 ? 0 : EIO;
}

int OpenToRead(const std::string& path, bool followLink, File& file, uint64_t& size) {
  int e =
      Open(path, GENERIC_READ, OPEN_EXISTING, followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, file);
  if (e != 0) return e;
  e = Regular(file, !followLink, size);
  if (e != 0) (void)file.Close();
  return e;
}

int ReadAt(File& file, uint64_t at, size_t length, Bytes& out) {
  out.resize(length);
  for (size_t done = 0; done < length;) {
    OVERLAPPED where{};
    const uint64_t from = at + done;
    where.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), out.data() + done, static_cast<DWORD>(length - done), &n,
                  &where) &&
        GetLastError() != ERROR_HANDLE_EOF)
      return Last();
    if (n == 0) return EIO;  // the file became shorter
    done += n;
  }
  return 0;
}

int Reopen(File& file, File& copy) {
  (void)copy.Close();
  copy.Fd = _dup(file.Fd);
  if (copy.Fd < 0) return EMFILE;
  if (_lseeki64(copy.Fd, 0, SEEK_SET) < 0) {
    (void)copy.Close();
    return EIO;
  }
  return 0;
}

// A file's owner and rights are not looked at here: InterMail's directory
// on Windows is guarded by its folder's access list.
int ReadWhole(const std::string& path, Bytes& out, bool& trusted) {
  trusted = true;
  return ReadWhole(path, out);
}

int ReadWhole(const std::string& path, Bytes& out) {
  File file;
  uint64_t size = 0;
  const int e = OpenToRead(path, false, file, size);
  if (e != 0) return e;
  out.clear();
  uint8_t buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), buf, sizeof buf, &n, nullptr)) return Last();
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return 0;
}

int OpenToWrite(const std::string& path, File& file, uint64_t& size) {
  int e = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, file);
  if (e != 0) return e;
  e = Regular(file, true, size);
  if (e != 0) (void)file.Close();
  return e;
}

int WriteAt(File& file, uint64_t at, const uint8_t* data, size_t length) {
  for (size_t done = 0; done < length;) {
    OVERLAPPED where{};
    const uint64_t to = at + done;
    where.Offset = static_cast<DWORD>(to & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(to >> 32);
    DWORD n = 0;
    if (!WriteFile(HandleOf(file), data + done, static_cast<DWORD>(length - done), &n, &where))
      return Last();
    if (n == 0) return EIO;
    done += n;
  }
  return 0;
}

int Truncate(File& file, uint64_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  const HANDLE h = HandleOf(file);
  if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return Last();
  return 0;
}

int Sync(File& file) {
  return FlushFileBuffers(HandleOf(file)) ? 0 : Last();
}

uint32_t NewFileMode() {
  return kWritableMode;
}

int CreateTemp(const std::string& dir, const char* stem, uint32_t /*mode*/, File& file,
               std::string& path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  (void)file.Close();
  for (int tries = 0; tries < kTempTries; ++tries) {
    uint8_t random[kTempRandomChars];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return EIO;
    std::string name = std::string(stem) + "-";
    for (uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
    name += kTempSuffix;
    const std::string full = Join(dir, name);
    // Created only where nothing is yet.
    const int e = Open(full, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, file);
    if (e == EEXIST) continue;
    if (e != 0) return e;
    path = full;
    return 0;
  }
  return EEXIST;
}

bool IsTempName(const std::string& name) {
  const size_t p = std::strlen(kTempPrefix), s = std::strlen(kTempSuffix);
  return name.size() > p + s && name.compare(0, p, kTempPrefix) == 0 &&
         name.compare(name.size() - s, s, kTempSuffix) == 0;
}

int Rename(const std::string& from, const std::string& to) {
  // On the disk when this returns, the old file replaced whole.
  return MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : Last();
}

int Remove(const std::string& path) {
  return DeleteFileW(win::Wide(path).c_str()) ? 0 : Last();
}

int SyncDir(const std::string& /*dir*/) {
  // A directory has nothing of its own to flush on Windows: the moves are
  // written through.
  return 0;
}

int ListDir(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW entry;
  HANDLE h = FindFirstFileW(win::Wide(Join(dir, "*")).c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOf(error);
  }
  do {
    const std::string name = win::Narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &entry));
  FindClose(h);
  return 0;
}

int LockDir(const std::string& dir, int waitSeconds, File& lock) {
  // The lock file itself, never what a link at its name points to.
  int e = Open(Join(dir, kLockName), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
               FILE_FLAG_OPEN_REPARSE_POINT, lock);
  if (e != 0) return e;
  uint64_t size = 0;
  e = Regular(lock, true, size);
  if (e != 0) {
    (void)lock.Close();
    return e;
  }
  for (int tries = waitSeconds * 10;; --tries) {
    OVERLAPPED whole{};
    if (LockFileEx(HandleOf(lock), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &whole))
      return 0;
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
      const int error = Last();
      (void)lock.Close();
      return error;
    }
    if (tries <= 0) {
      (void)lock.Close();
      return EWOULDBLOCK;
    }
    Sleep(100);
  }
}

int64_t LocalNow() {
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
  constexpr uint64_t kFileTimePerSecond = 10000000;
  const uint64_t t = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  return static_cast<int64_t>((t - win::kEpochAsFileTime) / kFileTimePerSecond);
}

std::string Reason(int error) {
  if (error == kNotRegular) return "not a regular file";
  return std::strerror(error);
}

}  // namespace feedfiles

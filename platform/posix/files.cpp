// DOS on Linux: the programs' paths and the host files under their handles
// (platform/pc/dosfiles/dosfiles.cpp), with Linux's errors as DOS error numbers.
//
// Paths are taken as the setup file holds them. "C:\IM\\LASTCALL.IM" is
// drive C:, then the components IM and LASTCALL.IM: backslashes and slashes
// both separate components and a run of them counts as one. Each component is
// looked up in the real directory without regard to letter case, as DOS does
// (an exact match wins). A drive letter stands for the host directory given
// with --drive=X:DIR; a drive without one does not exist (path not found, as
// DOS answers for a missing drive). A path that starts with "/" is a host path:
// no drive is mapped for it. A path without a drive is relative to the current
// directory; one that starts with a backslash is relative to the root of the
// current drive: the mapped drive whose directory holds the current
// directory, or the host's root when none does. A host path is walked like
// the others from the host's root, so that the door's joined names
// ("/srv/im" + "\LASTCALL.IM") work too: an exact name is used as it is.
//
// Host errors become DOS error numbers (DosErrorFromErrno):
//
//   errno                               open/other   read   write
//   ENOENT  file missing, directory there    2          2      2
//   ENOENT  a directory on the way missing   3          3      3
//   ENOTDIR ENAMETOOLONG ELOOP               3          3      3
//   EACCES EPERM EISDIR EROFS ETXTBSY        5          5      5
//   EEXIST EBUSY EAGAIN                      5          5      5
//   EMFILE ENFILE                            4          4      4
//   EBADF                                    6          6      6
//   ENOSPC EDQUOT EFBIG                      5 (open)   101    101  (commit, truncate: 101)
//   EIO and anything else                    30         30     29  (commit, truncate: 29)
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/program/program.h"
#include "platform/posix/posix.h"

namespace {

constexpr uint16_t kDosWriteFault = 29;

std::map<char, std::string> gDrives;  // upper-case letter -> host directory

uint8_t Fold(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<uint8_t>(a[i])) != Fold(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The entry of dir that is name, without regard to case; the exact name
// when it is there, else the first case-insensitive match in sorted order.
bool FindEntry(const std::string& dir, std::string_view name, std::string& found) {
  std::string exact = Join(dir, name);
  if (Exists(exact)) {
    found.assign(name);
    return true;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (SameName(n, name) && (!any || n < found)) {
      found.assign(n);
      any = true;
    }
  }
  closedir(d);
  return any;
}

// The directory the current drive stands for: the mapped drive whose
// directory holds the current directory (the longest such), else "/".
std::string CurrentDriveRoot() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return "/";
  std::string here = cwd;
  std::string best = "/";
  size_t bestLen = 0;
  for (const auto& [letter, dir] : gDrives) {
    char real[4096];
    if (realpath(dir.c_str(), real) == nullptr) continue;
    std::string r = real;
    bool inside = here == r || (here.size() > r.size() && here.compare(0, r.size(), r) == 0 &&
                                (r == "/" || here[r.size()] == '/'));
    if (inside && r.size() > bestLen) {
      best = dir;
      bestLen = r.size();
    }
  }
  return best;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Splits a DOS path into its base directory on the host and the components
// after it. false: the drive has no mapping.
bool SplitDosPath(std::string_view path, std::string& base, std::vector<std::string>& parts,
                  bool& rooted) {
  rooted = false;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    auto it = gDrives.find(static_cast<char>(Fold(static_cast<uint8_t>(path[0]))));
    if (it == gDrives.end()) return false;
    base = it->second;
    rooted = true;  // "C:NAME" is taken from the drive's root as well
    path.remove_prefix(2);
  } else if (!path.empty() && path[0] == '/') {
    base = "/";  // a host path: no drive, the host's root
    rooted = true;
  } else if (!path.empty() && IsSeparator(path[0])) {
    base = CurrentDriveRoot();
    rooted = true;
  } else {
    base.clear();  // the current directory
  }
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
  }
  return true;
}

}  // namespace

namespace host {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& directory) {
  return IsDirectory(directory);
}

bool IsSpecialFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
}

void MapDrive(char letter, const std::string& directory) {
  gDrives[static_cast<char>(Fold(static_cast<uint8_t>(letter)))] = directory;
}

void ClearDriveMappings() {
  gDrives.clear();
}

uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath) {
  if (dosPath.empty()) {
    hostPath.clear();
    return kDosFileNotFound;
  }
  std::string base;
  std::vector<std::string> parts;
  bool rooted;
  if (!SplitDosPath(dosPath, base, parts, rooted)) {
    hostPath.clear();
    return kDosPathNotFound;
  }
  if (!base.empty() && !IsDirectory(base)) {
    hostPath = base;
    return kDosPathNotFound;
  }
  // The resolved directories from the base down, for "..".
  std::vector<std::string> trail{base};
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (trail.size() > 1)
        trail.pop_back();
      else if (!rooted)  // above the current directory
        trail.back() = Join(trail.back(), "..");
      continue;  // DOS stays at the root
    }
    std::string entry;
    if (!FindEntry(trail.back(), part, entry)) {
      hostPath = Join(trail.back(), part);
      return last ? kDosFileNotFound : kDosPathNotFound;
    }
    trail.push_back(Join(trail.back(), entry));
    if (!last && !IsDirectory(trail.back())) {
      hostPath = trail.back();
      return kDosPathNotFound;
    }
  }
  const std::string& path = trail.back();
  hostPath = path.empty() ? "." : path;
  return kDosOk;
}

uint16_t DosErrorFromErrno(int err, FileOp op) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
    case EBUSY:
    case EAGAIN:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return op == FileOp::Open ? kDosAccessDenied : kIoWriteError;
    default:
      return op == FileOp::Write ? kDosWriteFault : kDosDiskReadError;
  }
}

void LocalCalendar(int64_t milliseconds, Calendar& c) {
  time_t seconds = static_cast<time_t>(milliseconds / 1000);
  struct tm tm;
  localtime_r(&seconds, &tm);
  c = Calendar{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
               static_cast<uint8_t>(tm.tm_mday),         static_cast<uint8_t>(tm.tm_wday),
               static_cast<uint8_t>(tm.tm_hour),         static_cast<uint8_t>(tm.tm_min),
               static_cast<uint8_t>(tm.tm_sec)};
}

// --- host files -------------------------------------------------------------------------------

uint16_t HostOpen(const std::string& path, DosOpenMode mode, HostFile& file) {
  int flags = mode == DosOpenMode::Read ? O_RDONLY : mode == DosOpenMode::Write ? O_WRONLY : O_RDWR;
  // Opened without waiting: a FIFO put where a file belongs would hold the
  // open until a writer came. DOS opens no directory, and the programs read
  // files only: what is neither (a FIFO, a device) is refused.
  int fd;
  do fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENXIO) return kDosAccessDenied;  // a FIFO without a reader
  if (fd < 0) return DosErrorFromErrno(errno, FileOp::Open);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return kDosAccessDenied;
  }
  file = fd;
  return kDosOk;
}

uint16_t HostCreate(const std::string& path, HostFile& file) {
  int fd;
  do fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosErrorFromErrno(errno, FileOp::Open);
  file = fd;
  return kDosOk;
}

uint16_t HostRead(HostFile file, void* buffer, size_t count, size_t& got) {
  got = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (got < count) {
    ssize_t n = read(static_cast<int>(file), p + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno, FileOp::Read);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return kDosOk;
}

uint16_t HostReadSome(HostFile file, void* buffer, size_t count, size_t& got) {
  got = 0;
  ssize_t n;
  do n = read(static_cast<int>(file), buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) return DosErrorFromErrno(errno, FileOp::Read);
  got = static_cast<size_t>(n);
  return kDosOk;
}

uint16_t HostWrite(HostFile file, const void* buffer, size_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(static_cast<int>(file), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno, FileOp::Write);
    if (n == 0) return kIoWriteError;
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

uint16_t HostSeek(HostFile file, int64_t position) {
  if (lseek(static_cast<int>(file), static_cast<off_t>(position), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, FileOp::Other);
  return kDosOk;
}

uint16_t HostSkip(HostFile file, int64_t delta) {
  if (lseek(static_cast<int>(file), static_cast<off_t>(delta), SEEK_CUR) < 0)
    return DosErrorFromErrno(errno, FileOp::Other);
  return kDosOk;
}

uint16_t HostTell(HostFile file, int64_t& position) {
  const off_t at = lseek(static_cast<int>(file), 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno, FileOp::Other);
  position = at;
  return kDosOk;
}

uint16_t HostSize(HostFile file, int64_t& size) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) < 0) return DosErrorFromErrno(errno, FileOp::Other);
  size = st.st_size;
  return kDosOk;
}

uint16_t HostTruncate(HostFile file) {
  const int fd = static_cast<int>(file);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno, FileOp::Other);
  if (ftruncate(fd, at) < 0) return DosErrorFromErrno(errno, FileOp::Write);
  return kDosOk;
}

uint16_t HostCommit(HostFile file) {
  // A descriptor that cannot be synced (a device, a pipe) has nothing to flush.
  if (fsync(static_cast<int>(file)) < 0 && errno != EINVAL && errno != EROFS)
    return DosErrorFromErrno(errno, FileOp::Write);
  return kDosOk;
}

uint16_t HostClose(HostFile file) {
  const int r = close(static_cast<int>(file));
  const int err = errno;
  // The descriptor is gone even when close reports an error (Linux).
  if (r < 0 && err != EINTR) return DosErrorFromErrno(err, FileOp::Write);
  return kDosOk;
}

uint16_t FindInDirectory(const std::string& directory,
                         const std::function<bool(std::string_view)>& match, bool wantDirs,
                         bool& found) {
  found = false;
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) return DosErrorFromErrno(errno, FileOp::Open);
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!match(n)) continue;
    if (!wantDirs && IsDirectory(Join(directory, n))) continue;
    found = true;
    break;
  }
  closedir(d);
  return kDosOk;
}

}  // namespace host

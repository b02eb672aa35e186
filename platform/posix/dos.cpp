// DOS on Linux: the programs' files, paths, directory search, command line,
// date and time, version and country information.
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
//
// A read or write on a handle opened the other way round is access denied (5),
// as DOS reports it. Reading past the end is not an error here: DosRead
// reports how much arrived and the caller decides.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/pc/dos_internal.h"
#include "platform/pc/host.h"

namespace {

constexpr uint16_t kDosWriteFault = 29;

std::vector<std::string> gArgs;
std::map<char, std::string> gDrives;  // upper-case letter -> host directory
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
  int Fd = -1;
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
  if (unread > 0 && lseek(f.Fd, -static_cast<off_t>(unread), SEEK_CUR) < 0)
    return host::DosErrorFromErrno(errno, host::FileOp::Other);
  return kDosOk;
}

uint16_t AddHandle(int fd, bool canRead, bool canWrite, DosFile& file) {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (gFiles[i].Used) continue;
    gFiles[i] = OpenFile();
    gFiles[i].Used = true;
    gFiles[i].Fd = fd;
    gFiles[i].CanRead = canRead;
    gFiles[i].CanWrite = canWrite;
    file.Handle = static_cast<int16_t>(kFirstHandle + i);
    return kDosOk;
  }
  close(fd);
  return kDosTooManyOpenFiles;
}

// --- paths ---------------------------------------------------------------------------------
std::string FromText(const Text& t) {
  return std::string(reinterpret_cast<const char*>(t.Data), t.Len);
}

uint8_t Fold(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<uint8_t>(a[i])) != Fold(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

int64_t ClockForCalendar(struct tm& out) {
  int64_t ms = host::NowMilliseconds();
  time_t seconds = static_cast<time_t>(ms / 1000);
  // The test machine's virtual clock is local time already.
  if (host::TestMode)
    gmtime_r(&seconds, &out);
  else
    localtime_r(&seconds, &out);
  return ms;
}

}  // namespace

namespace host {

bool DirectoryExists(const std::string& directory) {
  return IsDirectory(directory);
}

void SetPositionalArgs(const std::vector<std::string>& args) {
  gArgs = args;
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

void SetDosMajorVersion(uint8_t major) {
  gDosMajor = major;
}

void SetCaseMapRoutine(uint8_t (*routine)(uint8_t)) {
  gCaseMap = routine;
}

void CloseAllDosFiles() {
  for (OpenFile& f : gFiles) {
    if (f.Used) close(f.Fd);
    f = OpenFile();
  }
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
  struct tm tm;
  ClockForCalendar(tm);
  return DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                 static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_wday)};
}

DosTime DosGetTime() {
  struct tm tm;
  int64_t ms = ClockForCalendar(tm);
  return DosTime{static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                 static_cast<uint8_t>(tm.tm_sec), static_cast<uint8_t>((ms % 1000) / 10)};
}

// --- files ---------------------------------------------------------------------------------
uint16_t DosOpen(const Text& name, DosOpenMode mode, DosFile& file) {
  std::string path;
  uint16_t r = host::ResolveDosPath(FromText(name), path);
  if (r != kDosOk) return r;
  int flags = mode == DosOpenMode::Read ? O_RDONLY : mode == DosOpenMode::Write ? O_WRONLY : O_RDWR;
  int fd;
  do fd = open(path.c_str(), flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return host::DosErrorFromErrno(errno, host::FileOp::Open);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // DOS opens no directory
    close(fd);
    return kDosAccessDenied;
  }
  return AddHandle(fd, mode != DosOpenMode::Write, mode != DosOpenMode::Read, file);
}

uint16_t DosCreate(const Text& name, DosFile& file) {
  // DOS refuses to create a name with wildcards (the setup program asks for
  // one when a wildcard matched nothing); Linux would make a file named "*".
  for (uint8_t i = name.Length(); i > 0 && name[i - 1] != '\\' && name[i - 1] != '/'; --i)
    if (name[i - 1] == '*' || name[i - 1] == '?') return kDosPathNotFound;
  std::string path;
  uint16_t r = host::ResolveDosPath(FromText(name), path);
  if (r != kDosOk && r != kDosFileNotFound) return r;
  if (IsDirectory(path)) return kDosAccessDenied;
  int fd;
  do fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return host::DosErrorFromErrno(errno, host::FileOp::Open);
  return AddHandle(fd, true, true, file);
}

uint16_t DosRead(DosFile file, void* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanRead) return kDosAccessDenied;
  if (uint16_t r = SyncPosition(*f)) return r;
  auto* p = static_cast<uint8_t*>(buffer);
  while (got < count) {
    ssize_t n = read(f->Fd, p + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return host::DosErrorFromErrno(errno, host::FileOp::Read);
    if (n == 0) break;
    got = static_cast<uint16_t>(got + n);
  }
  return kDosOk;
}

uint16_t DosWrite(DosFile file, const void* buffer, uint16_t count) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanWrite) return kDosAccessDenied;
  if (uint16_t r = SyncPosition(*f)) return r;
  f->SawCtrlZ = false;
  auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t done = 0;
  while (done < count) {
    ssize_t n = write(f->Fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return host::DosErrorFromErrno(errno, host::FileOp::Write);
    if (n == 0) return kIoWriteError;
    done = static_cast<uint16_t>(done + n);
  }
  return kDosOk;
}

uint16_t DosSeek(DosFile file, int32_t position) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  f->Buffer.clear();
  f->BufferPos = 0;
  f->SawCtrlZ = false;
  // DOS takes the position as an unsigned 32-bit number.
  if (lseek(f->Fd, static_cast<off_t>(static_cast<uint32_t>(position)), SEEK_SET) < 0)
    return host::DosErrorFromErrno(errno, host::FileOp::Other);
  return kDosOk;
}

uint16_t DosFilePos(DosFile file, int32_t& position) {
  position = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  off_t at = lseek(f->Fd, 0, SEEK_CUR);
  if (at < 0) return host::DosErrorFromErrno(errno, host::FileOp::Other);
  position = static_cast<int32_t>(at - static_cast<off_t>(f->Buffer.size() - f->BufferPos));
  return kDosOk;
}

uint16_t DosFileSize(DosFile file, int32_t& size) {
  size = 0;
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  struct stat st;
  if (fstat(f->Fd, &st) < 0) return host::DosErrorFromErrno(errno, host::FileOp::Other);
  size = static_cast<int32_t>(st.st_size);
  return kDosOk;
}

uint16_t DosTruncate(DosFile file) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  if (!f->CanWrite) return kDosAccessDenied;
  if (uint16_t r = SyncPosition(*f)) return r;
  off_t at = lseek(f->Fd, 0, SEEK_CUR);
  if (at < 0) return host::DosErrorFromErrno(errno, host::FileOp::Other);
  if (ftruncate(f->Fd, at) < 0) return host::DosErrorFromErrno(errno, host::FileOp::Write);
  return kDosOk;
}

uint16_t DosCommit(DosFile file) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  // A descriptor that cannot be synced (a device, a pipe) has nothing to flush.
  if (fsync(f->Fd) < 0 && errno != EINVAL && errno != EROFS)
    return host::DosErrorFromErrno(errno, host::FileOp::Write);
  return kDosOk;
}

uint16_t DosClose(DosFile& file) {
  OpenFile* f = FileOf(file);
  if (f == nullptr) return kDosInvalidHandle;
  int r = close(f->Fd);
  int err = errno;
  *f = OpenFile();
  file.Handle = -1;
  // The descriptor is gone even when close reports an error (Linux), but a
  // failed close may have lost written data: report it.
  if (r < 0 && err != EINTR) return host::DosErrorFromErrno(err, host::FileOp::Write);
  return kDosOk;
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
      ssize_t n;
      do n = read(f->Fd, f->Buffer.data(), kLineBufferSize);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        error = host::DosErrorFromErrno(errno, host::FileOp::Read);
        n = 0;
      }
      f->Buffer.resize(static_cast<size_t>(n));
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
    return (IsDirectory(path) && !wantDirs) ? kDosFileNotFound : kDosOk;
  }
  std::string dir;
  uint16_t r = host::ResolveDosPath(dirPart.empty() ? "." : dirPart, dir);
  if (r != kDosOk) return kDosPathNotFound;
  if (!IsDirectory(dir)) return kDosPathNotFound;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return host::DosErrorFromErrno(errno, host::FileOp::Open);
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!WildMatch(name, n)) continue;
    if (!wantDirs && IsDirectory(Join(dir, n))) continue;
    found = true;
    break;
  }
  closedir(d);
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
    host::ExitReport = copy;
  host::Exit(code);
}

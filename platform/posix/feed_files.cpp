// wendfeed's file operations on a POSIX system (feed/files.h): open flags
// that follow no link, mkstemp-style temporary files, fsync, rename, flock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "feed/files.h"

namespace feedfiles {

namespace {

constexpr const char* kTempPrefix = "wendfeed";
constexpr const char* kTempSuffix = ".tmp";

Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return Kind::Regular;
  if (S_ISLNK(mode)) return Kind::Link;
  if (S_ISDIR(mode)) return Kind::Directory;
  return Kind::Other;
}

int Fill(int result, const struct stat& st, Look& look) {
  look = Look{};
  if (result != 0) return errno == ENOENT ? 0 : errno;
  look.What = KindOf(st.st_mode);
  look.Size = static_cast<uint64_t>(st.st_size);
  look.Mode = static_cast<uint32_t>(st.st_mode & 07777);
  return 0;
}

// The file must be a regular one; its size.
int Regular(File& file, uint64_t& size) {
  struct stat st {};
  if (fstat(file.Fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

}  // namespace

int Modified(File& file, int64_t& seconds, int64_t& nanoseconds) {
  struct stat st {};
  if (fstat(file.Fd, &st) != 0) return errno;
  seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return 0;
}

int LookAt(const std::string& path, Look& look) {
  struct stat st {};
  const int r = lstat(path.c_str(), &st);
  return Fill(r, st, look);
}

int LookThrough(const std::string& path, Look& look) {
  struct stat st {};
  const int r = stat(path.c_str(), &st);
  return Fill(r, st, look);
}

int MayWrite(const std::string& path) {
  return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

File::~File() {
  (void)Close();
}

int File::Close() {
  if (Fd < 0) return 0;
  const int r = close(Fd);
  Fd = -1;
  return r == 0 ? 0 : errno;
}

int OpenToRead(const std::string& path, bool followLink, File& file, uint64_t& size) {
  (void)file.Close();
  file.Fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (file.Fd < 0) return errno;
  const int e = Regular(file, size);
  if (e != 0) (void)file.Close();
  return e;
}

int ReadAt(File& file, uint64_t at, size_t length, Bytes& out) {
  out.resize(length);
  for (size_t done = 0; done < length;) {
    const ssize_t n =
        pread(file.Fd, out.data() + done, length - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file became shorter
    done += static_cast<size_t>(n);
  }
  return 0;
}

int Reopen(File& file, File& copy) {
  (void)copy.Close();
  copy.Fd = fcntl(file.Fd, F_DUPFD_CLOEXEC, 0);
  if (copy.Fd < 0) return errno;
  if (lseek(copy.Fd, 0, SEEK_SET) < 0) {
    const int e = errno;
    (void)copy.Close();
    return e;
  }
  return 0;
}

int ReadWhole(const std::string& path, Bytes& out, bool& trusted) {
  File file;
  uint64_t size = 0;
  int e = OpenToRead(path, false, file, size);
  if (e != 0) return e;
  struct stat st {};
  if (fstat(file.Fd, &st) != 0) return errno;
  trusted = (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  out.clear();
  uint8_t buf[8192];
  for (;;) {
    const ssize_t n = read(file.Fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return 0;
}

int ReadWhole(const std::string& path, Bytes& out) {
  bool trusted = false;
  return ReadWhole(path, out, trusted);
}

int OpenToWrite(const std::string& path, File& file, uint64_t& size) {
  (void)file.Close();
  file.Fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (file.Fd < 0) return errno;
  const int e = Regular(file, size);
  if (e != 0) (void)file.Close();
  return e;
}

int WriteAt(File& file, uint64_t at, const uint8_t* data, size_t length) {
  for (size_t done = 0; done < length;) {
    const ssize_t w = pwrite(file.Fd, data + done, length - done, static_cast<off_t>(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int Truncate(File& file, uint64_t size) {
  return ftruncate(file.Fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int Sync(File& file) {
  return fsync(file.Fd) == 0 ? 0 : errno;
}

uint32_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~static_cast<uint32_t>(mask);
}

int CreateTemp(const std::string& dir, const char* stem, uint32_t mode, File& file,
               std::string& path) {
  (void)file.Close();
  std::string name = dir;
  if (!name.empty() && name.back() != '/') name += '/';
  name += std::string(stem) + "-XXXXXX" + kTempSuffix;
  // mkostemps: O_CREAT | O_EXCL with a random name, mode 0600.
  file.Fd = mkostemps(name.data(), static_cast<int>(std::strlen(kTempSuffix)), O_CLOEXEC);
  if (file.Fd < 0) return errno;
  path = name;
  if (fchmod(file.Fd, static_cast<mode_t>(mode & 07777)) != 0) {
    const int e = errno;
    (void)file.Close();
    (void)unlink(path.c_str());
    return e;
  }
  return 0;
}

bool IsTempName(const std::string& name) {
  const size_t p = std::strlen(kTempPrefix), s = std::strlen(kTempSuffix);
  return name.size() > p + s && name.compare(0, p, kTempPrefix) == 0 &&
         name.compare(name.size() - s, s, kTempSuffix) == 0;
}

int Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Remove(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int SyncDir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return e;
}

int ListDir(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  closedir(d);
  return 0;
}

int LockDir(const std::string& dir, int waitSeconds, File& lock) {
  (void)lock.Close();
  lock.Fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.Fd < 0) return errno;
  for (int tries = waitSeconds * 10;; --tries) {
    if (flock(lock.Fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (tries <= 0) return EWOULDBLOCK;
    usleep(100000);
  }
}

int64_t LocalNow() {
  const time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return static_cast<int64_t>(now) + tm.tm_gmtoff;
}

std::string Reason(int error) {
  if (error == kNotRegular) return "not a regular file";
  return std::strerror(error);
}

}  // namespace feedfiles

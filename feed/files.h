// The file operations of wendfeed, the one place that calls the system's
// file interface (open flags, temporary files, fsync, rename, flock); the
// rest of the program works on these. Every call reports a failure as the
// system's error number, 0 for none. Each system gives them in a file of
// its own: platform/posix/feed_files.cpp, platform/win/feed_files.cpp.
//
// In InterMail's directory, which a BBS and a mailer may share with a group
// or with everyone, nothing here follows a symbolic link at a name it reads
// or writes, and temporary files get names no one can foresee, created only
// when nothing is at the name yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace feedfiles {

using Bytes = std::vector<uint8_t>;

// What is at a name, the name itself (a link is not followed).
enum class Kind : uint8_t { Missing, Regular, Link, Directory, Other };
struct Look {
  Kind What = Kind::Missing;
  uint64_t Size = 0;
  uint32_t Mode = 0;  // the permission bits
};
int LookAt(const std::string& path, Look& look);
// What is at a path, links followed.
int LookThrough(const std::string& path, Look& look);
// 0 when this process may write the file (its permission bits for us).
int MayWrite(const std::string& path);

// An open file, closed when it goes.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
  bool IsOpen() const { return Fd >= 0; }
  int Close();  // the error of the close, if any
  int Fd = -1;
};

// The error of a name that holds something other than a regular file.
inline constexpr int kNotRegular = -1;

// Opens a file to read, never waiting (on a FIFO or a device) and refusing
// all but a regular file: ENOENT for none, ELOOP for a link when followLink
// is false, kNotRegular for the rest.
int OpenToRead(const std::string& path, bool followLink, File& file, uint64_t& size);
int ReadAt(File& file, uint64_t at, size_t length, Bytes& out);
// A second descriptor of the same open file (the same file, whatever has
// been renamed since), at its start, to read from.
int Reopen(File& file, File& copy);
// The modification time of an open file: seconds since 1970 (UTC) and nanoseconds.
int Modified(File& file, int64_t& seconds, int64_t& nanoseconds);
// The whole of a regular file in InterMail's directory (links not followed).
int ReadWhole(const std::string& path, Bytes& out);
// The same; trusted is false when the file may have been written by someone
// else: it belongs to a user other than this process's and root, or its
// group or others may write it.
int ReadWhole(const std::string& path, Bytes& out, bool& trusted);

// Opens a history file to append to, created when missing; a link at the
// name is refused.
int OpenToWrite(const std::string& path, File& file, uint64_t& size);
int WriteAt(File& file, uint64_t at, const uint8_t* data, size_t length);
int Truncate(File& file, uint64_t size);
int Sync(File& file);

// The permission bits of a file made anew: 0644 less the process's umask.
uint32_t NewFileMode();

// A new file in dir with a name no one can foresee ("<stem>-XXXXXX.tmp"),
// created only where nothing is yet, with mode's permission bits.
int CreateTemp(const std::string& dir, const char* stem, uint32_t mode, File& file,
               std::string& path);
// True for a name that CreateTemp makes (and for the fixed names of older versions).
bool IsTempName(const std::string& name);

int Rename(const std::string& from, const std::string& to);
int Remove(const std::string& path);
int SyncDir(const std::string& dir);
int ListDir(const std::string& dir, std::vector<std::string>& names);

// An exclusive lock on a directory, tried every tenth of a second for up to
// waitSeconds; EWOULDBLOCK when another holds it still.
int LockDir(const std::string& dir, int waitSeconds, File& lock);

// The local wall-clock time now as seconds since 1970, the form of binkd's
// times.
int64_t LocalNow();

// A text for an error number of these calls.
std::string Reason(int error);

}  // namespace feedfiles

// The door's side of the sysop socket: the socket is made at the door's
// first key poll, attachments are taken in and served from the console's key
// polls and flushes, and the socket's name goes away on every way out.
//
// Nothing here may harm the door: every descriptor is non-blocking, a
// message that is no good closes its connection, an attachment that reads
// too slowly misses pictures (it gets the newest one when it has room), and
// a socket that cannot be made leaves the door running without one.
#include "platform/posix/sysop_socket.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/program/program.h"

namespace sysop {

int gWatchers = 0;

namespace {

constexpr int kMaxAttachments = 8;
constexpr int kBacklog = 4;
// An attachment that has not said hello within this time is closed.
constexpr int64_t kHelloTimeoutMs = 5000;
// While the door is busy (no idle waits), the socket is looked at this often.
constexpr int64_t kBusyAcceptMs = 250;
constexpr int64_t kBusyReadMs = 10;
// While attached and idle, the attachments are looked at this often besides
// when they have something (for the hello timeout).
constexpr int64_t kIdleReadMs = 1000;
// Messages read from one attachment per look, so none can keep the door busy.
constexpr int kMessagesPerLook = 16;
// A socket that refused a connection while its door's pid still runs is
// asked once more after this time (the door may be between bind and listen).
constexpr int kStaleRetryMs = 100;
// A socket whose backlog is full is knocked at again this often.
constexpr int64_t kKnockMs = 20;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kSocketUmask = 0177;  // the socket is 0600
constexpr char kNamePrefix[] = "node";
constexpr char kNameSuffix[] = ".sock";

enum class Where { Nowhere, Default, Directory, Path };

struct Attachment {
  int Fd = -1;
  bool Greeted = false;
  AttachRole Role = AttachRole::Listing;
  bool Pending = false;  // the newest picture has not reached it
  int64_t Since = 0;
  uint64_t Order = 0;  // when it attached
  bool Readable = false;
};

StatusProvider gProvider = nullptr;
Where gWhere = Where::Nowhere;
std::string gValue;  // --sysop-socket's directory or path
bool gMade = false;  // the socket was made (or could not be)
int gListenFd = -1;
std::string gPath;
// The socket's name for the signal watcher, which must not touch gPath.
char gSignalPath[sizeof(sockaddr_un::sun_path)] = {};
Attachment gAttached[kMaxAttachments];
int gOpen = 0;  // attachments with a descriptor
uint64_t gNextOrder = 1;
bool gListenReadable = false;
bool gWaited = false;  // an idle wait looked at the descriptors since the last look
int64_t gLastAccept = 0;
int64_t gLastRead = 0;
bool gInKey = false;

// The keys that arrived, waiting for the door.
uint8_t gQueue[4 * kMaxKeysPerMessage];
size_t gQueueHead = 0;
size_t gQueueCount = 0;

void Warn(const std::string& what) {
  std::fprintf(stderr, "wendle: no sysop socket: %s\n", what.c_str());
}

bool PidRuns(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The command name of a process ("wendle"), empty when it cannot be read.
std::string CommandName(const std::string& pid) {
  char name[64] = {};
  const int fd = open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  const ssize_t n = read(fd, name, sizeof name - 1);
  close(fd);
  std::string text(name, n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// pid runs this program (and is not this process).
bool RunsThisProgram(pid_t pid) {
  if (pid <= 0 || pid == getpid() || !PidRuns(pid)) return false;
  const std::string own = CommandName("self");
  return !own.empty() && CommandName(std::to_string(pid)) == own;
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

bool SendMessage(int fd, const std::string& message) {
  for (;;) {
    const ssize_t n = send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return true;
    if (errno != EINTR) return false;
  }
}

DoorInfo InfoNow(AttachRole role) {
  DoorInfo info;
  info.Pid = static_cast<uint32_t>(getpid());
  info.Role = role;
  if (gProvider != nullptr) {
    const DoorStatus s = gProvider();
    info.Node = s.Node;
    info.MinutesLeft = s.MinutesLeft;
    info.What = s.What;
    info.Caller = s.Caller;
  }
  return info;
}

void Close(Attachment& a) {
  if (a.Fd < 0) return;
  close(a.Fd);
  if (a.Role != AttachRole::Listing) --gWatchers;
  const bool hadKeyboard = a.Role == AttachRole::Keyboard;
  a = Attachment();
  --gOpen;
  if (!hadKeyboard) return;
  // The keyboard goes to the latest attachment still there.
  Attachment* latest = nullptr;
  for (Attachment& b : gAttached) {
    if (b.Fd >= 0 && b.Role == AttachRole::Watching &&
        (latest == nullptr || b.Order > latest->Order))
      latest = &b;
  }
  if (latest == nullptr) return;
  latest->Role = AttachRole::Keyboard;
  if (!SendMessage(latest->Fd, EncodeInfo(InfoNow(AttachRole::Keyboard)))) Close(*latest);
}

void Refuse(int fd, const std::string& why) {
  SendMessage(fd, EncodeRefused(why));
  // What the peer sent is read first: a socket closed with unread messages
  // resets the connection, and the peer might miss why.
  uint8_t buffer[kMaxAttachMessage];
  for (int i = 0; i < kMessagesPerLook; ++i) {
    if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) break;
  }
  close(fd);
}

// Removes the stale sockets of this node from dir.
void CleanStale(const std::string& dir, uint16_t node) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    uint16_t n = 0;
    pid_t pid = 0;
    if (!ParseSocketName(e->d_name, n, pid) || n != node || pid == getpid()) continue;
    const std::string path = dir + "/" + e->d_name;
    if (ProbeSocket(path, pid) == Probe::Stale) unlink(path.c_str());
  }
  closedir(d);
}

void Make() {
  gMade = true;
  const DoorStatus status = gProvider != nullptr ? gProvider() : DoorStatus();
  std::string error;
  std::string dir;
  if (gWhere == Where::Path) {
    gPath = gValue;
    struct stat st;
    if (lstat(gPath.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) return Warn(gPath + " is there and is no socket");
      const Probe p = ProbeSocket(gPath, 0);
      if (p == Probe::Live) return Warn(gPath + " is in use by another door");
      if (p != Probe::Stale) return Warn(gPath + " cannot be used");
      unlink(gPath.c_str());
    }
  } else {
    dir = gWhere == Where::Default ? DefaultDirectory() : gValue;
    if (!PrepareDirectory(dir, gWhere == Where::Default, error)) return Warn(error);
    CleanStale(dir, status.Node);
    gPath = dir + "/" + SocketName(status.Node, getpid());
  }
  sockaddr_un address;
  if (!MakeAddress(gPath, address)) return Warn(gPath + ": the name is too long for a socket");
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Warn(std::string("socket: ") + std::strerror(errno));
  const mode_t saved = umask(kSocketUmask);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindErrno = errno;
  umask(saved);
  if (bound != 0) {
    close(fd);
    return Warn(gPath + ": " + std::strerror(bindErrno));
  }
  std::memcpy(gSignalPath, gPath.c_str(), gPath.size() + 1);
  if (listen(fd, kBacklog) != 0) {
    const int e = errno;
    close(fd);
    unlink(gSignalPath);
    gSignalPath[0] = 0;
    return Warn(gPath + ": " + std::strerror(e));
  }
  gListenFd = fd;
}

void Read(Attachment& a);

// Every slot is taken: those that have not said hello yet may have gone,
// or only want to know who the door is (a listing). They are heard first.
Attachment* FreeSlot() {
  for (Attachment& a : gAttached) {
    if (a.Fd >= 0 && !a.Greeted) Read(a);
  }
  for (Attachment& a : gAttached) {
    if (a.Fd < 0) return &a;
  }
  return nullptr;
}

// A connection that finds no slot is still told who the door is when that
// is all it asks (a listing needs no slot). False when it asked more.
bool AnswerListing(int fd) {
  uint8_t buffer[kMaxAttachMessage + 1];
  const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC | MSG_PEEK);
  if (n <= 0) return false;
  const AttachMessage m = ParseAttachMessage(buffer, static_cast<size_t>(n));
  if (m.Kind != AttachMessage::Hello || m.Mode != HelloMode::List || m.Version != kProtocolVersion)
    return false;
  SendMessage(fd, EncodeInfo(InfoNow(AttachRole::Listing)));
  (void)recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  close(fd);
  return true;
}

void AcceptAll(int64_t now) {
  for (;;) {
    const int fd = accept4(gListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
      close(fd);
      continue;
    }
    const uid_t own = geteuid();
    if (peer.uid != own && peer.uid != 0) {
      Refuse(fd, "refused: only the door's own user (uid " + std::to_string(own) +
                     ") and root may attach, not uid " + std::to_string(peer.uid));
      continue;
    }
    Attachment* slot = nullptr;
    for (Attachment& a : gAttached) {
      if (a.Fd < 0) {
        slot = &a;
        break;
      }
    }
    if (slot == nullptr) slot = FreeSlot();
    if (slot == nullptr) {
      if (!AnswerListing(fd))
        Refuse(fd, "refused: " + std::to_string(kMaxAttachments) + " attachments already");
      continue;
    }
    *slot = Attachment();
    slot->Fd = fd;
    slot->Since = now;
    ++gOpen;
  }
}

void Greet(Attachment& a, const AttachMessage& m) {
  a.Greeted = true;
  if (m.Version != kProtocolVersion) {
    SendMessage(a.Fd, EncodeRefused("refused: this door speaks version " +
                                    std::to_string(kProtocolVersion) + " of the sysop socket"));
    return Close(a);
  }
  if (m.Mode == HelloMode::List) {
    SendMessage(a.Fd, EncodeInfo(InfoNow(AttachRole::Listing)));
    return Close(a);
  }
  // The newest attachment takes the keyboard; the one that had it watches.
  for (Attachment& b : gAttached) {
    if (b.Fd >= 0 && b.Role == AttachRole::Keyboard) {
      b.Role = AttachRole::Watching;
      if (!SendMessage(b.Fd, EncodeInfo(InfoNow(AttachRole::Watching)))) Close(b);
    }
  }
  a.Role = AttachRole::Keyboard;
  a.Order = gNextOrder++;
  a.Pending = true;
  ++gWatchers;
  if (!SendMessage(a.Fd, EncodeInfo(InfoNow(AttachRole::Keyboard)))) Close(a);
}

// Reads what the attachment sent, as long as the key queue has room.
void Read(Attachment& a) {
  for (int i = 0; i < kMessagesPerLook && a.Fd >= 0; ++i) {
    if (sizeof gQueue - gQueueCount < kMaxKeysPerMessage) return;
    uint8_t buffer[kMaxAttachMessage + 1];
    // MSG_TRUNC: the length of the whole message, however long it was.
    const ssize_t n = recv(a.Fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Close(a);
      return;
    }
    if (n == 0) return Close(a);  // gone (or an empty message, which is no message)
    const AttachMessage m = ParseAttachMessage(buffer, static_cast<size_t>(n));
    if (m.Kind == AttachMessage::Hello && !a.Greeted) {
      Greet(a, m);
    } else if (m.Kind == AttachMessage::Keys && a.Greeted) {
      if (a.Role != AttachRole::Keyboard) continue;  // a watcher's keys do not count
      for (size_t k = 0; k < m.Count; ++k) {
        gQueue[(gQueueHead + gQueueCount) % sizeof gQueue] = m.Codes[k];
        ++gQueueCount;
      }
    } else {
      return Close(a);
    }
  }
}

}  // namespace

// Takes in new attachments and reads the others, when there is reason to:
// an idle wait saw something, or (while the door is busy and no idle wait
// looks) some time has passed. Nobody attached and the door idle, this asks
// neither the clock nor the socket.
void Serve() {
  if (gListenFd < 0) return;
  const bool waited = gWaited;
  gWaited = false;
  const int64_t now = !waited || gOpen > 0 ? host::MonotonicMilliseconds() : 0;
  bool accept = gListenReadable || (!waited && now - gLastAccept >= kBusyAcceptMs);
  bool read = false;
  if (gOpen > 0) {
    for (const Attachment& a : gAttached) read = read || a.Readable;
    read = read || now - gLastRead >= (waited ? kIdleReadMs : kBusyReadMs);
  }
  if (accept) {
    gListenReadable = false;
    gLastAccept = now != 0 ? now : host::MonotonicMilliseconds();
    AcceptAll(gLastAccept);
  }
  if (!read && !(accept && gOpen > 0)) return;
  gLastRead = now != 0 ? now : host::MonotonicMilliseconds();
  for (Attachment& a : gAttached) {
    if (a.Fd < 0) continue;
    a.Readable = false;
    Read(a);
    if (a.Fd >= 0 && !a.Greeted && gLastRead - a.Since > kHelloTimeoutMs) Close(a);
  }
}

void SetStatusProvider(StatusProvider provider) {
  gProvider = provider;
}

bool Available() {
  return gProvider != nullptr;
}

void Offer(bool given, const std::string& value, bool haveTerminal) {
  Withdraw(0);
  gMade = false;
  gPath.clear();
  gQueueHead = gQueueCount = 0;
  gInKey = false;
  gWhere = Where::Nowhere;
  if (!given) {
    if (!haveTerminal) gWhere = Where::Default;
    return;
  }
  if (value == "none" || value.empty()) return;
  struct stat st;
  const bool isDirectory =
      value.back() == '/' || (stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  gValue = value;
  while (gValue.size() > 1 && gValue.back() == '/') gValue.pop_back();
  gWhere = isDirectory ? Where::Directory : Where::Path;
}

std::string DefaultDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string dir = runtime;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/wendle";
  }
  return FallbackDirectory();
}

std::string FallbackDirectory() {
  return "/tmp/wendle-" + std::to_string(geteuid());
}

bool OwnDirectory(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_uid == geteuid() || st.st_uid == 0);
}

bool PrepareDirectory(const std::string& dir, bool own, std::string& error) {
  if (mkdir(dir.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if ((own ? lstat(dir.c_str(), &st) : stat(dir.c_str(), &st)) != 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + " is no directory";
    return false;
  }
  if (!own) return true;
  if (st.st_uid != geteuid()) {
    error = dir + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user";
    return false;
  }
  if ((st.st_mode & 07777) != kDirectoryMode && chmod(dir.c_str(), kDirectoryMode) != 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string SocketName(uint16_t node, pid_t pid) {
  return kNamePrefix + std::to_string(node) + "-" + std::to_string(pid) + kNameSuffix;
}

bool ParseSocketName(const std::string& name, uint16_t& node, pid_t& pid) {
  const size_t prefix = sizeof kNamePrefix - 1;
  const size_t suffix = sizeof kNameSuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kNamePrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kNameSuffix) != 0)
    return false;
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t dash = middle.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() || dash > 5 ||
      middle.size() - dash - 1 > 10)
    return false;
  uint64_t n = 0, p = 0;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i == dash) continue;
    const char c = middle[i];
    if (c < '0' || c > '9') return false;
    uint64_t& v = i < dash ? n : p;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFF || p == 0 || p > 0x7FFFFFFF) return false;
  node = static_cast<uint16_t>(n);
  pid = static_cast<pid_t>(p);
  return true;
}

int ConnectSocket(const std::string& path, int timeoutMs, int& error) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    error = ENAMETOOLONG;
    return -1;
  }
  const int64_t deadline = host::MonotonicMilliseconds() + timeoutMs;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      return -1;
    }
    int r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    error = r == 0 ? 0 : errno;
    if (r != 0 && error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int64_t left = deadline - host::MonotonicMilliseconds();
      while ((r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0)) < 0 && errno == EINTR) {
      }
      socklen_t length = sizeof error;
      if (r <= 0)
        error = ETIMEDOUT;
      else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    }
    if (error == 0) return fd;
    close(fd);
    // A full backlog: the door takes no connections now. Knock again until
    // the time is up.
    if (error != EAGAIN && error != EINPROGRESS) return -1;
    const int64_t left = deadline - host::MonotonicMilliseconds();
    if (left <= 0) {
      error = ETIMEDOUT;
      return -1;
    }
    const timespec pause{0, static_cast<long>((left < kKnockMs ? left : kKnockMs) * 1000000)};
    nanosleep(&pause, nullptr);
  }
}

Probe ProbeSocket(const std::string& path, pid_t pid, std::string* error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return errno == ENOENT ? Probe::Gone : Probe::Failed;
  }
  // A door removes its socket when it ends: the socket of a door of this
  // program whose pid runs is that door's. It is not knocked at, so that a
  // door that takes no connections now (stopped, or stuck) is not left
  // holding them in its backlog.
  if (RunsThisProgram(pid)) return Probe::Live;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int e = 0;
    const int fd = ConnectSocket(path, 0, e);
    if (fd >= 0) {
      close(fd);
      return Probe::Live;
    }
    if (error != nullptr) *error = std::strerror(e);
    if (e == ENOENT) return Probe::Gone;
    if (e == EACCES || e == EPERM) return Probe::Refused;
    // Somebody listens and takes no connections now.
    if (e == ETIMEDOUT) return Probe::Live;
    if (e != ECONNREFUSED) return Probe::Failed;
    // Nobody listens. A door whose pid still runs may be about to.
    if (!PidRuns(pid) || attempt == 1) break;
    const timespec pause{0, kStaleRetryMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return Probe::Stale;
}

void Publish(const console::Cell* cells, const console::CursorState& cursor, uint32_t bells,
             bool changed) {
  std::string picture;
  for (Attachment& a : gAttached) {
    if (a.Fd < 0 || a.Role == AttachRole::Listing) continue;
    if (!changed && !a.Pending) continue;
    if (picture.empty()) picture = EncodeScreen(cells, cursor, bells);
    const ssize_t n = send(a.Fd, picture.data(), picture.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      a.Pending = false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) {
      a.Pending = true;  // no room now: the newest picture goes when there is
    } else {
      Close(a);
    }
  }
}

bool TakeKey(uint8_t& code) {
  if (gWhere == Where::Nowhere) return false;
  if (!gMade) Make();
  if (gQueueCount == 0) Serve();
  if (gQueueCount == 0) return false;
  code = gQueue[gQueueHead];
  gQueueHead = (gQueueHead + 1) % sizeof gQueue;
  --gQueueCount;
  gInKey = !gInKey && code == 0;
  return true;
}

bool InKey() {
  return gInKey && gQueueCount > 0;
}

int WaitFds(pollfd* fds, int max) {
  int n = 0;
  if (gListenFd < 0) return 0;
  if (n < max) fds[n++] = pollfd{gListenFd, POLLIN, 0};
  for (const Attachment& a : gAttached) {
    if (a.Fd >= 0 && n < max) fds[n++] = pollfd{a.Fd, POLLIN, 0};
  }
  return n;
}

void NoteWaitResult(const pollfd* fds, int count) {
  if (gListenFd < 0) return;
  gWaited = true;
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == gListenFd) gListenReadable = true;
    for (Attachment& a : gAttached) {
      if (a.Fd == fds[i].fd) a.Readable = true;
    }
  }
}

void Withdraw(int exitCode) {
  const std::string ended = EncodeEnded(static_cast<uint8_t>(exitCode));
  for (Attachment& a : gAttached) {
    if (a.Fd < 0) continue;
    if (a.Role != AttachRole::Listing) SendMessage(a.Fd, ended);
    close(a.Fd);
    a = Attachment();
  }
  gOpen = 0;
  gWatchers = 0;
  if (gListenFd >= 0) close(gListenFd);
  gListenFd = -1;
  WithdrawName();
}

void WithdrawName() {
  if (gSignalPath[0] != 0) unlink(gSignalPath);
  gSignalPath[0] = 0;
}

}  // namespace sysop

// `wendle --attach [N|PATH]`: the sysop looks in on a door that has no
// terminal of its own. The running doors are listed (stale sockets of doors
// that have ended are reported and removed); the only one, or the one named,
// is attached: this terminal shows the door's 80 x 25 screen as the door's
// own console would, follows every change, rings its bell, and its keys are
// the sysop's keyboard, until Ctrl-] then d detaches.
//
// What reaches the terminal is the renderer's own output and a few fixed
// sequences: the door's cells arrive as CP437 bytes and leave as glyphs.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "platform/posix/posix.h"
#include "platform/posix/sysop_socket.h"

namespace sysop {

namespace {

constexpr uint8_t kDetachPrefix = 0x1D;  // Ctrl-]
constexpr uint8_t kDetachKey = 'd';
constexpr uint8_t kDetachKeyUpper = 'D';
// How long a door may take to answer (it answers from its key polls).
constexpr int kAnswerTimeoutMs = 3000;
// How long the key decoder may hold a partial sequence (see KeyDecoder).
constexpr int kDecoderTickMs = static_cast<int>(console::kEscTimeoutMs);
// Key messages kept for a door that takes none now (it is stopped, or busy
// for long); keys beyond them are dropped, and the sysop is told.
constexpr size_t kMaxPendingMessages = 64;
constexpr int kCallerWidth = 25;
constexpr int kHintRow = console::Renderer::kRows + 1;

constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr char kLeaveXterm[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";
constexpr char kLeaveLinux[] = "\x1b[0m\x1b[?25h\x1b[?0c\x1b[?7h\x1b[?1049l";
constexpr char kClear[] = "\x1b[0m\x1b[2J";

constexpr char kHelp[] =
    "  --sysop-socket=PATH    where a door without a terminal of its own offers its sysop\n"
    "                         screen: a directory (PATH ending in /) or the socket itself;\n"
    "                         none: nowhere. Default: $XDG_RUNTIME_DIR/wendle/, else\n"
    "                         /tmp/wendle-UID/ (mode 0700; the door's user and root only).\n"
    "                         A door with a terminal offers it only when this is given.\n"
    "  --attach [N|PATH]      list the running doors and attach to the only one, to node N,\n"
    "                         or to the socket or directory PATH: this terminal shows the\n"
    "                         door's screen and its keys are the sysop's (F1-F10, chat).\n"
    "                         Ctrl-] then d detaches and leaves the door and its caller as\n"
    "                         they were; Ctrl-] twice sends Ctrl-]. A second attach takes\n"
    "                         the keyboard over; the first goes on watching.\n";

void Say(const std::string& line) {
  std::fprintf(stderr, "wendle: %s\n", line.c_str());
}

// A door's caller name (CP437) as glyphs, padded to width glyphs.
std::string CallerText(const std::string& caller, int width) {
  std::string out;
  int glyphs = 0;
  for (char c : caller) {
    if (glyphs == width) break;
    out += console::GlyphUtf8(static_cast<uint8_t>(c));
    ++glyphs;
  }
  out.append(static_cast<size_t>(width - glyphs), ' ');
  return out;
}

// The caller's name as glyphs, without the blanks after it.
std::string CallerName(std::string caller) {
  while (!caller.empty() && caller.back() == ' ') caller.pop_back();
  return CallerText(caller, static_cast<int>(caller.size()));
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

// A connection to a door's socket.
struct Connection {
  int Fd = -1;
  ~Connection() {
    if (Fd >= 0) close(Fd);
  }
};

// Connects to path and says hello; false with a line for the sysop. A door
// that takes no connection within the answer time (stopped, or stuck) did
// not answer. ended (when given) is set when nobody listens there any more:
// the socket is gone, or nobody takes connections on it.
bool Connect(const std::string& path, HelloMode mode, Connection& c, std::string& error,
             bool* ended = nullptr) {
  int e = 0;
  c.Fd = ConnectSocket(path, kAnswerTimeoutMs, e);
  if (c.Fd < 0) {
    if (ended != nullptr) *ended = e == ENOENT || e == ECONNREFUSED;
    error = path + ": " +
            (e == ETIMEDOUT      ? std::string("the door did not answer")
             : e == ENAMETOOLONG ? std::string("the name is too long for a socket")
                                 : std::string(std::strerror(e)));
    if (e == EACCES || e == EPERM)
      error += " (only the door's own user and root may attach)";
    else if (e == ECONNREFUSED)
      error += " (the door has ended)";
    return false;
  }
  // Only a door of this user's (or root's) gets this terminal's keys, and
  // only such a door is told that somebody looks: root too trusts no socket
  // of another user's.
  ucred peer{};
  socklen_t length = sizeof peer;
  const uid_t own = geteuid();
  if (getsockopt(c.Fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (peer.uid != own && peer.uid != 0) {
    error =
        path + ": the socket is uid " + std::to_string(peer.uid) + "'s, not a door of this user's";
    return false;
  }
  // A door that turns us away may have said so and closed already: what it
  // said is read next, whether the hello got there or not.
  const std::string hello = EncodeHello(mode);
  send(c.Fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  return true;
}

// Reads one message from the door, waiting at most timeoutMs (-1: for ever).
// 0: the door closed the connection; -1: an error or no answer in time
// (error says which); 1: message holds what came.
int Receive(int fd, int timeoutMs, DoorMessage& message, std::string& error) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    error = "the door did not answer";
    return -1;
  }
  static uint8_t buffer[kMaxDoorMessage + 1];
  ssize_t n = recv(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
  // A door that closed before it read what we sent resets the connection;
  // what it sent before is still there to read.
  if (n < 0 && errno == ECONNRESET) n = recv(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
  if (n == 0) return 0;
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      error = "the door did not answer";
      return -1;
    }
    if (errno == ECONNRESET) return 0;
    error = std::strerror(errno);
    return -1;
  }
  if (!ParseDoorMessage(buffer, static_cast<size_t>(n), message)) {
    error = "the door sent something that is no message of the sysop socket";
    return -1;
  }
  return 1;
}

struct Door {
  std::string Path;
  DoorInfo Info;
};

// Asks the door at path who it is. false with a line for the sysop; ended
// when the door had ended by then (its socket gone or closed, or the
// connection closed without an answer).
bool Query(const std::string& path, Door& door, std::string& error, bool& ended) {
  ended = false;
  Connection c;
  if (!Connect(path, HelloMode::List, c, error, &ended)) return false;
  auto message = std::make_unique<DoorMessage>();
  const int r = Receive(c.Fd, kAnswerTimeoutMs, *message, error);
  ended = r == 0;
  if (r == 0) error = "the door closed the connection";
  if (r <= 0) {
    error = path + ": " + error;
    return false;
  }
  if (message->Kind == DoorMessage::Type::Refused) {
    error = path + ": " + message->Text;
    return false;
  }
  if (message->Kind != DoorMessage::Type::Info) {
    error = path + ": the door did not say who it is";
    return false;
  }
  door.Path = path;
  door.Info = message->Info;
  return true;
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The most digits a node's number is written with: a longer name is a
// socket's even when it is all digits.
constexpr size_t kMaxNodeDigits = 5;

bool ParseNode(const std::string& s, uint16_t& node) {
  uint32_t n = 0;
  if (s.size() > kMaxNodeDigits || !host::ParseUnsigned(s, n) || n > 0xFFFF) return false;
  node = static_cast<uint16_t>(n);
  return true;
}

// Looks at one socket: a door that answers joins doors; a stale socket is
// reported and removed; a refusal is reported. False when it was refused.
bool Look(const std::string& path, pid_t pid, uint16_t node, bool named, std::vector<Door>& doors) {
  std::string error;
  switch (ProbeSocket(path, pid, &error)) {
    case Probe::Stale:
      if (unlink(path.c_str()) == 0) {
        Say("removed the stale socket of a door that has ended" +
            (named ? std::string() : " (node " + std::to_string(node) + ")") + ": " + path);
      } else {
        Say(path +
            ": stale socket of a door that has ended; cannot remove it: " + std::strerror(errno));
      }
      return true;
    case Probe::Gone:
      return true;  // it ended while we looked
    case Probe::Refused:
      Say(path + ": " + error + " (only the door's own user and root may attach)");
      return false;
    case Probe::Failed:
      Say(path + ": " + error);
      return false;
    case Probe::Live:
      break;
  }
  Door door;
  bool ended = false;
  if (!Query(path, door, error, ended)) {
    if (ended && !named) return true;  // it ended while we looked: not listed
    Say(error);
    return false;
  }
  doors.push_back(door);
  return true;
}

// Looks at every door's socket in dir. own: dir is a default place, which
// must be this user's. False when something was refused.
bool Scan(const std::string& dir, bool own, std::vector<Door>& doors) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 && errno == ENOENT) return true;
  if (own && !OwnDirectory(dir)) {
    Say(dir + " is not this user's directory: its sockets are not looked at");
    return false;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    Say(dir + ": " + std::strerror(errno) +
        (errno == EACCES ? " (only the doors' own user and root may attach)" : ""));
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  bool fine = true;
  for (const std::string& name : names) {
    uint16_t n = 0;
    pid_t pid = 0;
    if (!ParseSocketName(name, n, pid)) continue;
    if (!Look(dir + "/" + name, pid, n, false, doors)) fine = false;
  }
  return fine;
}

void PrintList(const std::vector<Door>& doors) {
  std::string out = "NODE  PID       LEFT  DOING     CALLER                     SOCKET\n";
  for (const Door& d : doors) {
    char head[64];
    std::snprintf(head, sizeof head, "%4u  %-8u %5d  %-8s  ", static_cast<unsigned>(d.Info.Node),
                  static_cast<unsigned>(d.Info.Pid), static_cast<int>(d.Info.MinutesLeft),
                  DoingText(d.Info.What));
    out += head;
    out += CallerText(d.Info.Caller, kCallerWidth);
    out += "  " + d.Path + "\n";
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

// --- attached ----------------------------------------------------------------------------------

class Attached {
 public:
  Attached(int fd, const Door& door) : fd_(fd), door_(door) {}
  int Run();

 private:
  bool EnterTerminal(std::string& error);
  void LeaveTerminal();
  void ReadSize();
  void DrawHint();
  void Show(const DoorMessage& m);
  void Keys();
  void Forward(uint8_t code);
  void SendKeys();
  void SendPending();

  int fd_;
  Door door_;
  AttachRole role_ = AttachRole::Keyboard;
  struct termios saved_ {};
  bool entered_ = false;
  bool linux_ = false;
  int rows_ = console::Renderer::kRows;
  console::Renderer renderer_;
  console::KeyDecoder decoder_;
  std::unique_ptr<DoorMessage> message_ = std::make_unique<DoorMessage>();
  console::Cell cells_[kScreenCells] = {};
  console::CursorState cursor_{1, 1, 6, 7};
  bool haveScreen_ = false;
  uint32_t bells_ = 0;
  bool escaped_ = false;  // Ctrl-] came
  bool inKey_ = false;    // the 0 of an extended key came: its scan code is next
  bool detach_ = false;
  uint8_t keys_[kMaxKeysPerMessage] = {};
  size_t keyCount_ = 0;
  std::deque<std::string> pending_;  // key messages the door has not taken yet
  bool dropping_ = false;            // keys were dropped since the door last took one
  size_t dropped_ = 0;               // key codes dropped in all
};

bool Attached::EnterTerminal(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "--attach needs a terminal on standard input and output";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
    error = std::string("the terminal: ") + std::strerror(errno);
    return false;
  }
  struct termios raw = saved_;
  console::MakeRaw(raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    error = std::string("the terminal: ") + std::strerror(errno);
    return false;
  }
  entered_ = true;
  const char* term = std::getenv("TERM");
  linux_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  renderer_.SetLinuxConsole(linux_);
  WriteAll(STDOUT_FILENO, kEnter);
  ReadSize();
  return true;
}

void Attached::LeaveTerminal() {
  if (!entered_) return;
  entered_ = false;
  WriteAll(STDOUT_FILENO, linux_ ? kLeaveLinux : kLeaveXterm);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

void Attached::ReadSize() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    renderer_.SetSize(ws.ws_col, ws.ws_row);
    rows_ = ws.ws_row;
  }
  renderer_.Invalidate();
}

// Below the door's screen, when the terminal has a row for it: which door
// this is, whether these keys count, and how to leave.
void Attached::DrawHint() {
  if (rows_ < kHintRow) return;
  std::string out =
      "\x1b"
      "7\x1b[" +
      std::to_string(kHintRow) + ";1H\x1b[0;30;47m";
  out += " node " + std::to_string(door_.Info.Node) +
         (dropping_                       ? ": the door takes no keys now; keys are dropped"
          : role_ == AttachRole::Keyboard ? ": your keys are the sysop's keyboard"
                                          : ": watching only (another attach has the keyboard)") +
         "   Ctrl-] then d detaches ";
  out +=
      "\x1b[0m\x1b[K\x1b"
      "8";
  WriteAll(STDOUT_FILENO, out);
}

void Attached::Show(const DoorMessage& m) {
  std::copy(m.Cells, m.Cells + kScreenCells, cells_);
  cursor_ = m.Cursor;
  std::string out;
  renderer_.Render(cells_, cursor_, out);
  // The door's bell: one ring for the bells since the last picture.
  if (haveScreen_ && m.Bells != bells_) out += '\a';
  bells_ = m.Bells;
  haveScreen_ = true;
  WriteAll(STDOUT_FILENO, out);
}

void Attached::Forward(uint8_t code) {
  if (keyCount_ + 2 > kMaxKeysPerMessage) SendKeys();
  keys_[keyCount_++] = code;
}

void Attached::SendKeys() {
  if (keyCount_ == 0) return;
  if (role_ != AttachRole::Keyboard) {
    WriteAll(STDOUT_FILENO, "\a");  // these keys do not count: another attach has the keyboard
  } else if (pending_.size() < kMaxPendingMessages) {
    pending_.push_back(EncodeKeys(keys_, keyCount_));
    SendPending();
  } else {
    dropped_ += keyCount_;
    if (!dropping_) {
      // The door takes nothing: these keys are lost, and the sysop hears so.
      dropping_ = true;
      WriteAll(STDOUT_FILENO, "\a");
      DrawHint();
    }
  }
  keyCount_ = 0;
}

// Sends what the door has room for; the rest waits (never blocks: the
// detach key must always be read).
void Attached::SendPending() {
  while (!pending_.empty()) {
    const std::string& m = pending_.front();
    const ssize_t n = send(fd_, m.data(), m.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // no room (or the door is gone, which the reading side sees)
    pending_.pop_front();
  }
  if (dropping_) {
    dropping_ = false;
    DrawHint();
  }
}

// The keys the terminal sent, decoded; Ctrl-] then d detaches.
void Attached::Keys() {
  uint8_t code;
  while (decoder_.Take(code)) {
    if (inKey_) {
      inKey_ = false;
      Forward(code);
      continue;
    }
    if (code == 0) {
      // An extended key goes whole into one message.
      if (keyCount_ + 2 > kMaxKeysPerMessage) SendKeys();
      escaped_ = false;
      inKey_ = true;
      Forward(code);
      continue;
    }
    if (escaped_) {
      escaped_ = false;
      if (code == kDetachKey || code == kDetachKeyUpper) {
        detach_ = true;
        return;
      }
      Forward(code);  // Ctrl-] twice sends one; Ctrl-] then another key sends that key
      continue;
    }
    if (code == kDetachPrefix) {
      escaped_ = true;
      continue;
    }
    Forward(code);
  }
  if (!inKey_) SendKeys();
}

int Attached::Run() {
  std::string error;
  if (!EnterTerminal(error)) {
    Say(error);
    return 1;
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int sigFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  DrawHint();
  std::string farewell;
  int code = 0;
  bool done = false;
  while (!done) {
    const short door = static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {fd_, door, 0}, {sigFd, POLLIN, 0}};
    const int ready = poll(fds, sigFd >= 0 ? 3 : 2, decoder_.Pending() ? kDecoderTickMs : -1);
    if (ready < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLOUT) != 0) SendPending();
    if ((fds[1].revents & ~POLLOUT) != 0) {
      const int r = Receive(fd_, 0, *message_, error);
      if (r == 0) {
        farewell = "the door on node " + std::to_string(door_.Info.Node) + " has gone";
        code = 1;
        done = true;
      } else if (r < 0 && error != "the door did not answer") {
        farewell = error;
        code = 1;
        done = true;
      } else if (r > 0) {
        switch (message_->Kind) {
          case DoorMessage::Type::Screen:
            Show(*message_);
            break;
          case DoorMessage::Type::Info:
            role_ = message_->Info.Role;
            door_.Info = message_->Info;
            DrawHint();
            break;
          case DoorMessage::Type::Ended:
            farewell = "the door on node " + std::to_string(door_.Info.Node) +
                       " has ended (exit code " + std::to_string(message_->ExitCode) + ")";
            done = true;
            break;
          case DoorMessage::Type::Refused:
            farewell = message_->Text;
            code = 1;
            done = true;
            break;
          case DoorMessage::Type::Bad:
            break;
        }
      }
    }
    if (sigFd >= 0 && (fds[2].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      while (read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGWINCH) {
          WriteAll(STDOUT_FILENO, kClear);
          ReadSize();
          if (haveScreen_) {
            std::string out;
            renderer_.Render(cells_, cursor_, out);
            WriteAll(STDOUT_FILENO, out);
          }
          DrawHint();
        } else if (!done) {
          code = 128 + static_cast<int>(info.ssi_signo);
          done = true;
        }
      }
    }
    if (done) break;
    if ((fds[0].revents & POLLIN) != 0) {
      const int64_t now = host::MonotonicMilliseconds();
      uint8_t buffer[64];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) break;  // terminal gone
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], now);
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      break;
    }
    decoder_.Tick(host::MonotonicMilliseconds());
    Keys();
    if (detach_) {
      farewell = "detached from node " + std::to_string(door_.Info.Node) +
                 "; the door and its caller go on";
      break;
    }
  }
  LeaveTerminal();
  if (dropped_ > 0)
    Say(std::to_string(dropped_) + " key codes were dropped: the door took no keys for a while");
  if (!farewell.empty()) Say(farewell);
  return code;
}

}  // namespace

const char* AttachHelp() {
  return kHelp;
}

int AttachMain(const std::vector<std::string>& args) {
  std::string target;
  std::string where;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs("Usage: wendle --attach [N|PATH] [--sysop-socket=PATH]\n", stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a.compare(0, 15, "--sysop-socket=") == 0 && a.size() > 15) {
      where = a.substr(15);
    } else if (a.compare(0, 2, "--") != 0 && target.empty()) {
      target = a;
    } else {
      Say("--attach: unexpected " + a + " (want --attach [N|PATH] [--sysop-socket=PATH])");
      return 1;
    }
  }
  // A number names a node; anything else is a socket or a directory of them.
  uint16_t node = 0;
  const bool byNode = ParseNode(target, node);
  if (!target.empty() && !byNode) where = target;
  std::vector<Door> doors;
  bool refused = false;
  // Without a place: the default one, and when no door is there, the
  // fallback of a door that was started without XDG_RUNTIME_DIR.
  std::vector<std::string> dirs;
  if (where.empty()) {
    dirs.push_back(DefaultDirectory());
    if (FallbackDirectory() != dirs[0]) dirs.push_back(FallbackDirectory());
  } else {
    dirs.push_back(where);
    while (dirs[0].size() > 1 && dirs[0].back() == '/') dirs[0].pop_back();
  }
  std::string looked;
  for (const std::string& d : dirs) looked += (looked.empty() ? "" : " and ") + d;
  const bool single = !where.empty() && !IsDirectory(where);
  if (single) {
    struct stat st;
    if (lstat(where.c_str(), &st) != 0) {
      Say(where + ": " + std::strerror(errno) +
          (errno == EACCES ? " (only the door's own user and root may attach)" : ""));
      return 1;
    }
    if (!IsSocket(where)) {
      Say(where + " is no door's socket");
      return 1;
    }
    uint16_t n = 0;
    pid_t pid = 0;
    const size_t slash = where.rfind('/');
    ParseSocketName(slash == std::string::npos ? where : where.substr(slash + 1), n, pid);
    refused = !Look(where, pid, n, true, doors);
  } else {
    for (const std::string& dir : dirs) {
      if (!doors.empty() || refused) break;
      if (!Scan(dir, where.empty(), doors)) refused = true;
    }
  }
  std::sort(doors.begin(), doors.end(), [](const Door& a, const Door& b) {
    return a.Info.Node != b.Info.Node ? a.Info.Node < b.Info.Node : a.Info.Pid < b.Info.Pid;
  });
  std::vector<Door> chosen;
  for (const Door& d : doors) {
    if (!byNode || d.Info.Node == node) chosen.push_back(d);
  }
  if (!doors.empty()) PrintList(doors);
  if (chosen.empty()) {
    if (refused) return 1;
    if (byNode)
      Say("no door of node " + std::to_string(node) + " is running" +
          (single ? std::string() : " (looked in " + looked + ")"));
    else
      Say("no door is running" + (single ? std::string() : " (looked in " + looked + ")"));
    return 1;
  }
  if (chosen.size() > 1) {
    if (byNode) {
      Say(std::to_string(chosen.size()) + " doors of node " + std::to_string(node) +
          " are running; attach to one with: wendle --attach SOCKET");
      return 1;
    }
    Say(std::to_string(chosen.size()) +
        " doors are running; attach to one with: wendle --attach NODE (or SOCKET)");
    return 0;
  }
  const Door& door = chosen.front();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Say("--attach needs a terminal on standard input and output");
    return 1;
  }
  Connection c;
  std::string error;
  if (!Connect(door.Path, HelloMode::Attach, c, error)) {
    Say(error);
    return 1;
  }
  auto message = std::make_unique<DoorMessage>();
  const int r = Receive(c.Fd, kAnswerTimeoutMs, *message, error);
  if (r <= 0) {
    Say(door.Path + ": " + (r == 0 ? std::string("the door closed the connection") : error));
    return 1;
  }
  if (message->Kind == DoorMessage::Type::Refused) {
    Say(door.Path + ": " + message->Text);
    return 1;
  }
  if (message->Kind != DoorMessage::Type::Info) {
    Say(door.Path + ": the door did not say who it is");
    return 1;
  }
  Door attached = door;
  attached.Info = message->Info;
  Say("attaching to node " + std::to_string(attached.Info.Node) + " (" +
      CallerName(attached.Info.Caller) + "); Ctrl-] then d detaches");
  Attached session(c.Fd, attached);
  return session.Run();
}

}  // namespace sysop

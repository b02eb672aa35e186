// The sysop's console on Linux: the screen kit's cells (platform/pc/screen/screen.cpp)
// drawn in the sysop's terminal on every key poll, delay and after much
// output, and its keys read raw and decoded to PC key codes. A waiting
// program's key polls turn into sleeps on the keyboard and the lines.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "platform/posix/posix.h"
#include "platform/posix/sysop_socket.h"

namespace console {

namespace {

constexpr int kMaxWaitFds = 32;

KeyDecoder gDecoder;

// The terminal.
ConsoleMode gMode = ConsoleMode::Headless;
std::atomic<bool> gTerminalActive{false};
std::atomic<bool> gRestored{false};
std::atomic<bool> gRedrawWanted{false};
bool gLeftOpenLine = false;  // the final picture ended without a line end
bool gStartCalled = false;
void (*gStartLater)() = nullptr;  // binds the terminal at the first drawing
pthread_t gMainThread;            // the thread that started the console
int gInFd = -1;
int gOutFd = -1;
bool gOwnFd = false;  // /dev/tty was opened here
bool gKeyboardAlive = false;
struct termios gSavedTermios;
Renderer gRenderer;

// What puts the terminal back (chosen at start-up, written by RestoreConsole).
constexpr char kLeaveXterm[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";
constexpr char kLeaveLinux[] = "\x1b[0m\x1b[?25h\x1b[?0c\x1b[?7h\x1b[?1049l";
const char* gLeave = kLeaveXterm;
size_t gLeaveLength = sizeof kLeaveXterm - 1;
// Writes data to the terminal as far as it takes it, whatever the state
// (async-signal-safe: write only).
void WriteRaw(const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = write(gOutFd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
}

// Writes all of data to the terminal; a terminal that fails for good is
// given up (the program goes on headless).
void WriteAll(const char* data, size_t len) {
  while (len > 0 && gTerminalActive.load()) {
    const ssize_t n = write(gOutFd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{gOutFd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      gTerminalActive.store(false);
      gKeyboardAlive = false;
    }
  }
}

// Reads what the keyboard has sent into the decoder.
void ReadKeyboard() {
  if (!gKeyboardAlive) return;
  const int64_t now = host::MonotonicMilliseconds();
  while (gDecoder.HasRoom()) {
    uint8_t buf[16];
    const ssize_t n = read(gInFd, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) gDecoder.Feed(buf[i], now);
      if (static_cast<size_t>(n) < sizeof buf) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // 0: nothing waiting (the terminal reads with VMIN 0); EAGAIN alike.
      // Other errors: the terminal is gone.
      if (n < 0 && errno != EAGAIN) gKeyboardAlive = false;
      break;
    }
  }
  gDecoder.Tick(now);
}
// True when fd is the process's controlling terminal, which /dev/tty opens
// (tcgetsid answers only for that one).
bool IsControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) >= 0;
}

// Tells the renderer how much of the screen the terminal can show.
void ReadTerminalSize() {
  struct winsize ws {};
  if (ioctl(gOutFd, TIOCGWINSZ, &ws) == 0) gRenderer.SetSize(ws.ws_col, ws.ws_row);
}

bool LinuxConsoleTerm() {
  const char* term = getenv("TERM");
  return term != nullptr && strncmp(term, "linux", 5) == 0;
}

}  // namespace

bool Drawing() {
  return gTerminalActive.load() || sysop::Watched();
}

bool Audible() {
  return gTerminalActive.load();
}

bool SystemKey(uint8_t& key) {
  // An attached sysop's keyboard (sysop_socket.cpp) comes after this one;
  // an extended key's two codes come from the same keyboard.
  if (sysop::InKey()) return sysop::TakeKey(key);
  ReadKeyboard();
  return gDecoder.Take(key) || sysop::TakeKey(key);
}

void ResetKeyboard() {
  gDecoder = KeyDecoder(gDecoder.Type());
}

void StartDefault() {
  // The startup code has bound the console already (console::Start), or
  // binds it at the first drawing.
  if (!gStartCalled && gStartLater == nullptr) Start(ConsoleMode::TerminalStdio);
}

// --- start-up and the terminal ------------------------------------------------------------

void MakeRaw(struct termios& raw) {
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
}

void StartLater(void (*start)()) {
  if (!gStartCalled) gStartLater = start;
}

void Start(ConsoleMode mode) {
  if (gStartCalled) return;
  gStartCalled = true;
  gStartLater = nullptr;
  if (mode == ConsoleMode::Headless) return;
  int in = -1, out = -1;
  bool own = false;
  if (mode == ConsoleMode::TerminalStdio) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    in = STDIN_FILENO;
    out = STDOUT_FILENO;
  } else {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // A BBS that runs the door on a pty makes it the door's controlling
    // terminal too: /dev/tty is then the caller's line, not a sysop's screen.
    if (!isatty(fd) || IsControllingTerminal(STDIN_FILENO) ||
        IsControllingTerminal(STDOUT_FILENO)) {
      close(fd);
      return;
    }
    in = out = fd;
    own = true;
  }
  if (tcgetattr(in, &gSavedTermios) != 0) {
    if (own) close(in);
    return;
  }
  struct termios raw = gSavedTermios;
  MakeRaw(raw);
  if (tcsetattr(in, TCSANOW, &raw) != 0) {
    if (own) close(in);
    return;
  }
  gInFd = in;
  gOutFd = out;
  gMainThread = pthread_self();
  gOwnFd = own;
  gKeyboardAlive = true;
  gMode = mode;
  gRestored.store(false);
  gTerminalActive.store(true);
  // Whatever way the process ends normally, the terminal is put back.
  std::atexit([] { host::RestoreConsole(); });
  // The alternate screen, no line wrap of our own making.
  static const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
  WriteAll(kEnter, sizeof kEnter - 1);
  const bool linuxConsole = LinuxConsoleTerm();
  gRenderer.SetLinuxConsole(linuxConsole);
  gDecoder = KeyDecoder(TerminalTypeFromName(getenv("TERM")));
  gLeave = linuxConsole ? kLeaveLinux : kLeaveXterm;
  gLeaveLength = (linuxConsole ? sizeof kLeaveLinux : sizeof kLeaveXterm) - 1;
  gRenderer.Invalidate();
  ReadTerminalSize();
  MarkChanged();
  Flush();
}

ConsoleMode Mode() {
  return gTerminalActive.load() ? gMode : ConsoleMode::Headless;
}

void Flush() {
  if (gStartLater != nullptr) {
    void (*start)() = gStartLater;
    gStartLater = nullptr;
    start();  // draws through Flush itself
  }
  bool changed = TakeChanges();
  const ScreenState& screen = TheScreen();
  const CursorState cursor{screen.Column, screen.Row, screen.StartLine, screen.EndLine};
  if (sysop::Watched()) {
    sysop::Publish(&screen.Cells[0][0], cursor, static_cast<uint32_t>(screen.Bells),
                   changed || Bells().Waiting() > 0);
  }
  if (!gTerminalActive.load()) {
    Bells().Clear();
    return;
  }
  const int64_t now = host::MonotonicMilliseconds();
  if (gRedrawWanted.exchange(false)) {
    gRenderer.Invalidate();
    ReadTerminalSize();
    changed = true;
  }
  const bool bell = Bells().Ring(now);
  if (!changed && !bell) return;
  std::string out;
  gRenderer.Render(&screen.Cells[0][0], cursor, out);
  // The sysop's bell, one at a time.
  if (bell) out += '\a';
  WriteAll(out.data(), out.size());
}

void Redraw() {
  gRedrawWanted.store(true);
}

bool IdleWait() {
  pollfd fds[kMaxWaitFds];
  int n = 0;
  const bool keyboard = gKeyboardAlive;
  if (keyboard) fds[n++] = pollfd{gInFd, POLLIN, 0};
  host::WaitHandle lines[kMaxWaitFds];
  const int lineCount = host::LineWaitHandles(lines, kMaxWaitFds - n);
  n += host::ToPollFds(lines, lineCount, fds + n);
  const int sysopFds = n;
  n += sysop::WaitFds(fds + n, kMaxWaitFds - n);
  const int ready = poll(fds, static_cast<nfds_t>(n), IdleWaitMs());
  sysop::NoteWaitResult(fds + sysopFds, n - sysopFds);
  if (ready > 0 && keyboard && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
      (fds[0].revents & POLLIN) == 0) {
    // The sysop's terminal is gone: no more waiting on it.
    gKeyboardAlive = false;
  }
  return ready > 0;
}

}  // namespace console

namespace host {

bool WaitOnPorts(int timeoutMs) {
  // The attached see what the door shows while it waits.
  console::Flush();
  FlushLines();
  pollfd fds[console::kMaxWaitFds];
  host::WaitHandle handles[console::kMaxWaitFds];
  const int lines = ToPollFds(handles, LineWaitHandles(handles, console::kMaxWaitFds), fds);
  const int n = lines + sysop::WaitFds(fds + lines, console::kMaxWaitFds - lines);
  poll(fds, static_cast<nfds_t>(n), timeoutMs);
  sysop::NoteWaitResult(fds + lines, n - lines);
  sysop::Serve();
  for (int i = 0; i < lines; ++i)
    if (fds[i].revents != 0) return true;
  return false;
}

}  // namespace host

namespace console {

int IdleWaitMs() {
  // A held Esc becomes a key after its timeout.
  if (gDecoder.Pending()) return kIdleWaitMs;
  // The waiting programs read the clock to the second only (the door's time
  // limits; wendset not at all): until the next second begins nothing they
  // see changes but what wakes the wait (a key, a caller's byte, a hang-up),
  // and the next waiting bell's turn on the sysop's terminal.
  return MsUntilNextSecondOrBell(gTerminalActive.load());
}

}  // namespace console

namespace host {

void RestoreConsole() {
  if (!console::gTerminalActive.load() || console::gRestored.exchange(true)) return;
  const bool ownWayOut = pthread_equal(pthread_self(), console::gMainThread) != 0;
  console::gTerminalActive.store(false);
  console::WriteRaw(console::gLeave, console::gLeaveLength);
  tcsetattr(console::gInFd, TCSANOW, &console::gSavedTermios);
  if (!ownWayOut) return;
  // The last picture, down to its last row with something on it or to the
  // cursor's row, so that the shell's prompt comes below it (on its last row
  // when the picture is as tall as the terminal, see below).
  const console::ScreenState& gScreen = console::TheScreen();
  int rows = gScreen.Row - 1;
  for (int r = kScreenRows; r > rows; --r) {
    std::string line;
    console::RenderLines(&gScreen.Cells[r - 1][0], 1, line);
    if (line != "\r\n") {
      rows = r;
      break;
    }
  }
  std::string out;
  console::RenderLines(&gScreen.Cells[0][0], rows, out, console::gRenderer.Columns());
  // A picture as tall as the terminal ends without its last line end: that
  // line end would scroll the picture's first row (where a run-time error
  // report stands) away. The cursor then stays at the end of the last row.
  struct winsize ws {};
  if (ioctl(console::gOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && rows >= ws.ws_row &&
      out.size() >= 2) {
    out.resize(out.size() - 2);
    console::gLeftOpenLine = true;
  }
  console::WriteRaw(out.data(), out.size());
}

bool ConsoleLeftOpenLine() {
  return console::gLeftOpenLine;
}

}  // namespace host

// The sysop socket: a door without a terminal of its own offers its sysop
// screen on a Unix socket, and `wendle --attach` shows it in any terminal
// and gives that terminal's keys to the door as the sysop's keyboard.
//
// Where: one socket per door, named "node<N>-<pid>.sock", in a directory of
// the door's user ($XDG_RUNTIME_DIR/wendle/, else /tmp/wendle-<uid>/, mode
// 0700), or where --sysop-socket=PATH says (a directory when it ends in '/'
// or is one, else the socket itself); --sysop-socket=none offers nothing.
// A door with a terminal of its own offers the socket only when
// --sysop-socket=PATH asks for it.
//
// Who: only the door's own user and root; the peer's credentials are checked
// on every connection, besides the directory's mode and the socket's 0600.
//
// A second attach takes the keyboard over; the earlier ones go on watching
// (their keys no longer count) until they detach. When the one with the
// keyboard detaches, the keyboard goes to the latest attach still there.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/screen/screen.h"
#include "platform/posix/sysop_protocol.h"

namespace sysop {

// --- what the door tells about itself (the door's main sets this) ----------------------
struct DoorStatus {
  uint16_t Node = 0;
  std::string Caller;  // CP437
  int32_t MinutesLeft = 0;
  Doing What = Doing::StartUp;
};
using StatusProvider = DoorStatus (*)();
void SetStatusProvider(StatusProvider provider);
// True in a program that offers a sysop socket (the door).
bool Available();

// --- start-up (host::Start) -----------------------------------------------------------
// given: --sysop-socket=value (not empty) was on the command line.
// haveTerminal: the console has a terminal of its own. The socket itself is
// made at the door's first key poll, when the door knows its node.
void Offer(bool given, const std::string& value, bool haveTerminal);

// --- places and names (shared with the attach side) --------------------------------------
// $XDG_RUNTIME_DIR/wendle when that is an absolute directory, else /tmp/wendle-<uid>.
std::string DefaultDirectory();
// The fallback of DefaultDirectory, /tmp/wendle-<uid>: a door started
// without XDG_RUNTIME_DIR (by a daemon) is there, whatever the sysop's
// login session has.
std::string FallbackDirectory();
// True when dir is a directory of this user's (or root's) and no link, so
// that the sockets in it are doors of this user's.
bool OwnDirectory(const std::string& dir);
// dir exists (made 0700 when missing) and is a directory. own: besides, it
// is no link, belongs to this user and is 0700 (a wider mode is narrowed).
// false with a message otherwise.
bool PrepareDirectory(const std::string& dir, bool own, std::string& error);
std::string SocketName(uint16_t node, pid_t pid);
// Reads a name that SocketName made; false for any other name.
bool ParseSocketName(const std::string& name, uint16_t& node, pid_t& pid);

// A non-blocking connection to the socket at path, made within timeoutMs
// (0: one knock); -1 with error (an errno value, ETIMEDOUT when the door took
// no connection in time) otherwise.
int ConnectSocket(const std::string& path, int timeoutMs, int& error);

enum class Probe { Live, Stale, Refused, Gone, Failed };
// Knocks at the socket at path (pid: the door's pid from its name, or 0):
// Live when a door listens, Stale when nobody does and its door is gone,
// Refused when this user may not connect, Gone when there is no socket. The
// socket of a running door of this program is Live without a knock; a
// socket that takes no connection at once is Live too (its door is busy or
// stopped). Never waits.
Probe ProbeSocket(const std::string& path, pid_t pid, std::string* error = nullptr);

// --- hooks of the console ------------------------------------------------------------------
extern int gWatchers;  // attachments that are shown the screen
// True while somebody is attached and wants the screen.
inline bool Watched() {
  return gWatchers > 0;
}
// The screen after a flush: sent to every attachment for which it is news
// (changed, or not yet sent).
void Publish(const console::Cell* cells, const console::CursorState& cursor, uint32_t bells,
             bool changed);
// The next key code from the attached keyboard (an extended key as 0, then its
// scan code at the next call); serves the socket on the way.
bool TakeKey(uint8_t& code);
// Takes in attachments and reads their keys (which wait for the door's next
// key poll): while the door waits elsewhere than for a key.
void Serve();
// True while the code taken last was the 0 of an extended key: its scan code
// comes next, from here.
bool InKey();
// The descriptors an idle wait should wake on, and what the wait found.
int WaitFds(pollfd* fds, int max);
void NoteWaitResult(const pollfd* fds, int count);

// --- the way out -------------------------------------------------------------------------------
// On the main thread: the attachments are told the exit code, the socket is
// closed and its name removed.
void Withdraw(int exitCode);
// From the signal watcher: only the socket's name is removed.
void WithdrawName();

// --- `wendle --attach` (attach.cpp) -------------------------------------------------------------
// args: the command line without the program's name and --attach. Returns
// the exit code.
int AttachMain(const std::vector<std::string>& args);
// The lines that --help gives about attaching, each ending in a newline.
const char* AttachHelp();

}  // namespace sysop

// Lines on Winsock: the socket a Windows BBS hands down (socket:HANDLE, the
// handle of DOOR32.SYS), a caller who connects to a socket the door listens
// on (raw or telnet), and a connection the door dials. They buffer and pace
// both ways as the Linux lines do (platform/pc/lines/paced.h): the carrier
// drops when the caller hangs up or the connection breaks.
#include <winsock2.h>

#include "platform/win/lines.h"
// After winsock2.h, whose types they use.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"
#include "platform/win/win.h"

namespace pc {

namespace {

using namespace pacing;

constexpr int kConnectTimeoutMs = 10000;
// TCP_MAXRT, the option number of the Windows SDK's ws2ipdef.h (not in
// mingw-w64's headers): how long, in seconds, TCP retransmits before it
// gives the connection up.
constexpr int kTcpMaxRt = 5;

// What the system may hold of the door's output on a socket of its own:
// enough for any screen at any speed, and little enough that a caller who
// takes nothing holds up the door's own output, whose wait the stall bound
// watches (Windows grows an unset send buffer without end).
constexpr int kOwnSendBuffer = 64 * 1024;

// A TCP caller who takes nothing, or whose machine is gone without a word,
// is given up by TCP itself within the stall time (pc::TcpGiveUpAfter). Only
// on sockets the door made: a socket the BBS hands down keeps the BBS's
// settings.
void GiveUpOnSilence(SOCKET s) {
  const int sendBuffer = kOwnSendBuffer;
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer),
             sizeof sendBuffer);
  // Windows sends ten probes after the idle time.
  constexpr uint32_t kProbes = 10;
  const TcpGiveUp giveUp = TcpGiveUpAfter(pc::StallSeconds(), kProbes);
  DWORD maxRetransmit = giveUp.UserTimeoutMs / 1000;  // in seconds
  setsockopt(s, IPPROTO_TCP, kTcpMaxRt, reinterpret_cast<const char*>(&maxRetransmit),
             sizeof maxRetransmit);
  tcp_keepalive keepalive{};
  keepalive.onoff = 1;
  keepalive.keepalivetime = giveUp.IdleMs;
  keepalive.keepaliveinterval = giveUp.IntervalMs;
  DWORD got = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &got, nullptr, nullptr);
}

bool WouldBlock(int error) {
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR;
}

// Waits for the socket's event (what WSAEventSelect asked for) or the wake
// event; true when the socket's came.
bool WaitSocket(HANDLE event, int ms) {
  HANDLE both[2] = {event, win::WakeEvent()};
  const DWORD n = both[1] != nullptr ? 2 : 1;
  return WaitForMultipleObjects(n, both, FALSE, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

class SocketLine : public PacedLine {
 public:
  explicit SocketLine(bool telnet) : PacedLine(telnet) { event_ = WSACreateEvent(); }
  ~SocketLine() override {
    SocketLine::Close();
    if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
  }

  void Close() override {
    if (LineState() == State::Up) Flush(kClosePatienceMs);
    if (socket_ != INVALID_SOCKET && handed_) GiveBack();
    if (socket_ != INVALID_SOCKET && own_) closesocket(socket_);
    socket_ = INVALID_SOCKET;
    CloseListener();
    Drop();
  }
  // The way out from the console's event thread (Ctrl-Break, the window
  // closed): the BBS's socket goes back as it came; the process ends next.
  void RestoreSettings() override {
    if (socket_ != INVALID_SOCKET && handed_) GiveBack();
  }

  int WaitHandles(host::WaitHandle* handles, int max) override {
    if (max <= 0) return 0;
    if (LineState() == State::Up ||
        (LineState() == State::Dormant && listener_ != INVALID_SOCKET)) {
      handles[0] = host::WaitHandle{reinterpret_cast<intptr_t>(event_), host::kWaitRead};
      return 1;
    }
    return 0;
  }
  int ListeningPort() const override { return listeningPort_; }

 protected:
  // The caller is on `s`; `own`: made here (closed at the end); `handed`:
  // the BBS's socket (or this process's copy of it, which shares its
  // state), given back at the end as it came.
  void Connected(SOCKET s, bool own, bool handed) {
    socket_ = s;
    own_ = own;
    handed_ = handed;
    int len = sizeof savedNoDelay_;
    if (getsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&savedNoDelay_),
                   &len) != 0)
      savedNoDelay_ = FALSE;
    // Reads and writes that never block, and the event an idle wait
    // sleeps on.
    WSAEventSelect(socket_, event_, FD_READ | FD_WRITE | FD_CLOSE);
    BOOL on = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (own && !handed) GiveUpOnSilence(socket_);
    PacedLine::Connected();
  }

  // A listening socket the idle wait and the take-over watch.
  void Listening(SOCKET s, int port) {
    listener_ = s;
    listeningPort_ = port;
    WSAEventSelect(listener_, event_, FD_ACCEPT);
  }
  SOCKET Listener() const { return listener_; }
  HANDLE Event() const { return event_; }
  void CloseListener() {
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }

 private:
  ptrdiff_t ReadSome(uint8_t* buffer, size_t size) override {
    const int n = recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    // A read that took all it asked for may have left more behind, and
    // wine's sockets do not always signal that again: the event stays set
    // so that an idle wait comes back for the rest at once.
    if (n > 0 && static_cast<size_t>(n) == size) WSASetEvent(event_);
    if (n >= 0) return n;
    return WouldBlock(WSAGetLastError()) ? kNothingYet : kGone;
  }
  ptrdiff_t WriteSome(const char* data, size_t size) override {
    const int n = send(socket_, data, static_cast<int>(size), 0);
    if (n >= 0) return n == 0 ? kNothingYet : n;
    // Reset, aborted: the caller is gone.
    return WouldBlock(WSAGetLastError()) ? kNothingYet : kGone;
  }
  bool WaitReadable(int ms) override { return WaitSocket(event_, ms); }
  // Asked as select() asks, not through the event: the event also stands
  // for what arrived (and stays set until the next read), so a wait on it
  // would not wait at all for a caller who sends and takes nothing.
  bool WaitWritable(int ms) override {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return select(0, nullptr, &writable, nullptr, &limit) > 0;
  }
  void Refreshing() override {
    // The event is set again by whatever arrives after this.
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(socket_, event_, &events);
  }
  void WakeWaiter() override {
    SetEvent(win::WakeEvent());  // a sleeping door notices at once
  }

  // The BBS's socket as it was handed down: blocking, with no event
  // selection (which made it non-blocking), Nagle's algorithm as it had it.
  void GiveBack() {
    WSAEventSelect(socket_, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(socket_, FIONBIO, &blocking);
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&savedNoDelay_),
               sizeof savedNoDelay_);
    handed_ = false;
  }

  SOCKET socket_ = INVALID_SOCKET;
  bool own_ = false;
  bool handed_ = false;
  BOOL savedNoDelay_ = FALSE;
  SOCKET listener_ = INVALID_SOCKET;
  int listeningPort_ = 0;
  HANDLE event_ = WSA_INVALID_EVENT;
};

addrinfo* Resolve(const std::string& host, const std::string& port, bool passive) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* list = nullptr;
  if (getaddrinfo(LookupName(host), port.c_str(), &hints, &list) != 0) return nullptr;
  return list;
}

// A socket of this process that its children do not inherit.
SOCKET NewSocket(const addrinfo* a) {
  return WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                    WSA_FLAG_NO_HANDLE_INHERIT);
}

class ListenLine : public SocketLine {
 public:
  ListenLine(const std::string& host, const std::string& port, bool telnet) : SocketLine(telnet) {
    if (!win::StartWinsock()) {
      PlugFailed();
      return;
    }
    addrinfo* list = Resolve(host, port, true);
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = list; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) {
      s = NewSocket(a);
      if (s == INVALID_SOCKET) continue;
      // No other program may take the port while the door listens on it.
      BOOL on = TRUE;
      setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
      if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || listen(s, 1) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
      }
    }
    if (list != nullptr) freeaddrinfo(list);
    if (s == INVALID_SOCKET) {
      PlugFailed();
      return;
    }
    sockaddr_storage bound{};
    int len = sizeof bound;
    int boundPort = 0;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
      boundPort = bound.ss_family == AF_INET6
                      ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                      : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    Listening(s, boundPort);
  }

 private:
  // The door has taken over the port: wait for the one caller. A hang-up
  // request (the window closed) ends the wait without one.
  void Open() override {
    for (;;) {
      if (HangUpRequested() || Listener() == INVALID_SOCKET) {
        Drop();
        return;
      }
      const SOCKET s = accept(Listener(), nullptr, nullptr);
      if (s != INVALID_SOCKET) {
        // accept's socket takes the listener's event selection: its own
        // comes with Connected.
        WSAEventSelect(s, nullptr, 0);
        CloseListener();
        Connected(s, true, false);
        return;
      }
      if (!WouldBlock(WSAGetLastError())) {
        Drop();
        return;
      }
      WaitSocket(Event(), INFINITE);
      WSANETWORKEVENTS events;
      WSAEnumNetworkEvents(Listener(), Event(), &events);
    }
  }
};

class DialLine : public SocketLine {
 public:
  DialLine(const std::string& host, const std::string& port)
      : SocketLine(false), host_(host), port_(port) {}

 private:
  void Open() override {
    if (!win::StartWinsock()) {
      Drop();
      return;
    }
    addrinfo* list = Resolve(host_, port_, false);
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* a = list; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) {
      s = NewSocket(a);
      if (s == INVALID_SOCKET) continue;
      u_long nonBlocking = 1;
      ioctlsocket(s, FIONBIO, &nonBlocking);
      bool ok = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
      if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit{kConnectTimeoutMs / 1000, 0};
        ok = select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(s, &writable);
      }
      if (!ok) {
        closesocket(s);
        s = INVALID_SOCKET;
      }
    }
    if (list != nullptr) freeaddrinfo(list);
    if (s == INVALID_SOCKET) {
      Drop();
      return;
    }
    Connected(s, true, false);
  }

  const std::string host_, port_;
};

// The socket the BBS handed down, used as it is. Under wine a handle this
// process did not make through its own Winsock is refused as no socket
// (WSAENOTSOCK) though it is one: the handle is then taken up through
// WSADuplicateSocketW into this process, which registers the copy.
class HandedDownLine : public SocketLine {
 public:
  explicit HandedDownLine(uintptr_t handle) : SocketLine(false) {
    if (!win::StartWinsock() || !Adopt(static_cast<SOCKET>(handle))) {
      PlugFailed();
      return;
    }
    CallerBeforeTakeOver();
  }

  bool Missing(std::string& why) const override {
    if (adopted_ != INVALID_SOCKET) return false;
    why = "no connected socket has that handle (the BBS names its caller's socket)";
    return true;
  }

 private:
  bool Adopt(SOCKET s) {
    int type = 0;
    int len = sizeof type;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0) {
      if (type != SOCK_STREAM) return false;
      adopted_ = s;
      return true;
    }
    if (WSAGetLastError() != WSAENOTSOCK) return false;
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(s, GetCurrentProcessId(), &info) != 0) return false;
    const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                   &info, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (copy == INVALID_SOCKET) return false;
    // The handed-down handle stays the BBS's (it closes its own); this
    // process's copy of it is closed with the line.
    CloseHandle(reinterpret_cast<HANDLE>(s));
    adopted_ = copy;
    ownCopy_ = true;
    return true;
  }
  void Open() override { Connected(adopted_, ownCopy_, true); }
  uint8_t DormantStatus() const override { return kStatusConnected; }

  // The socket as handed down (or this process's copy of it), until the
  // take-over connects the line on it.
  SOCKET adopted_ = INVALID_SOCKET;
  bool ownCopy_ = false;
};

}  // namespace

std::unique_ptr<Line> MakeListenLine(const std::string& host, const std::string& port,
                                     bool telnet) {
  return std::make_unique<ListenLine>(host, port, telnet);
}

std::unique_ptr<Line> MakeDialLine(const std::string& host, const std::string& port) {
  return std::make_unique<DialLine>(host, port);
}

std::unique_ptr<Line> MakeHandedDownLine(uintptr_t handle) {
  return std::make_unique<HandedDownLine>(handle);
}

}  // namespace pc

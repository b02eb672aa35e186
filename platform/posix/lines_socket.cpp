// Lines on TCP: the listening line and the dialling line.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/lines/lines.h"
#include "platform/posix/lines.h"

namespace pc {

namespace {

// How long a dial waits for the far end to answer.
constexpr int kConnectTimeoutMs = 10000;

addrinfo* Resolve(const std::string& host, const std::string& port, bool passive) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* list = nullptr;
  if (getaddrinfo(LookupName(host), port.c_str(), &hints, &list) != 0) return nullptr;
  return list;
}

int Listen(const std::string& host, const std::string& port) {
  addrinfo* list = Resolve(host, port, true);
  int fd = -1;
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (list != nullptr) freeaddrinfo(list);
  return fd;
}

int Dial(const std::string& host, const std::string& port) {
  addrinfo* list = Resolve(host, port, false);
  int fd = -1;
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    bool ok = false;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int r;
      while ((r = poll(&p, 1, kConnectTimeoutMs)) < 0 && errno == EINTR) {
      }
      int err = 0;
      socklen_t len = sizeof err;
      ok = r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  if (list != nullptr) freeaddrinfo(list);
  return fd;
}

// The door waits for one caller when it takes the port over; the socket
// listens from the moment the line is plugged in.
class ListenLine : public BufferedLine {
 public:
  ListenLine(const std::string& host, const std::string& port, bool telnet)
      : BufferedLine(telnet), listenFd_(Listen(host, port)) {
    if (listenFd_ < 0) PlugFailed();
  }
  ~ListenLine() override { CloseListener(); }

  void Close() override {
    BufferedLine::Close();
    CloseListener();
  }

  int ListeningPort() const override {
    if (listenFd_ < 0) return 0;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
  }

 private:
  // The door has taken over the port: wait for the one caller. A hang-up
  // request (SIGHUP) ends the wait without one.
  void Open() override {
    const int wake = WakeFd();
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (HangUpRequested()) {
        Drop();
        return;
      }
      int r = poll(p, wake >= 0 ? 2 : 1, -1);
      if (r < 0 && errno != EINTR) {
        Drop();
        return;
      }
      if (r > 0 && (p[1].revents & POLLIN)) DrainWake();
      if (r > 0 && (p[0].revents & POLLIN)) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
          CloseListener();
          Connected(fd, fd, true);
          return;
        }
      }
    }
  }

  void CloseListener() {
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
  }

  int listenFd_;
};

class DialLine : public BufferedLine {
 public:
  DialLine(const std::string& host, const std::string& port)
      : BufferedLine(false), host_(host), port_(port) {}

 private:
  void Open() override {
    const int fd = Dial(host_, port_);
    if (fd < 0) {
      Drop();
      return;
    }
    Connected(fd, fd, true);
  }

  const std::string host_, port_;
};

}  // namespace

std::unique_ptr<Line> MakeListenLine(const std::string& host, const std::string& port,
                                     bool telnet) {
  return std::make_unique<ListenLine>(host, port, telnet);
}

std::unique_ptr<Line> MakeDialLine(const std::string& host, const std::string& port) {
  return std::make_unique<DialLine>(host, port);
}

}  // namespace pc

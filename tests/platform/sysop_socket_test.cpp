// The sysop socket: its messages as each side reads them (anything that is
// not a whole, well-formed message is Bad), the sockets' names, the
// directory's checks, telling a live door's socket from a stale one, and the
// door's side in-process: keys in order, a watcher's keys ignored, garbage
// closing its connection, pictures only when they are news.
#include "platform/posix/sysop_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sysop;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

AttachMessage ParseAttach(const std::string& s) {
  return ParseAttachMessage(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

bool ParseDoor(const std::string& s, DoorMessage& m) {
  return ParseDoorMessage(reinterpret_cast<const uint8_t*>(s.data()), s.size(), m);
}

TEST(SysopProtocol, AttachMessagesThatAreNoGoodAreBad) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"unknown type", "X"},
      {"hello without mode", "H\x01"},
      {"hello too long",
       "H\x01"
       "AA"},
      {"hello of no mode", "H\x01Z"},
      {"keys without keys", "K"},
      {"a lone extended prefix", Bytes({'K', 'a', 0})},
      {"extended key of scan 0", Bytes({'K', 0, 0})},
      {"more keys than a message holds", "K" + std::string(kMaxKeysPerMessage + 1, 'a')},
      {"oversized hello",
       "H\x01"
       "A" +
           std::string(5000, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAttach(c.Bytes).Kind, AttachMessage::Bad) << c.Name;
  }
}

TEST(SysopProtocol, AttachMessagesRoundTrip) {
  AttachMessage m = ParseAttach(EncodeHello(HelloMode::Attach));
  EXPECT_EQ(m.Kind, AttachMessage::Hello);
  EXPECT_EQ(m.Version, kProtocolVersion);
  EXPECT_EQ(m.Mode, HelloMode::Attach);
  m = ParseAttach(EncodeHello(HelloMode::List, 7));
  EXPECT_EQ(m.Mode, HelloMode::List);
  EXPECT_EQ(m.Version, 7);  // the door answers a version of its own with a refusal

  // Plain keys, F10 and Ctrl-@ (0 then scan 3), up to a full message.
  const uint8_t keys[] = {'h', 'i', 0, console::kScanF1 + 9, 13, 0, console::kScanCtrlAt};
  m = ParseAttach(EncodeKeys(keys, sizeof keys));
  ASSERT_EQ(m.Kind, AttachMessage::Keys);
  EXPECT_EQ(std::vector<uint8_t>(m.Codes, m.Codes + m.Count),
            std::vector<uint8_t>(keys, keys + sizeof keys));
  const std::string full(kMaxKeysPerMessage, 'x');
  m = ParseAttach(EncodeKeys(reinterpret_cast<const uint8_t*>(full.data()), full.size()));
  EXPECT_EQ(m.Kind, AttachMessage::Keys);
  EXPECT_EQ(m.Count, kMaxKeysPerMessage);
}

TEST(SysopProtocol, DoorMessagesRoundTrip) {
  auto m = std::make_unique<DoorMessage>();
  DoorInfo info;
  info.Node = 12;
  info.Pid = 123456;
  info.MinutesLeft = -3;
  info.What = Doing::Chat;
  info.Role = AttachRole::Watching;
  info.Caller = "J\x1b[2Jhn\x07";  // the caller's bytes as they are: shown as glyphs
  ASSERT_TRUE(ParseDoor(EncodeInfo(info), *m));
  ASSERT_EQ(m->Kind, DoorMessage::Type::Info);
  EXPECT_EQ(m->Info.Node, 12);
  EXPECT_EQ(m->Info.Pid, 123456u);
  EXPECT_EQ(m->Info.MinutesLeft, -3);
  EXPECT_EQ(m->Info.What, Doing::Chat);
  EXPECT_EQ(m->Info.Role, AttachRole::Watching);
  EXPECT_EQ(m->Info.Caller, info.Caller);
  info.Caller = std::string(100, 'x');  // cut to what a message holds
  ASSERT_TRUE(ParseDoor(EncodeInfo(info), *m));
  EXPECT_EQ(m->Info.Caller, std::string(kMaxCallerName, 'x'));

  std::vector<console::Cell> cells(kScreenCells);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = console::Cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
  const std::string screen = EncodeScreen(cells.data(), console::CursorState{80, 25, 0x20, 0}, 9);
  EXPECT_EQ(screen.size(), kScreenMessageSize);
  ASSERT_TRUE(ParseDoor(screen, *m));
  ASSERT_EQ(m->Kind, DoorMessage::Type::Screen);
  EXPECT_EQ(m->Cursor.Column, 80);
  EXPECT_EQ(m->Cursor.Row, 25);
  EXPECT_EQ(m->Cursor.StartLine, 0x20);
  EXPECT_EQ(m->Bells, 9u);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), m->Cells));

  ASSERT_TRUE(ParseDoor(EncodeRefused("no\x1b[31m\n"), *m));
  EXPECT_EQ(m->Kind, DoorMessage::Type::Refused);
  EXPECT_EQ(m->Text, "no?[31m?");  // printable ASCII only
  EXPECT_EQ(EncodeRefused(std::string(1000, 'r')).size(), 1 + kMaxRefusal);
  ASSERT_TRUE(ParseDoor(EncodeEnded(20), *m));
  EXPECT_EQ(m->Kind, DoorMessage::Type::Ended);
  EXPECT_EQ(m->ExitCode, 20);
}

TEST(SysopProtocol, DoorMessagesThatAreNoGoodAreBad) {
  std::vector<console::Cell> cells(kScreenCells);
  const std::string screen = EncodeScreen(cells.data(), console::CursorState{1, 1, 6, 7}, 0);
  DoorInfo info;
  info.Caller = "abc";
  const std::string good = EncodeInfo(info);
  std::string otherVersion = good;
  otherVersion[1] = static_cast<char>(kProtocolVersion + 1);
  std::string badRole = good;
  badRole[2] = 9;
  std::string cursorOff = screen;
  cursorOff[1] = 81;
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"unknown type", "Z"},
      {"info cut short", good.substr(0, good.size() - 1)},
      {"info with more than its name", good + "x"},
      {"info of another version", otherVersion},
      {"info of no role", badRole},
      {"screen cut short", screen.substr(0, screen.size() - 1)},
      {"screen too long", screen + "x"},
      {"cursor off the screen", cursorOff},
      {"refusal with a control byte", "R\x1b"},
      {"refusal too long", "R" + std::string(kMaxRefusal + 1, 'r')},
      {"end without its code", "E"},
  };
  auto m = std::make_unique<DoorMessage>();
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseDoor(c.Bytes, *m)) << c.Name;
    EXPECT_EQ(m->Kind, DoorMessage::Type::Bad) << c.Name;
  }
}

TEST(SysopSocketNames, ByNodeAndPid) {
  uint16_t node = 0;
  pid_t pid = 0;
  EXPECT_EQ(SocketName(1, 4242), "node1-4242.sock");
  ASSERT_TRUE(ParseSocketName(SocketName(65535, 2147483647), node, pid));
  EXPECT_EQ(node, 65535);
  EXPECT_EQ(pid, 2147483647);
  for (const char* bad : {"node1.sock", "node-1.sock", "node1-.sock", "nodeA-1.sock", "node1-1",
                          "node1-1.sock.old", "node65536-1.sock", "node1-0.sock", "x1-1.sock",
                          "node1-2147483648.sock", "node1--1.sock", ".", ".."}) {
    EXPECT_FALSE(ParseSocketName(bad, node, pid)) << bad;
  }
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/wendle-sysop-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    Offer(true, "none", false);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

using SysopDirectory = TempDir;

TEST_F(SysopDirectory, MadeNarrowedOrRefused) {
  std::string error;
  const std::string made = dir_ + "/wendle";
  ASSERT_TRUE(PrepareDirectory(made, true, error)) << error;
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  chmod(made.c_str(), 0755);
  ASSERT_TRUE(PrepareDirectory(made, true, error)) << error;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);  // a wider mode is narrowed

  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrepareDirectory(link, true, error));
  const std::string file = dir_ + "/file";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(PrepareDirectory(file, true, error));
  EXPECT_NE(error.find("is no directory"), std::string::npos) << error;

  // A directory the sysop chose keeps its mode.
  const std::string chosen = dir_ + "/chosen";
  mkdir(chosen.c_str(), 0750);
  ASSERT_TRUE(PrepareDirectory(chosen, false, error)) << error;
  ASSERT_EQ(stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

int BoundSocket(const std::string& path, bool listening) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  if (listening) {
    EXPECT_EQ(listen(fd, 1), 0);
  }
  return fd;
}

using SysopProbe = TempDir;

TEST_F(SysopProbe, LiveStaleOrGone) {
  const std::string live = dir_ + "/live.sock";
  const int l = BoundSocket(live, true);
  EXPECT_EQ(ProbeSocket(live, 0), Probe::Live);
  // Nobody listens and its door's pid is gone: stale.
  const std::string stale = dir_ + "/stale.sock";
  close(BoundSocket(stale, false));
  EXPECT_EQ(ProbeSocket(stale, 0), Probe::Stale);
  EXPECT_EQ(ProbeSocket(dir_ + "/none.sock", 0), Probe::Gone);
  close(l);
}

// A door that takes no connections now (stopped: its backlog is full) is
// not waited on: the probe says Live at once, a connection gives up at its
// deadline.
TEST_F(SysopProbe, ADoorThatTakesNoConnectionsIsNotWaitedOn) {
  const std::string path = dir_ + "/stopped.sock";
  const int l = BoundSocket(path, true);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 64u) << "the backlog never filled";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeSocket(path, 0), Probe::Live);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  int error = 0;
  EXPECT_EQ(ConnectSocket(path, 300, error), -1);
  EXPECT_EQ(error, ETIMEDOUT);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  for (int fd : queued) close(fd);
  close(l);
}

// The door's side in-process: an attach client on the socket, the door's
// key polls and flushes made by hand.
class SysopDoor : public TempDir {
 protected:
  static DoorStatus Status() {
    DoorStatus s;
    s.Node = 3;
    s.Caller = "Test Caller";
    s.MinutesLeft = 42;
    s.What = Doing::Menu;
    return s;
  }
  void SetUp() override {
    TempDir::SetUp();
    SetStatusProvider(Status);
    path_ = dir_ + "/door.sock";
    Offer(true, path_, false);
    uint8_t code;
    EXPECT_FALSE(TakeKey(code));  // the first key poll makes the socket
  }
  void TearDown() override {
    Withdraw(0);
    SetStatusProvider(nullptr);
    TempDir::TearDown();
  }
  int Connect() {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  // The door waiting for a key for a while, as the console's idle polls
  // do: a wait on the socket's descriptors, then key polls; the codes that came.
  std::vector<uint8_t> Poll(int ms = 100) {
    std::vector<uint8_t> codes;
    for (int i = 0; i < ms; ++i) {
      pollfd fds[16];
      const int n = WaitFds(fds, 16);
      poll(fds, static_cast<nfds_t>(n), 1);
      NoteWaitResult(fds, n);
      for (uint8_t c; TakeKey(c);) codes.push_back(c);
    }
    return codes;
  }
  void Send(int fd, const std::string& m) {
    ASSERT_EQ(send(fd, m.data(), m.size(), 0), static_cast<ssize_t>(m.size()));
  }
  // The next message from the door: its type, or 0 when it closed.
  char Next(int fd, std::string* body = nullptr) {
    std::string buffer(kMaxDoorMessage, '\0');
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return 0;
    if (body != nullptr) *body = buffer.substr(0, static_cast<size_t>(n));
    return buffer[0];
  }
  void Picture(bool changed) {
    std::vector<console::Cell> cells(kScreenCells, console::Cell{'x', 7});
    Publish(cells.data(), console::CursorState{1, 1, 6, 7}, 0, changed);
  }
  std::string path_;
};

TEST_F(SysopDoor, TheSocketIsTheDoorsAndGoesAwayAtTheEnd) {
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Withdraw(0);
  EXPECT_NE(lstat(path_.c_str(), &st), 0);
}

TEST_F(SysopDoor, KeysOfTheKeyboardInOrderAndAPictureWhenItIsNews) {
  const int fd = Connect();
  Send(fd, EncodeHello(HelloMode::Attach));
  Poll(50);
  std::string body;
  ASSERT_EQ(Next(fd, &body), kInfo);
  auto m = std::make_unique<DoorMessage>();
  ASSERT_TRUE(ParseDoor(body, *m));
  EXPECT_EQ(m->Info.Node, 3);
  EXPECT_EQ(m->Info.Caller, "Test Caller");
  EXPECT_EQ(m->Info.Role, AttachRole::Keyboard);
  EXPECT_TRUE(Watched());
  // A new attachment gets a picture even when nothing changed; then only changes.
  Picture(false);
  EXPECT_EQ(Next(fd), kScreen);
  Picture(false);
  Picture(true);
  EXPECT_EQ(Next(fd), kScreen);
  timeval tv{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(recv(fd, body.data(), body.size(), MSG_DONTWAIT), -1);  // no second picture

  const uint8_t first[] = {'a', 0, console::kScanF1 + 9};
  const uint8_t second[] = {'b'};
  Send(fd, EncodeKeys(first, sizeof first));
  Send(fd, EncodeKeys(second, sizeof second));
  EXPECT_EQ(Poll(), (std::vector<uint8_t>{'a', 0, console::kScanF1 + 9, 'b'}));
  close(fd);
  Poll(50);
  EXPECT_FALSE(Watched());
}

TEST_F(SysopDoor, TheLatestAttachHasTheKeyboard) {
  const int a = Connect();
  Send(a, EncodeHello(HelloMode::Attach));
  Poll(50);
  ASSERT_EQ(Next(a), kInfo);
  const int b = Connect();
  Send(b, EncodeHello(HelloMode::Attach));
  Poll(50);
  ASSERT_EQ(Next(b), kInfo);
  std::string body;
  ASSERT_EQ(Next(a, &body), kInfo);  // a is told it watches now
  auto m = std::make_unique<DoorMessage>();
  ASSERT_TRUE(ParseDoor(body, *m));
  EXPECT_EQ(m->Info.Role, AttachRole::Watching);
  Send(a, EncodeKeys(reinterpret_cast<const uint8_t*>("w"), 1));
  Send(b, EncodeKeys(reinterpret_cast<const uint8_t*>("k"), 1));
  EXPECT_EQ(Poll(), std::vector<uint8_t>{'k'});
  close(b);
  Poll(50);
  ASSERT_EQ(Next(a, &body), kInfo);  // the keyboard is back with a
  ASSERT_TRUE(ParseDoor(body, *m));
  EXPECT_EQ(m->Info.Role, AttachRole::Keyboard);
  Send(a, EncodeKeys(reinterpret_cast<const uint8_t*>("w"), 1));
  EXPECT_EQ(Poll(), std::vector<uint8_t>{'w'});
  close(a);
}

// Connections that went without a word hold no slot, and a listing is
// answered even when every slot is taken; only one more attachment is refused.
TEST_F(SysopDoor, SlotsAreForAttachmentsOnly) {
  constexpr int kSlots = 8;
  std::vector<int> seated;
  const auto seat = [&](bool poll) {
    seated.push_back(Connect());
    Send(seated.back(), EncodeHello(HelloMode::Attach));
    if (poll) Poll(20);
  };
  for (int i = 0; i < kSlots - 3; ++i) seat(true);
  // Three knocks that said nothing and one attach, all at once (within the
  // backlog): the attach gets the slot the knocks do not keep.
  for (int i = 0; i < 3; ++i) close(Connect());
  seat(true);
  seat(true);
  seat(true);
  for (int fd : seated) {
    char type;
    while ((type = Next(fd)) == kInfo || type == kScreen) {
      timeval tv{0, 50000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    EXPECT_NE(type, kRefused);
  }
  EXPECT_EQ(seated.size(), static_cast<size_t>(kSlots));
  const int list = Connect();
  Send(list, EncodeHello(HelloMode::List));
  Poll(50);
  std::string body;
  ASSERT_EQ(Next(list, &body), kInfo);
  auto m = std::make_unique<DoorMessage>();
  ASSERT_TRUE(ParseDoor(body, *m));
  EXPECT_EQ(m->Info.Role, AttachRole::Listing);
  close(list);
  const int ninth = Connect();
  Send(ninth, EncodeHello(HelloMode::Attach));
  Poll(50);
  ASSERT_EQ(Next(ninth, &body), kRefused);
  EXPECT_NE(body.find("8 attachments already"), std::string::npos);
  close(ninth);
  for (int fd : seated) close(fd);
}

TEST_F(SysopDoor, GarbageClosesItsConnectionOnly) {
  const int good = Connect();
  Send(good, EncodeHello(HelloMode::Attach));
  Poll(50);
  ASSERT_EQ(Next(good), kInfo);
  for (const std::string& garbage :
       {std::string("K") + "q", std::string("\x00\x01", 2), std::string(3000, 'H'),
        EncodeHello(HelloMode::Attach) + "x"}) {
    const int fd = Connect();
    Send(fd, garbage);
    EXPECT_TRUE(Poll(50).empty());
    EXPECT_EQ(Next(fd), 0) << "kept after " << garbage.substr(0, 4);
    close(fd);
  }
  // Keys that are not whole keys, after a good hello.
  const int fd = Connect();
  Send(fd, EncodeHello(HelloMode::Attach));
  Poll(50);
  Send(fd, Bytes({'K', 'z', 0}));
  EXPECT_TRUE(Poll(50).empty());
  char type;
  while ((type = Next(fd)) != 0) EXPECT_NE(type, kRefused);
  close(fd);
  // The good one still has the keyboard.
  Send(good, EncodeKeys(reinterpret_cast<const uint8_t*>("g"), 1));
  EXPECT_EQ(Poll(), std::vector<uint8_t>{'g'});
  close(good);
}

}  // namespace

// A small Windows BBS for the tests: it takes one caller on a TCP port,
// writes DOOR32.SYS (comm type 2, the caller's socket handle on line 2) and
// DORINFO1.DEF into the node directory, and starts the door the way Windows
// BBSes do: the socket handle inheritable, CreateProcess inheriting handles,
// the door on the BBS's own console. "%h" in the door's command line is the
// socket handle. Ends with the door's exit code; writes it to
// NODEDIR\DOOREXIT.TXT too.
//
// After the door the BBS takes its caller back as a BBS does: a blocking
// recv() of a line the caller types, answered with "BBS read: LINE" (or
// "BBS cannot read its caller: error N" when the socket did not come back
// as it was handed down).
//
//   testbbs.exe [OPTIONS] PORT NODEDIR DOOR-COMMAND-LINE
//     --socket=KIND   how the caller's socket is made: socket (socket() and
//                     accept(), the default), wsasocket (WSASocketW without
//                     overlapped I/O), overlapped (WSASocketW with it), or
//                     duplicate (the accepted socket's WSADuplicateSocketW
//                     copy of the BBS's own is handed down)
//     --sndbuf=N      SO_SNDBUF of the caller's socket
//     --keep-on-break  the BBS itself outlives Ctrl-C and Ctrl-Break on its
//                     console (the door gets them)
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kReadBackMs = 10000;  // how long the BBS waits for its caller's line

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "testbbs: %s (error %lu)\n", what, GetLastError());
  std::exit(2);
}

BOOL WINAPI IgnoreBreak(DWORD event) {
  return event == CTRL_BREAK_EVENT || event == CTRL_C_EVENT ? TRUE : FALSE;
}

void SendText(SOCKET s, const std::string& text) {
  send(s, text.data(), static_cast<int>(text.size()), 0);
}

// The BBS reads a line from its caller the way a BBS does, blocking.
void ReadBack(SOCKET caller) {
  DWORD limit = kReadBackMs;
  setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  std::string line;
  for (;;) {
    char c;
    const int n = recv(caller, &c, 1, 0);
    if (n <= 0) {
      const std::string error = "BBS cannot read its caller: error " +
                                std::to_string(n == 0 ? 0 : WSAGetLastError()) + "\r\n";
      std::fputs(error.c_str(), stderr);
      SendText(caller, error);
      return;
    }
    if (c == '\r' || c == '\n') break;
    line += c;
  }
  SendText(caller, "BBS read: " + line + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = "socket";
  int sndbuf = 0;
  bool keepOnBreak = false;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const std::string a = argv[first];
    if (a.rfind("--socket=", 0) == 0)
      kind = a.substr(9);
    else if (a.rfind("--sndbuf=", 0) == 0)
      sndbuf = std::atoi(a.c_str() + 9);
    else if (a == "--keep-on-break")
      keepOnBreak = true;
    else
      Fail("unknown option");
  }
  if (argc - first != 3) {
    std::fprintf(stderr, "usage: testbbs [OPTIONS] PORT NODEDIR DOOR-COMMAND-LINE\n");
    return 2;
  }
  const char* portText = argv[first];
  const std::string dir = argv[first + 1];
  std::string command = argv[first + 2];
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) Fail("no Winsock");
  SOCKET listener = INVALID_SOCKET;
  if (kind == "socket" || kind == "duplicate")
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  else if (kind == "wsasocket")
    listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  else if (kind == "overlapped")
    listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  else
    Fail("unknown socket kind");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(std::atoi(portText)));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0)
    Fail("cannot listen");
  // The door must not inherit the listener.
  SetHandleInformation(reinterpret_cast<HANDLE>(listener), HANDLE_FLAG_INHERIT, 0);
  std::printf("Windows Test BBS: waiting for a caller\n");
  std::fflush(stdout);
  SOCKET caller = accept(listener, nullptr, nullptr);
  if (caller == INVALID_SOCKET) Fail("accept");
  closesocket(listener);
  if (kind == "duplicate") {
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(caller, GetCurrentProcessId(), &info) != 0) Fail("duplicate");
    const SOCKET copy =
        WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
    if (copy == INVALID_SOCKET) Fail("duplicate's socket");
    closesocket(caller);
    caller = copy;
  }
  if (sndbuf > 0)
    setsockopt(caller, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sndbuf),
               sizeof sndbuf);
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                            HANDLE_FLAG_INHERIT))
    Fail("socket not inheritable");
  const std::string handle = std::to_string(static_cast<unsigned long long>(caller));
  const std::string door32 = "2\r\n" + handle +
                             "\r\n38400\r\nWindows Test BBS 1.0\r\n1\r\nJane Doe\r\nJane\r\n50\r\n"
                             "45\r\n1\r\n1\r\n";
  const std::string dorinfo =
      "Windows Test BBS\r\nSysop\r\nPerson\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nDoe\r\n"
      "Portland, OR\r\n1\r\n50\r\n45\r\n";
  if (!WriteText(dir + "\\DOOR32.SYS", door32) || !WriteText(dir + "\\DORINFO1.DEF", dorinfo))
    Fail("cannot write the drop files");
  for (size_t p; (p = command.find("%h")) != std::string::npos;) command.replace(p, 2, handle);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION door{};
  if (keepOnBreak) SetConsoleCtrlHandler(IgnoreBreak, TRUE);
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &door))
    Fail("cannot start the door");
  WaitForSingleObject(door.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(door.hProcess, &code);
  WriteText(dir + "\\DOOREXIT.TXT", std::to_string(code) + "\r\n");
  // The BBS takes the line back after the door: the caller is still there
  // (or one who reads nothing holds up the BBS for no longer than this).
  DWORD sendLimit = kReadBackMs;
  setsockopt(caller, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit),
             sizeof sendLimit);
  SendText(caller, "\r\nBack at the Windows Test BBS.\r\n");
  ReadBack(caller);
  shutdown(caller, SD_SEND);
  closesocket(caller);
  return static_cast<int>(code);
}

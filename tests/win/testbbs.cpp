// A small Windows BBS for the tests: it takes one caller on a TCP port,
// writes DOOR32.SYS (comm type 2, the caller's socket handle on line 2) and
// DORINFO1.DEF into the node directory, and starts the door the way Windows
// BBSes do: the socket handle inheritable, CreateProcess inheriting handles,
// the door on the BBS's own console. "%h" in the door's command line is the
// socket handle. Ends with the door's exit code; writes it to
// NODEDIR\DOOREXIT.TXT too.
//
//   testbbs.exe PORT NODEDIR DOOR-COMMAND-LINE
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: testbbs PORT NODEDIR DOOR-COMMAND-LINE\n");
    return 2;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) Fail("no Winsock");
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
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
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                            HANDLE_FLAG_INHERIT))
    Fail("socket not inheritable");
  const std::string handle = std::to_string(static_cast<unsigned long long>(caller));
  const std::string dir = argv[2];
  const std::string door32 = "2\r\n" + handle +
                             "\r\n38400\r\nWindows Test BBS 1.0\r\n1\r\nJane Doe\r\nJane\r\n50\r\n"
                             "45\r\n1\r\n1\r\n";
  const std::string dorinfo =
      "Windows Test BBS\r\nSysop\r\nPerson\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nDoe\r\n"
      "Portland, OR\r\n1\r\n50\r\n45\r\n";
  if (!WriteText(dir + "\\DOOR32.SYS", door32) || !WriteText(dir + "\\DORINFO1.DEF", dorinfo))
    Fail("cannot write the drop files");
  std::string command = argv[3];
  for (size_t p; (p = command.find("%h")) != std::string::npos;) command.replace(p, 2, handle);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION door{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &door))
    Fail("cannot start the door");
  WaitForSingleObject(door.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(door.hProcess, &code);
  WriteText(dir + "\\DOOREXIT.TXT", std::to_string(code) + "\r\n");
  // The BBS takes the line back after the door: the caller is still there.
  const char back[] = "\r\nBack at the Windows Test BBS.\r\n";
  send(caller, back, sizeof back - 1, 0);
  shutdown(caller, SD_SEND);
  closesocket(caller);
  return static_cast<int>(code);
}

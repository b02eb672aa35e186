// What the fuzz targets share: a small BBS in a temporary directory (drive
// C: with the setup file, InterMail's files in C:\IM and DORINFO1.DEF), the
// test machine to run the real programs on it, and the checks that hold for
// whatever the files hold.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/utils.h"
#include "door/session.h"
#include "setup/setupfile.h"
#include "tests/support/setuprecordbytes.h"
#include "tests/support/testmachine.h"

namespace fuzzbbs {

namespace fs = std::filesystem;

inline constexpr char kSetupFile[] = "C:\\WENDLE.CFG";

// The BBS's directory, made at the first use and removed when the fuzzer ends.
inline char gRootName[] = "/tmp/wendle-fuzz-XXXXXX";
inline const fs::path& Root() {
  static const fs::path root = [] {
    if (mkdtemp(gRootName) == nullptr) abort();
    fs::create_directories(fs::path(gRootName) / "IM");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(gRootName), ec);
    });
    return fs::path(gRootName);
  }();
  return root;
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream f(Root() / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  WriteFile(name, std::string(reinterpret_cast<const char*>(data), size));
}

// The setup record that points the door at C:\IM and C:\DORINFO1.DEF.
using testsupport::SetupRecordBytes;

// A BBS whose files are all harmless: empty history files, a zero
// LASTCALL.IM, an ordinary DORINFO1.DEF for a caller on COM1 with ANSI.
inline void PlainBbs() {
  WriteFile("WENDLE.CFG", SetupRecordBytes());
  WriteFile("IM/INBOUND.HIS", "");
  WriteFile("IM/OUTBOUND.HIS", "");
  WriteFile("IM/LASTCALL.IM", std::string(224, '\0'));
  WriteFile("DORINFO1.DEF",
            "Fuzz BBS\r\nSam\r\nSysop\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nCarl\r\nCaller\r\n"
            "Springfield\r\n1\r\n100\r\n60\r\n");
}

// A fresh machine with drive C: on the BBS.
inline void FreshMachine() {
  testmachine::Reset();
  testmachine::MapDrive('C', Root().string());
}

// The sysop's keys after a run's last key: F5 sends the caller back.
inline constexpr uint8_t kKeyF5 = 63;

// Only the door's own sequences may reach the caller: each ESC starts a
// colour (ESC [ ... m) or a cursor position (ESC [ ... H), and no control
// byte but CR, LF, form feed, backspace and bell goes out.
// A file's text that got through would break this.
inline void CheckSentBytes(const std::string& sent) {
  for (size_t i = 0; i < sent.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(sent[i]);
    if (c == 0x1B) {
      size_t j = i + 1;
      if (j >= sent.size() || sent[j] != '[') abort();
      for (++j; j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';');) ++j;
      if (j >= sent.size() || (sent[j] != 'm' && sent[j] != 'H')) abort();
      i = j;
    } else if (IsControlChar(c) && c != '\r' && c != '\n' && c != '\f' && c != '\b' && c != '\a') {
      abort();
    }
  }
}

// The door started on the BBS for a caller on COM1, and the pause after
// its start-up scan answered.
inline void StartDoor() {
  FreshMachine();
  testmachine::ConnectLine(1);
  testmachine::SetArgs({kSetupFile});
  testmachine::Type(" ");
}

// After the run's last key: F5, the door run to its end, and what reached
// the caller checked. The door's exit code.
inline int EndWithF5() {
  testmachine::Wait(10);
  testmachine::TypeExtended(kKeyF5);
  const int code = testmachine::Run(WendleMain);
  CheckSentBytes(testmachine::LineTake(1));
  return code;
}

}  // namespace fuzzbbs

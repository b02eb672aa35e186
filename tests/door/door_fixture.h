// A small BBS for the door's tests: a temporary directory as drive C: with
// the setup file C:\WENDLE.CFG, InterMail's files in C:\IM and, when a test
// asks for it, C:\DORINFO1.DEF. The door runs whole under the test machine.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/reports/history.h"
#include "door/session.h"
#include "door/sessionloop.h"
#include "setup/setupfile.h"
#include "tests/support/setuprecordbytes.h"
#include "tests/support/testmachine.h"

namespace doortest {

namespace fs = std::filesystem;
namespace tm = testmachine;

inline constexpr char kSetupFile[] = "C:\\WENDLE.CFG";
inline constexpr uint8_t kSquare = 0xFE;

// The setup record with the two paths the door takes; everything else zero.
using testsupport::SetupRecordBytes;

// One history record of the given date and time, from node 2:250/1.
inline std::string HistoryRecordBytes(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                      uint16_t minute, const std::string& name) {
  std::string r(kHistoryRecordSize, '\0');
  auto word = [&r](uint16_t at, uint16_t v) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>(v >> 8);
  };
  using namespace history_layout;
  word(kYear, year);
  word(kMonth, month);
  word(kDay, day);
  word(kHour, hour);
  word(kMinute, minute);
  word(kZone, 2);
  word(kNet, 250);
  word(kNode, 1);
  r[kRemoteName] = static_cast<char>(name.size());
  r.replace(kRemoteName + 1, name.size(), name);
  return r;
}

// The fields of DORINFO1.DEF, line by line.
struct DoorInfo {
  std::string Bbs = "Test Board";
  std::string SysopFirst = "Sam";
  std::string SysopLast = "Sysop";
  std::string Com = "COM1";
  std::string Speed = "2400 BAUD,N,8,1";
  std::string Line6 = " 0";
  std::string CallerFirst = "Carl";
  std::string CallerLast = "Caller";
  std::string Location = "Springfield";
  std::string Graphics = "1";
  std::string Security = "100";
  std::string Minutes = "60";

  std::vector<std::string> Lines() const {
    return {Bbs,         SysopFirst, SysopLast, Com,      Speed,    Line6,
            CallerFirst, CallerLast, Location,  Graphics, Security, Minutes};
  }
};

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm::Reset();
    char pattern[] = "/tmp/door-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "IM");
    tm::MapDrive('C', dir_.string());
    WriteSetup({SetupRecordBytes("C:\\IM", "C:\\DORINFO1.DEF")});
    WriteHostFile("IM/INBOUND.HIS", "");
    WriteHostFile("IM/OUTBOUND.HIS", "");
    WriteHostFile("IM/LASTCALL.IM", std::string(kLastCallRecordSize, '\0'));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A new machine and a new BBS, for each case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  void WriteHostFile(const std::string& name, const std::string& bytes) {
    std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  void RemoveHostFile(const std::string& name) { fs::remove(dir_ / name); }
  void WriteSetup(const std::vector<std::string>& records) {
    std::string all;
    for (const auto& r : records) all += r;
    WriteHostFile("WENDLE.CFG", all);
  }
  void WriteDoorInfo(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    WriteHostFile("DORINFO1.DEF", text);
  }
  void WriteDoorInfo(const DoorInfo& info) { WriteDoorInfo(info.Lines()); }

  // Runs the whole door with the given command line; returns its exit code.
  int RunDoor(const std::vector<std::string>& args) {
    tm::SetArgs(args);
    return tm::Run(WendleMain);
  }
  // A local session ("LOCAL", optionally "ANSI"): the pause prompt after the
  // start-up scan takes the first key.
  int RunLocal(bool ansi = false) {
    return RunDoor(ansi ? std::vector<std::string>{kSetupFile, "LOCAL", "ANSI"}
                        : std::vector<std::string>{kSetupFile, "LOCAL"});
  }
  // A caller on COM1 with the door information file `info`.
  int RunRemote(const DoorInfo& info) {
    WriteDoorInfo(info);
    tm::ConnectLine(1);
    return RunDoor({kSetupFile});
  }

  // Keys for a later screen. The pause prompt and the menu throw away every
  // key that is already waiting when they begin, so a key meant for the next
  // wait comes a moment after the key before it.
  static constexpr uint32_t kNextScreen = 10;
  static void Later(std::string_view keys) {
    tm::Wait(kNextScreen);
    tm::Type(keys);
  }
  static void LaterExtended(uint8_t code) {
    tm::Wait(kNextScreen);
    tm::TypeExtended(code);
  }

  static std::string Row(uint8_t row) { return tm::RowText(row); }
  // The row without its trailing blanks.
  static std::string Trimmed(uint8_t row) {
    std::string t = tm::RowText(row);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
  static bool ScreenHas(const std::string& text) {
    return tm::ScreenText().find(text) != std::string::npos;
  }
  // The first row that contains the text, 0 when none.
  static uint8_t FindRow(const std::string& text) {
    for (uint8_t r = 1; r <= 25; ++r)
      if (tm::RowText(r).find(text) != std::string::npos) return r;
    return 0;
  }
  static std::string Square() { return std::string(1, static_cast<char>(kSquare)); }

  fs::path dir_;
};

}  // namespace doortest

namespace doortest {

// Row 24 of the status bar as the sysop sees it: 80 cells, column 80 untouched.
inline std::string StatusRowCaller(const std::string& name, const std::string& location) {
  auto field = [](const std::string& t) { return t + std::string(28 - t.size(), ' '); };
  std::string r = "   " + field(name) + " " + field(location) + "  " + "Wendle 1.00";
  return r + std::string(80 - r.size(), ' ');
}

// Row 25 of the status bar.
inline std::string StatusRowLine(bool ansi, bool local, const std::string& baud, int com,
                                 const std::string& security, int minutes) {
  auto pad = [](const std::string& t, size_t w) {
    return t.size() < w ? t + std::string(w - t.size(), ' ') : t;
  };
  std::string r = std::string(ansi ? "   ANSI" : "   ASCII") + "  " +
                  (local ? "LOCAL   " : "REMOTE  ") + pad(baud, 7) + "[F1] - Help  " + "COM(" +
                  std::to_string(com) + ")  " + " SecL:" + pad(security, 7) +
                  "Time Left: " + std::to_string(minutes);
  return r + std::string(80 - r.size(), ' ');
}

}  // namespace doortest

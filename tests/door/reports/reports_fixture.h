// What the history report tests share: bytes of InterMail's files built
// straight from their layout (little-endian values at fixed offsets, written
// here by hand so that they do not go through the door's codec), a temporary
// InterMail directory on drive C:, and a door session set up just far enough
// for the reports to run on the test machine.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/utils.h"
#include "door/reports/dayindex.h"
#include "door/session.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "doorio/serial.h"
#include "platform/crt.h"
#include "tests/support/testmachine.h"
#include "tests/text_helpers.h"

namespace reports_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t offset, uint16_t v) {
  b.at(offset) = static_cast<uint8_t>(v);
  b.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}
// A short text: the length byte, then the characters (length may lie).
inline void PutText(Bytes& b, size_t offset, const std::string& s, int length = -1) {
  b.at(offset) = static_cast<uint8_t>(length < 0 ? s.size() : length);
  for (size_t i = 0; i < s.size(); ++i) b.at(offset + 1 + i) = static_cast<uint8_t>(s[i]);
}

struct Call {
  uint16_t Year = 2026, Month = 12, Day = 22, Hour = 10, Minute = 0, Second = 0;
  uint16_t Zone = 2, Net = 280, Node = 1027, Point = 0;
  std::string Name = "Fido Central Hub";
  std::string Info = "InterMail 2.27/ZedZap";
  uint16_t Online = 60;
  int32_t Received = 1000, Sent = 2000;
  uint16_t Cost = 0;
};

// One 102-byte history record.
inline Bytes HistoryBytes(const Call& c) {
  Bytes b(102, 0);
  Put16(b, 0, c.Year);
  Put16(b, 2, c.Month);
  Put16(b, 4, c.Day);
  Put16(b, 6, c.Hour);
  Put16(b, 8, c.Minute);
  Put16(b, 10, c.Second);
  Put16(b, 12, c.Zone);
  Put16(b, 14, c.Net);
  Put16(b, 16, c.Node);
  Put16(b, 18, c.Point);
  PutText(b, 20, c.Name);
  PutText(b, 51, c.Info);
  Put16(b, 90, c.Online);
  Put32(b, 92, static_cast<uint32_t>(c.Received));
  Put32(b, 96, static_cast<uint32_t>(c.Sent));
  Put16(b, 100, c.Cost);
  return b;
}

// A call of a day, all other fields as in Call.
inline Call On(uint16_t year, uint16_t month, uint16_t day) {
  Call c;
  c.Year = year;
  c.Month = month;
  c.Day = day;
  return c;
}

struct Entry {
  std::string Name = "Fido Central Hub";
  std::string Info = "InterMail 2.27/ZedZap";
  uint16_t Zone = 2, Net = 280, Node = 1027, Point = 0;
  int32_t Time = 0;
};
struct Counters {
  uint16_t Words[8] = {};  // InboundCalls ... FileRequests, in file order
  uint16_t Unread[2] = {0xDEAD, 0xBEEF};
  int32_t Received = 0, Sent = 0;
};

inline void PutEntry(Bytes& b, size_t at, const Entry& e) {
  PutText(b, at + 0, e.Name);
  PutText(b, at + 31, e.Info);
  Put16(b, at + 72, e.Zone);
  Put16(b, at + 74, e.Net);
  Put16(b, at + 76, e.Node);
  Put16(b, at + 78, e.Point);
  Put32(b, at + 80, static_cast<uint32_t>(e.Time));
}
inline void PutCounters(Bytes& b, size_t at, const Counters& c) {
  for (int i = 0; i < 8; ++i) Put16(b, at + 2 * i, c.Words[i]);
  Put16(b, at + 16, c.Unread[0]);
  Put16(b, at + 18, c.Unread[1]);
  Put32(b, at + 20, static_cast<uint32_t>(c.Received));
  Put32(b, at + 24, static_cast<uint32_t>(c.Sent));
}

// The 224 bytes of LASTCALL.IM.
inline Bytes LastCallBytes(const Entry& in, const Entry& out, const Counters& today,
                           const Counters& yesterday) {
  Bytes b(224, 0);
  PutEntry(b, 0, in);
  PutEntry(b, 84, out);
  PutCounters(b, 168, today);
  PutCounters(b, 196, yesterday);
  return b;
}

// A piece of a screen row: its characters and the attribute they are shown in.
struct Piece {
  std::string Text;
  uint8_t Attr;
};

// Checks a screen row: the pieces from column 1 on, then blanks to the end.
inline void ExpectRow(uint8_t row, std::initializer_list<Piece> pieces) {
  std::string text, attrs;
  for (const Piece& p : pieces) {
    text += p.Text;
    attrs += std::string(p.Text.size(), static_cast<char>(p.Attr));
  }
  const std::string shown = testmachine::RowText(row);
  const std::vector<uint8_t> shownAttrs = testmachine::RowAttrs(row);
  ASSERT_LE(text.size(), 80u);
  EXPECT_EQ(shown, text + std::string(80 - text.size(), ' ')) << "row " << int(row);
  std::string gotAttrs;
  for (size_t i = 0; i < attrs.size(); ++i) gotAttrs += static_cast<char>(shownAttrs[i]);
  // Attributes as numbers, for a readable message.
  std::string want, got;
  for (size_t i = 0; i < attrs.size(); ++i) {
    want += std::to_string(uint8_t(attrs[i])) + " ";
    got += std::to_string(uint8_t(gotAttrs[i])) + " ";
  }
  EXPECT_EQ(got, want) << "attributes of row " << int(row);
}
inline void ExpectBlankRow(uint8_t row) {
  EXPECT_EQ(testmachine::RowText(row), std::string(80, ' ')) << "row " << int(row);
}

inline const std::string kListSeparator(77, '\xC4');
inline const std::string kSummarySeparator(36, '\xC4');

// A fresh test machine with an InterMail directory C:\IM in a temporary
// directory, and the door's state as a local session leaves it.
class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testmachine::Reset();
    char pattern[] = "/tmp/wendle-reports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "IM");
    testmachine::MapDrive('C', root_.string());
    IntermailPath = "C:\\IM";
    SetUnscrambleKey(T(kDoorKey));
    InitCaseTable();
    ResetPortState();
    TheDayIndex = DayIndex{};
    StartLocalSession(true);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The session state of a local session, with or without ANSI, its clock
  // started now.
  void StartLocalSession(bool ansi) {
    TheSession = Session{};
    TheSession.TimeAllowed = 3600;
    TheSession.SessionStart = SecondsSinceMidnight();
    TheOutput = OutputState{};
    TheOutput.LocalOnly = true;
    TheOutput.AnsiMode = ansi;
    CurrentAttr = 7;
  }

  // A caller on COM1 instead of a local session: what the door sends can
  // then be read back with testmachine::LineTake(1).
  static void ConnectCaller() {
    TheOutput.LocalOnly = false;
    testmachine::ConnectLine(1);
    ResetPortState();
    ASSERT_TRUE(OpenPort(1, 0));
  }
  // A fresh machine for the next run of a table of cases; the files stay.
  void Restart(bool ansi = true) {
    testmachine::Reset();
    testmachine::MapDrive('C', root_.string());
    ResetPortState();
    StartLocalSession(ansi);
  }

  std::filesystem::path ImFile(const std::string& name) const { return root_ / "IM" / name; }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream f(ImFile(name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  void AppendFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream f(ImFile(name), std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  void WriteCalls(const std::string& name, const std::vector<Call>& calls) const {
    Bytes all;
    for (const Call& c : calls) {
      const Bytes b = HistoryBytes(c);
      all.insert(all.end(), b.begin(), b.end());
    }
    WriteFile(name, all);
  }

  // Keys for the pause prompts to come, one per prompt: each becomes
  // available a second after the one before it was read, so no key is
  // waiting while a report writes (where the stop check would take it).
  static void PausesAnswered(int n) {
    for (int i = 0; i < n; ++i) {
      testmachine::Wait(1000);
      testmachine::Type(" ");
    }
  }

  std::filesystem::path root_;
};

}  // namespace reports_test

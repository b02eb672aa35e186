// Texts from files that others write (InterMail's files come from remote
// mailers, DORINFO1.DEF from the BBS and the caller) never bring a control
// byte to the caller's terminal or to the sysop's screen: each hostile text
// must give exactly what the same text with blanks for its control bytes
// gives, byte for byte on the line, cell for cell on the local screen, and
// with the same bells.
#include <gtest/gtest.h>

#include <functional>

#include "door/sessionloop.h"
#include "tests/door/door_fixture.h"
#include "tests/door/reports/reports_fixture.h"

namespace {

using namespace doortest;
namespace rt = reports_test;

// Hostile texts and what the door must make of them. Each fits the smallest
// field it is put into (a 25-character caller name, 6 for the security level
// in the status bar is cut anyway, so both runs cut alike).
struct Hostile {
  const char* What;
  std::string Raw;
  std::string Safe;
};
const Hostile kHostile[] = {
    {"title, clear and reset",
     "N\x1b]0;X\x07\x1b[2J\x1b"
     "c",
     "N ]0;X  [2J c"},
    {"SO, ENQ and a cursor report", "\x0e\x05\x1b[6n", "   [6n"},
    {"attribute escape",
     "A\x01"
     "015B",
     "A 015B"},
    {"form feed and backspace", "x\x0c\x08y", "x  y"},
    {"bell", "Jo\x07hn", "Jo hn"},
    {"NUL, DEL, TAB and ESC alone", std::string("a\0b\x7f\tc\x1b", 7), "a b  c "},
    // Code page 437 letters, the shade blocks and 255 stay as they are.
    {"code page 437", "M\x81ller \xb0\xdb\xff", "M\x81ller \xb0\xdb\xff"},
};

// The files of a BBS with one call of today in each history file.
struct Files {
  rt::Bytes Inbound = rt::HistoryBytes(rt::On(2026, 12, 22));
  rt::Bytes Outbound = rt::HistoryBytes(rt::On(2026, 12, 22));
  rt::Entry LastIn, LastOut;
  DoorInfo Info;
};

// One field that a file gives and the keys that bring it on screen. The
// sysop's F5 ends the session where the field is shown.
struct Field {
  const char* What;
  std::function<void(Files&, const std::string&)> Put;
  std::string Keys;
};

std::string AsString(const rt::Bytes& b) {
  return std::string(b.begin(), b.end());
}

class HostileTextTest : public DoorTest {
 protected:
  struct Seen {
    std::string Sent;
    std::string Screen;
    std::string Attrs;
    int Bells;
    int Exit;
  };
  Seen RunWith(const Field& f, const std::string& text) {
    Fresh();
    Files files;
    f.Put(files, text);
    WriteHostFile("IM/INBOUND.HIS", AsString(files.Inbound));
    WriteHostFile("IM/OUTBOUND.HIS", AsString(files.Outbound));
    WriteHostFile("IM/LASTCALL.IM",
                  AsString(rt::LastCallBytes(files.LastIn, files.LastOut, {}, {})));
    tm::Type(" ");  // the pause after the start-up scan
    for (char k : f.Keys) Later(std::string(1, k));
    LaterExtended(kKeyF5);
    Seen s;
    s.Exit = RunRemote(files.Info);
    s.Sent = tm::LineTake(1);
    for (uint8_t r = 1; r <= 25; ++r) {
      s.Screen += tm::RowText(r) + "\n";
      for (uint8_t a : tm::RowAttrs(r)) s.Attrs += static_cast<char>(a);
    }
    s.Bells = tm::BellCount();
    return s;
  }
};

const Field kFields[] = {
    {"inbound RemoteName",
     [](Files& f, const std::string& s) { rt::PutText(f.Inbound, history_layout::kRemoteName, s); },
     "I"},
    {"inbound RemoteInfo",
     [](Files& f, const std::string& s) { rt::PutText(f.Inbound, history_layout::kRemoteInfo, s); },
     "I"},
    {"outbound RemoteName",
     [](Files& f, const std::string& s) {
       rt::PutText(f.Outbound, history_layout::kRemoteName, s);
     },
     "O"},
    {"outbound RemoteInfo",
     [](Files& f, const std::string& s) {
       rt::PutText(f.Outbound, history_layout::kRemoteInfo, s);
     },
     "O"},
    {"last inbound Name and last outbound Info",
     [](Files& f, const std::string& s) {
       f.LastIn.Name = s;
       f.LastOut.Info = s;
     },
     "M"},
    {"last inbound Info and last outbound Name",
     [](Files& f, const std::string& s) {
       f.LastIn.Info = s;
       f.LastOut.Name = s;
     },
     "M"},
    {"BBS name", [](Files& f, const std::string& s) { f.Info.Bbs = s; }, "\\"},
    {"sysop's names",
     [](Files& f, const std::string& s) {
       f.Info.SysopFirst = s;
       f.Info.SysopLast = s;
     },
     "\\"},
    // The status bar: drawn at start-up and again for the sysop's F5.
    {"caller's first name", [](Files& f, const std::string& s) { f.Info.CallerFirst = s; }, ""},
    {"caller's last name", [](Files& f, const std::string& s) { f.Info.CallerLast = s; }, ""},
    {"caller's location", [](Files& f, const std::string& s) { f.Info.Location = s; }, ""},
    {"speed", [](Files& f, const std::string& s) { f.Info.Speed = s + "BAUD,N,8,1"; }, ""},
    {"security level", [](Files& f, const std::string& s) { f.Info.Security = s; }, ""},
};

TEST_F(HostileTextTest, EveryFieldShowsItsControlBytesAsBlanksOnBothSides) {
  for (const Field& f : kFields) {
    for (const Hostile& h : kHostile) {
      SCOPED_TRACE(std::string(f.What) + ": " + h.What);
      const Seen safe = RunWith(f, h.Safe);
      const Seen raw = RunWith(f, h.Raw);
      EXPECT_EQ(raw.Exit, 0);
      EXPECT_EQ(raw.Sent, safe.Sent);
      EXPECT_EQ(raw.Screen, safe.Screen);
      EXPECT_EQ(raw.Attrs, safe.Attrs);
      EXPECT_EQ(raw.Bells, safe.Bells);
    }
  }
}

// The comparison above only holds if the fields really reach the screens.
TEST_F(HostileTextTest, TheFieldsOfTheTableAreShownOnBothSides) {
  const std::string marker = "Qz\x84Zq";
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.What);
    const Seen s = RunWith(f, marker);
    EXPECT_NE(s.Screen.find(marker), std::string::npos);
    // The status bar is the sysop's alone.
    if (!f.Keys.empty()) {
      EXPECT_NE(s.Sent.find(marker), std::string::npos);
    }
  }
}

// Only the door's own sequences reach the caller: every ESC starts a colour
// or a cursor position, and no other control byte than CR, LF, form feed,
// backspace and the door's bells is sent.
TEST_F(HostileTextTest, TheCallerGetsNoSequenceFromAFile) {
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.What);
    const Seen s = RunWith(f, kHostile[0].Raw + kHostile[1].Raw);
    for (size_t i = 0; i < s.Sent.size(); ++i) {
      const uint8_t c = static_cast<uint8_t>(s.Sent[i]);
      if (c == 0x1b) {
        size_t j = i + 1;
        ASSERT_LT(j, s.Sent.size());
        ASSERT_EQ(s.Sent[j], '[') << "at " << i;
        ++j;
        while (j < s.Sent.size() && (isdigit(static_cast<uint8_t>(s.Sent[j])) || s.Sent[j] == ';'))
          ++j;
        ASSERT_LT(j, s.Sent.size());
        EXPECT_TRUE(s.Sent[j] == 'm' || s.Sent[j] == 'H') << "at " << i;
      } else if (c < 32 || c == 127) {
        EXPECT_TRUE(c == '\r' || c == '\n' || c == '\f' || c == '\b' || c == '\a')
            << "byte " << int(c) << " at " << i;
      }
    }
  }
}

// A bell in the caller's name used to ring the sysop's bell at every redraw
// of the status bar.
TEST_F(HostileTextTest, ABellInTheCallersNameNeverRingsTheSysopsBell) {
  DoorInfo info;
  info.CallerFirst = "Jo\x07hn";
  tm::Type(" ");
  for (int i = 0; i < 6; ++i) LaterExtended(kKeyF8);
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunRemote(info), 0);
  EXPECT_EQ(tm::BellCount(), 0);
  EXPECT_EQ(Row(24), StatusRowCaller("Jo hn Caller", "Springfield"));
  EXPECT_EQ(Row(25).substr(0, 40), StatusRowLine(true, false, "2400 ", 1, "100", 90).substr(0, 40));
}

}  // namespace

#include "setup/wendset.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "setup/editline.h"
#include "setup/setupfile.h"
#include "tests/support/testmachine.h"

namespace {

namespace tm = testmachine;

constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71;
constexpr int kRecord = 426;

std::string Rep(size_t n, char c) {
  return std::string(n, c);
}

// --- the expected screen -----------------------------------------------------------------
struct Screen {
  std::string Chars[26];
  std::vector<uint8_t> Attrs[26];
  Screen() {
    for (int r = 1; r <= 25; ++r) {
      Chars[r] = Rep(80, ' ');
      Attrs[r] = std::vector<uint8_t>(80, 0x07);
    }
  }
  Screen& Put(int row, int column, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      Chars[row][column - 1 + i] = text[i];
      Attrs[row][column - 1 + i] = attr;
    }
    return *this;
  }
};

std::string Hex(const std::vector<uint8_t>& attrs) {
  std::string s;
  char b[4];
  for (uint8_t a : attrs) {
    snprintf(b, sizeof b, "%02X ", a);
    s += b;
  }
  return s;
}

void ExpectScreen(const Screen& want, int firstRow = 1, int lastRow = 25) {
  for (int r = firstRow; r <= lastRow; ++r) {
    EXPECT_EQ(tm::RowText(static_cast<uint8_t>(r)), want.Chars[r]) << "row " << r;
    EXPECT_EQ(Hex(tm::RowAttrs(static_cast<uint8_t>(r))), Hex(want.Attrs[r])) << "row " << r;
  }
}

const char kBar[] = "        File                     Setup               ";
const char kTitle[] = " Wendle InterMail Door Setup Version 1.00 ";       // 42 characters
const char kSubtitle[] = " Where the door finds InterMail and the BBS ";  // 44 characters

// The background with no menu open and nothing on the help line.
Screen Background() {
  Screen s;
  s.Put(1, 4, kBar, 0x07);
  s.Put(2, 1, Rep(80, '\xCD'), 0x01);
  for (int r = 3; r <= 23; ++r) s.Put(r, 1, Rep(80, '\xB1'), 0x07);
  s.Put(12, 20, kTitle, 0x70);
  s.Put(14, 19, kSubtitle, 0x70);
  s.Put(24, 1, Rep(80, '\xC4'), 0x01);
  return s;
}

struct MenuShape {
  const char* Title;
  int Column;
  std::vector<std::string> Items;
  std::vector<std::string> Help;
};
const MenuShape kFileMenu{
    "File",
    12,
    {" Write setup file  ", " Exit              ", " Program/Credits   "},
    {"Write the SETUP file to disk", "Exit Wendle setup", "Program credits and copyright notices"}};
const MenuShape kSetupMenu{"Setup",
                           37,
                           {" Pathnames/Filenames     ", " Miscellaneous           "},
                           {"Set the pathnames and filenames", "Miscellaneous options"}};

Screen WithMenu(const MenuShape& m, size_t selected) {
  Screen s = Background();
  const size_t w = m.Items[0].size();
  s.Put(1, m.Column, m.Title, 0x71);
  s.Put(2, m.Column, "\xC9" + Rep(w, '\xCD') + "\xBB", 0x0B);
  for (size_t i = 0; i < m.Items.size(); ++i) {
    const int row = 3 + static_cast<int>(i);
    s.Put(row, m.Column, "\xBA", 0x0B);
    s.Put(row, m.Column + 1, m.Items[i], i + 1 == selected ? 0x71 : 0x07);
    s.Put(row, m.Column + 1 + static_cast<int>(w), "\xBA", 0x0B);
  }
  s.Put(3 + static_cast<int>(m.Items.size()), m.Column, "\xC8" + Rep(w, '\xCD') + "\xBC", 0x0B);
  s.Put(25, 1, m.Help[selected - 1], 0x07);
  return s;
}

// A framed box with its title word and a cleared inside.
void PutBox(Screen& s, int left, int top, int right, int bottom, const std::string& title,
            int titleColumn) {
  const size_t inner = static_cast<size_t>(right - left - 1);
  s.Put(top, left, "\xD5" + Rep(inner, '\xCD') + "\xB8", 0x0B);
  for (int r = top + 1; r < bottom; ++r) {
    s.Put(r, left, "\xB3", 0x0B);
    s.Put(r, left + 1, Rep(inner, ' '), 0x07);
    s.Put(r, right, "\xB3", 0x0B);
  }
  s.Put(bottom, left, "\xD4" + Rep(inner, '\xCD') + "\xBE", 0x0B);
  s.Put(top, titleColumn, title, 0x1E);
}

// --- the fingerprint of the values ------------------------------------------------------
TEST(Fingerprint, IsTheCrc32OfTheJoinedValuesInUpperCaseHex) {
  SetupRecord r = SetupRecord();
  r.ReservedText2 = "abc";
  r.IntermailPath = "D:\\X\\Y";
  r.ReservedFlag = 255;
  r.ReservedText1 = "not part of it";
  r.Filler4 = "nor this";
  const Text f = Fingerprint(r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data), f.Len), "F11A37EC");

  r = SetupRecord();
  r.ReservedText2 = "FieldNotDefinedInSetup";
  r.IntermailPath = "C:\\IM\\";
  r.DoorInfoPath = "C:\\BBS\\DORINFO1.DEF";
  r.ReservedFlag = 1;
  const Text d = Fingerprint(r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Data), d.Len), "675ABAD5");
}

// --- the fixture -------------------------------------------------------------------------------
class WendsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm::Reset();
    OverwriteMode = false;
    char tmpl[] = "/tmp/wendset_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/WENDLE.CFG";
    tm::SetArgs({path_});
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }

  std::string FileBytes() const {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // A short text field of the file: its length byte, then its text.
  std::string FieldAt(size_t offset) const {
    const std::string b = FileBytes();
    if (offset >= b.size()) return "<past the end>";
    return b.substr(offset + 1, static_cast<uint8_t>(b[offset]));
  }
  static int Run() { return tm::Run(WendsetMain); }

  // Opens the Pathnames/Files screen from the start-up File menu.
  static void OpenPathnames() {
    tm::TypeExtended(kRight);
    tm::Type("\r");
  }
  // Edits the selected field of the Pathnames/Files screen: the first typed
  // character replaces the shown value.
  static void EditTo(const std::string& value) {
    tm::Type("\r");
    tm::Type(value + "\r");
  }

  std::string dir_, path_;
};

TEST_F(WendsetTest, StartsWithAFreshFileAndTheFileMenuOpen) {
  EXPECT_EQ(Run(), tm::kStarved);
  const std::string b = FileBytes();
  EXPECT_EQ(b.size(), 426u);
  EXPECT_EQ(FieldAt(136), "C:\\IM\\");
  EXPECT_EQ(FieldAt(183), "C:\\BBS\\DORINFO1.DEF");
  ExpectScreen(WithMenu(kFileMenu, 1));
  EXPECT_EQ(tm::CursorStartLine() & 0x20, 0x20) << "the cursor is hidden";
}

TEST_F(WendsetTest, MenusHighlightEveryItemAndSwitchWithLeftAndRight) {
  struct Case {
    const char* Name;
    std::vector<int> Keys;  // > 0: extended scan code; < 0: the plain character -k
    const MenuShape* Menu;
    size_t Selected;
  };
  const Case cases[] = {
      {"Down", {kDown}, &kFileMenu, 2},
      {"Down twice", {kDown, kDown}, &kFileMenu, 3},
      {"Up wraps to the last", {kUp}, &kFileMenu, 3},
      {"Down wraps to the first", {kDown, kDown, kDown}, &kFileMenu, 1},
      {"plain P is Down", {-'P'}, &kFileMenu, 2},
      {"plain H is Up", {-'P', -'P', -'H'}, &kFileMenu, 2},
      {"other keys are ignored", {-'a', -'\t', kHome}, &kFileMenu, 1},
      {"Right opens Setup", {kRight}, &kSetupMenu, 1},
      {"Setup's second item", {kRight, kDown}, &kSetupMenu, 2},
      {"Setup wraps", {kRight, kDown, kDown}, &kSetupMenu, 1},
      {"Left wraps to Setup", {kLeft}, &kSetupMenu, 1},
      {"Right twice is File again", {kRight, kRight}, &kFileMenu, 1},
      {"a reopened menu starts at its first item", {kDown, kRight, kLeft}, &kFileMenu, 1},
      {"plain M is Right", {-'M'}, &kSetupMenu, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tm::Reset();
    tm::SetArgs({path_});
    for (int k : c.Keys) {
      if (k > 0)
        tm::TypeExtended(static_cast<uint8_t>(k));
      else
        tm::Type(std::string(1, static_cast<char>(-k)));
    }
    EXPECT_EQ(Run(), tm::kStarved);
    ExpectScreen(WithMenu(*c.Menu, c.Selected));
  }
}

TEST_F(WendsetTest, EscWithoutChangesExitsAtOnce) {
  for (const bool viaExitItem : {false, true}) {
    SCOPED_TRACE(viaExitItem ? "Exit item" : "Esc");
    tm::Reset();
    tm::SetArgs({path_});
    if (viaExitItem) {
      tm::TypeExtended(kDown);
      tm::Type("\r");
    } else {
      tm::Type("\x1b");
    }
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FileBytes().size(), 426u);
    Screen want;
    for (int r = 1; r <= 25; ++r) want.Put(r, 1, Rep(80, ' '), 0x0E);
    want.Put(3, 1, "Exit from Wendle Setup", 0x0E);
    ExpectScreen(want);
    EXPECT_EQ(tm::CursorStartLine(), 6);
    EXPECT_EQ(tm::CursorEndLine(), 7);
    EXPECT_EQ(tm::CursorRow(), 4);
  }
}

TEST_F(WendsetTest, PathnamesScreenShowsTheFreshValues) {
  OpenPathnames();
  EXPECT_EQ(Run(), tm::kStarved);
  Screen want = WithMenu(kSetupMenu, 1);
  PutBox(want, 10, 11, 71, 16, " Pathnames/Files Setup ", 48);
  want.Put(13, 12, "InterMail Files ", 0x71).Put(13, 30, "C:\\IM\\", 0x03);
  want.Put(14, 12, "DORINFOx.DEF    ", 0x07).Put(14, 30, "C:\\BBS\\DORINFO1.DEF", 0x03);
  want.Put(25, 1, Rep(72, ' '), 0x07).Put(25, 1, "Where your main InterMail directory is", 0x07);
  ExpectScreen(want);

  // Down selects the second field; Left and Right do nothing here.
  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  tm::TypeExtended(kDown);
  tm::TypeExtended(kLeft);
  tm::TypeExtended(kRight);
  EXPECT_EQ(Run(), tm::kStarved);
  want.Put(13, 12, "InterMail Files ", 0x07).Put(14, 12, "DORINFOx.DEF    ", 0x71);
  want.Put(25, 1, "The path and filename to the DORINFO file you want to use", 0x07);
  ExpectScreen(want, 11, 25);

  // Up from the first field wraps to the second as well; Esc goes back to
  // the Setup menu as it was.
  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  tm::TypeExtended(kUp);
  EXPECT_EQ(Run(), tm::kStarved);
  ExpectScreen(want, 11, 25);
  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  tm::Type("\x1b");
  EXPECT_EQ(Run(), tm::kStarved);
  ExpectScreen(WithMenu(kSetupMenu, 1));
}

TEST_F(WendsetTest, EditingAFieldShowsTheEditorThenTheNewValue) {
  OpenPathnames();
  tm::Type("\r");  // the editor on field 1, waiting
  EXPECT_EQ(Run(), tm::kStarved);
  EXPECT_EQ(tm::RowText(13).substr(29, 41), "C:\\IM\\" + Rep(34, '\xB0') + " ");
  EXPECT_EQ(tm::CellAt(30, 13).Attr, 0x21);
  EXPECT_EQ(tm::CursorColumn(), 36);
  EXPECT_EQ(tm::CursorRow(), 13);

  // A 19-character value replaced by a 6-character one leaves no trace.
  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  tm::TypeExtended(kDown);
  EditTo("D:\\X\\Y");
  EXPECT_EQ(Run(), tm::kStarved);
  EXPECT_EQ(tm::RowText(14).substr(29, 40), "D:\\X\\Y" + Rep(34, ' '));
  EXPECT_EQ(Hex(tm::RowAttrs(14)).substr(29 * 3, 40 * 3), Hex(std::vector<uint8_t>(40, 0x03)));
  EXPECT_EQ(tm::RowText(13).substr(29, 6), "C:\\IM\\");
  EXPECT_EQ(tm::CellAt(12, 14).Attr, 0x71);
  EXPECT_EQ(tm::CursorStartLine() & 0x20, 0x20) << "the cursor is hidden again";

  // Enter then Esc in the editor, or Enter on an emptied field, keeps the value.
  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  tm::Type("\rabc\x1b");
  tm::Type("\r\x18\r");
  tm::Type("\x1b\x1b");  // leave the screen and the menu: nothing changed
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FileBytes().size(), 426u);
}

TEST_F(WendsetTest, AValueGrownPastTheFieldIsKeptAsItsFirst40Characters) {
  OpenPathnames();
  tm::Type("\r");
  tm::TypeExtended(79);  // End
  tm::Type(Rep(34, 'a'));
  tm::TypeExtended(kHome);
  tm::Type("12345\r");
  tm::Type("\x1b\x1by");
  EXPECT_EQ(Run(), 0);
  const std::string want = ("12345C:\\IM\\" + Rep(34, 'a')).substr(0, 40);
  EXPECT_EQ(FieldAt(kRecord + 136), want);
}

TEST_F(WendsetTest, SavePromptWithItsShadowAndItsAnswers) {
  OpenPathnames();
  EditTo("D:\\IM\\");
  tm::Type("\x1b\x1b");
  EXPECT_EQ(Run(), tm::kStarved);
  Screen want = WithMenu(kSetupMenu, 1);
  want.Put(8, 31, "\xC9" + Rep(20, '\xCD') + "\xBB", 0x70);
  want.Put(9, 31, "\xBA" + Rep(20, ' ') + "\xBA", 0x70);
  want.Put(10, 31, "\xBA Save changes (Y,N) \xBA", 0x70);
  want.Put(11, 31, "\xBA" + Rep(20, ' ') + "\xBA", 0x70);
  want.Put(12, 31, "\xC8" + Rep(20, '\xCD') + "\xBC", 0x70);
  for (int r = 9; r <= 12; ++r) want.Put(r, 53, "\xB0", 0x08);
  want.Put(13, 33, Rep(21, '\xB0'), 0x08);
  ExpectScreen(want);

  struct Case {
    const char* Name;
    std::string Answers;
    int Exit;
    size_t Size;
  };
  const Case cases[] = {
      {"y saves", "y", 0, 2 * kRecord},
      {"Y saves", "Y", 0, 2 * kRecord},
      {"n does not save", "n", 0, kRecord},
      {"N does not save", "N", 0, kRecord},
      {"other keys are ignored", "q \rn", 0, kRecord},
      {"Esc goes back and the prompt comes again", "\x1b\x1by", 0, 2 * kRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(path_.c_str());
    tm::Reset();
    tm::SetArgs({path_});
    OpenPathnames();
    EditTo("D:\\IM\\");
    tm::Type("\x1b\x1b" + c.Answers);
    EXPECT_EQ(Run(), c.Exit);
    EXPECT_EQ(FileBytes().size(), c.Size);
    if (c.Size == 2u * kRecord) {
      EXPECT_EQ(FieldAt(kRecord + 136), "D:\\IM\\");
      EXPECT_EQ(FieldAt(kRecord + 183), "C:\\BBS\\DORINFO1.DEF");
    }
  }
}

TEST_F(WendsetTest, EscAtThePromptReopensTheMenuAndAnExtendedKeyReachesIt) {
  OpenPathnames();
  EditTo("D:\\IM\\");
  tm::Type("\x1b\x1b\x1b");
  EXPECT_EQ(Run(), tm::kStarved);
  ExpectScreen(WithMenu(kSetupMenu, 1));

  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  EditTo("D:\\IM\\");
  tm::Type("\x1b\x1b");
  tm::TypeExtended(kDown);
  EXPECT_EQ(Run(), tm::kStarved);
  ExpectScreen(WithMenu(kSetupMenu, 2));
}

TEST_F(WendsetTest, AChangeMadeAndUndoneAsksNothing) {
  OpenPathnames();
  EditTo("D:\\IM\\");
  EditTo("C:\\IM\\");
  tm::Type("\x1b\x1b");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FileBytes().size(), 426u);
}

TEST_F(WendsetTest, WriteSetupFileAppendsARecordAndShowsTheInformationBox) {
  tm::Type("\r");
  EXPECT_EQ(Run(), tm::kStarved);
  EXPECT_EQ(FileBytes().size(), 2u * kRecord);
  Screen want = WithMenu(kFileMenu, 1);
  PutBox(want, 10, 10, 70, 14, " Information ", 57);
  want.Put(12, 24, "Your setup file has been updated", 0x07);
  ExpectScreen(want);

  // Three saves make four records, and nothing is asked at the end; keys
  // typed while a box is up are thrown away with the one that closes it.
  tm::Reset();
  tm::SetArgs({path_});
  std::remove(path_.c_str());
  for (int i = 0; i < 3; ++i) {
    tm::Type("\r");
    tm::Wait(10);
    tm::Type("xx");
    tm::Wait(10);
  }
  tm::Type("\x1b");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FileBytes().size(), 4u * kRecord);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(FieldAt(r * kRecord + 136), "C:\\IM\\");
}

TEST_F(WendsetTest, ASavedChangeIsNotAskedAboutAgain) {
  // A 17-character path, saved with Write setup file, then replaced by a
  // 6-character one and saved at the prompt.
  OpenPathnames();
  EditTo("C:\\FIDO\\INTERMAIL");
  tm::Type("\x1b");
  tm::TypeExtended(kLeft);
  tm::Type("\r");
  tm::Wait(10);
  tm::Type("x");
  tm::Wait(10);
  tm::Type("\x1b");  // saved: no prompt
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FileBytes().size(), 2u * kRecord);
  EXPECT_EQ(FieldAt(kRecord + 136), "C:\\FIDO\\INTERMAIL");

  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  EXPECT_EQ(Run(), tm::kStarved);
  EXPECT_EQ(tm::RowText(13).substr(29, 17), "C:\\FIDO\\INTERMAIL");

  tm::Reset();
  tm::SetArgs({path_});
  OpenPathnames();
  EditTo("D:\\IM\\");
  tm::Type("\x1b\x1by");
  EXPECT_EQ(Run(), 0);
  const std::string b = FileBytes();
  ASSERT_EQ(b.size(), 3u * kRecord);
  EXPECT_EQ(static_cast<uint8_t>(b[2 * kRecord + 136]), 6);
  EXPECT_EQ(FieldAt(2 * kRecord + 136), "D:\\IM\\");
  EXPECT_EQ(FieldAt(2 * kRecord + 183), "C:\\BBS\\DORINFO1.DEF");
}

TEST_F(WendsetTest, CreditsBox) {
  tm::TypeExtended(kDown);
  tm::TypeExtended(kDown);
  tm::Type("\r");
  EXPECT_EQ(Run(), tm::kStarved);
  Screen want = WithMenu(kFileMenu, 3);
  PutBox(want, 2, 3, 79, 22, " Credits ", 70);
  // Centred in the window of columns 3-78: a text of L characters starts at
  // column 41 - L div 2.
  const struct {
    int Row;
    std::string Text;
    uint8_t Attr;
  } lines[] = {
      {5, "Wendle InterMail Door Setup Version 1.00", 0x0E},
      {7, "Setup editor of the Wendle door for InterMail's call history", 0x0B},
      {8, "Keeps the setup file that the door reads at start-up", 0x0B},
      {10, "Copyright (C) 2026 The Wendle authors", 0x03},
      {17, "InterMail is a FidoNet mailer; its files are only read", 0x03},
      {18, "The door shows its callers today's and yesterday's mail", 0x03},
      {20, "Free to use, copy and share", 0x09},
  };
  for (const auto& l : lines)
    want.Put(l.Row, 41 - static_cast<int>(l.Text.size() / 2), l.Text, l.Attr);
  ExpectScreen(want);

  // Any key closes it and the menu is back as it was.
  tm::Reset();
  tm::SetArgs({path_});
  tm::TypeExtended(kDown);
  tm::TypeExtended(kDown);
  tm::Type("\r");
  tm::Wait(10);
  tm::Type("z");
  EXPECT_EQ(Run(), tm::kStarved);
  ExpectScreen(WithMenu(kFileMenu, 3));
}

TEST_F(WendsetTest, MiscellaneousBoxClosesOnAnyKeyAndDropsKeysTypedAhead) {
  tm::TypeExtended(kRight);
  tm::TypeExtended(kDown);
  tm::Type("\r");
  EXPECT_EQ(Run(), tm::kStarved);
  Screen want = WithMenu(kSetupMenu, 2);
  PutBox(want, 10, 10, 70, 14, " Miscellaneous ", 55);
  want.Put(12, 27, "No Options Currently Exist", 0x07);
  ExpectScreen(want);

  // The Esc typed ahead goes with the key that closes the box.
  tm::Reset();
  tm::SetArgs({path_});
  tm::TypeExtended(kRight);
  tm::TypeExtended(kDown);
  tm::Type("\r");
  tm::Wait(10);
  tm::Type("x\x1b");
  EXPECT_EQ(Run(), tm::kStarved);
  ExpectScreen(WithMenu(kSetupMenu, 2));
}

TEST_F(WendsetTest, FatalErrorWhenAScreenSaveFindsTooLittleMemory) {
  const std::string fatal = "!  Fatal Error!  EC:32767";
  // Not even the background copy fits.
  tm::SetScreenMemory(100);
  EXPECT_EQ(Run(), 10);
  EXPECT_EQ(tm::RowText(3).substr(0, fatal.size()), fatal);
  EXPECT_EQ(tm::CellAt(1, 3).Attr, 0x0C);
  EXPECT_EQ(tm::RowText(1), Rep(80, ' '));
  EXPECT_EQ(tm::CursorRow(), 5);
  EXPECT_EQ(tm::CursorStartLine(), 6);

  // The background fits, a whole screen for the Information box does not:
  // the program ends before it writes the file.
  tm::Reset();
  tm::SetArgs({path_});
  std::remove(path_.c_str());
  tm::SetScreenMemory(23 * 80 * 2 + 1000);
  tm::Type("\r");
  EXPECT_EQ(Run(), 10);
  EXPECT_EQ(tm::RowText(3).substr(0, fatal.size()), fatal);
  EXPECT_EQ(FileBytes().size(), 426u);
}

TEST_F(WendsetTest, ManyEditsUseNoMoreMemoryThanOne) {
  // Room for the background, the Pathnames/Files screen and one field edit.
  tm::SetScreenMemory(23 * 80 * 2 + 2 * 80 * 25 * 2 + 100);
  OpenPathnames();
  for (int i = 0; i < 5; ++i) EditTo(i % 2 ? "C:\\IM\\" : "D:\\IM\\");
  tm::Type("\x1b\x1by");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FieldAt(kRecord + 136), "D:\\IM\\");
}

TEST_F(WendsetTest, AnEmptyFileShowsEmptyPaths) {
  { std::ofstream(path_, std::ios::binary); }
  OpenPathnames();
  EXPECT_EQ(Run(), tm::kStarved);
  EXPECT_EQ(tm::RowText(13).substr(29, 40), Rep(40, ' '));
  EXPECT_EQ(FileBytes().size(), 0u);
}

TEST_F(WendsetTest, ASetupFileThatCannotBeOpenedEndsWithARuntimeError) {
  tm::SetArgs({dir_});  // a directory exists, but does not open as a file
  const int code = Run();
  EXPECT_NE(code, 0);
  EXPECT_NE(code, tm::kStarved);
  EXPECT_EQ(tm::ErrorOutput().rfind("Runtime error " + std::to_string(code), 0), 0u)
      << tm::ErrorOutput();
}

}  // namespace

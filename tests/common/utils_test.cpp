#include "common/utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "common/scramble.h"
#include "tests/support/testmachine.h"
#include "tests/text_helpers.h"

namespace {

// --- numbers and texts -----------------------------------------------------------------

TEST(TextToNumber, ReadsTheNumberBeforeTheFirstCharacterThatDoesNotBelong) {
  const struct {
    std::string text;
    int32_t value;
  } cases[] = {
      {"12", 12},
      {" 7", 7},
      {"12 BAUD", 12},
      {"1x9", 1},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"$1F", 31},
      {"$1f", 31},
      {"-5", -5},
      {"+8", 8},
      {"-", 0},
      {"$", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-$80000000", INT32_MIN},
      // Overflow fails at the digit that does not fit: the digits before it count.
      {"2147483648", 214748364},
      {"99999999999", 999999999},
      {"$80000000", 0x8000000},
      // Only the first 30 characters are looked at: 29 blanks and "1", not 123.
      {std::string(29, ' ') + "123", 1},
      {std::string(28, ' ') + "42", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToNumber(T(c.text)), c.value) << '"' << c.text << '"';
}

TEST(ParseNumber, ReportsTheFirstPositionThatCouldNotBeTaken) {
  const struct {
    std::string text;
    uint16_t failPos;
  } cases[] = {
      {"", 1},
      {"   ", 4},
      {"-", 2},
      {"+ 5", 2},
      {"$", 2},
      {"$G", 2},
      {"1x9", 2},
      {"12 ", 3},
      {"12 BAUD", 3},
      {"1.5", 2},
      {"2147483648", 10},
      {"-2147483649", 11},
      {std::string(255, ' '), 256},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseNumber(T(c.text));
    EXPECT_FALSE(r.Ok) << '"' << c.text << '"';
    EXPECT_EQ(r.FailPos, c.failPos) << '"' << c.text << '"';
    EXPECT_EQ(r.Value, 0) << '"' << c.text << '"';
  }
  const ParseResult ok = ParseNumber(T("  -$7fffFFFF"));
  EXPECT_TRUE(ok.Ok);
  EXPECT_EQ(ok.Value, -0x7FFFFFFF);
}

TEST(TextToLongHex, AcceptsHSuffixAndZeroXPrefix) {
  const struct {
    std::string text;
    bool ok;
    int32_t value;  // the number, or the failing position
  } cases[] = {
      {"1fh", true, 31},
      {"1FH", true, 31},
      {"0X10", true, 16},
      {"0x1f", true, 31},
      {"12 ", true, 12},
      {"12H  ", true, 18},
      {"10", true, 10},
      {"$A", true, 10},
      {"7", true, 7},
      {"H", false, 1},
      {"", false, 1},
      {"   ", false, 1},
      {"0x", false, 2},
      {"xyz", false, 1},
      {"0x1G", false, 3},
      {"1GH", false, 3},
      // The changed text counts: "-1FH" became "$-1F", which fails at its "-".
      {"-1FH", false, 2},
  };
  for (const auto& c : cases) {
    const LongHexResult r = TextToLongHex(T(c.text));
    EXPECT_EQ(r.Ok, c.ok) << '"' << c.text << '"';
    EXPECT_EQ(r.Value, c.value) << '"' << c.text << '"';
  }
}

TEST(NumberTexts, PadAndFormat) {
  EXPECT_EQ(S(NumberText(0)), "0");
  EXPECT_EQ(S(NumberText(-17)), "-17");
  EXPECT_EQ(S(NumberText(INT32_MAX)), "2147483647");
  EXPECT_EQ(S(NumberText(INT32_MIN)), "-2147483648");
  EXPECT_EQ(S(ZeroPadded(-5, 3)), "0-5");
  EXPECT_EQ(S(ZeroPadded(1234, 2)), "1234");
  EXPECT_EQ(S(ZeroPadded(7, 3)), "007");
  EXPECT_EQ(S(ZeroPadded(0, 0)), "0");
  EXPECT_EQ(S(TwoDigits(7)), "07");
  EXPECT_EQ(S(TwoDigits(123)), "123");
  EXPECT_EQ(S(TwoDigits(65535)), "65535");
  EXPECT_EQ(S(LeftPad(T("ab"), '*', 5)), "***ab");
  EXPECT_EQ(S(LeftPad(T("abcdef"), '*', 3)), "abcdef");
  EXPECT_EQ(S(LeftPad(T(""), ' ', 2)), "  ");
  EXPECT_EQ(S(RepeatChar('x', 0)), "");
  EXPECT_EQ(S(RepeatChar('-', 3)), "---");
  EXPECT_EQ(S(RepeatChar(0xCD, 255)), std::string(255, '\xCD'));
  EXPECT_EQ(S(HexWord(0x2F8)), "02F8");
  EXPECT_EQ(S(HexWord(0)), "0000");
  EXPECT_EQ(S(HexWord(0xABCD)), "ABCD");
  EXPECT_EQ(S(HexWord(0xFFFF)), "FFFF");
}

// --- dates and times ----------------------------------------------------------------------

TEST(DateText, ShowsMonthDayAndYearSince1900) {
  EXPECT_EQ(S(DateText(0)), "01/01/70");
  EXPECT_EQ(S(DateText(68169600)), "02/29/72");
  EXPECT_EQ(S(DateText(68169600 - 1)), "02/28/72");
  EXPECT_EQ(S(DateText(946684800 + 12345)), "01/01/100");  // 1 January 2000
  EXPECT_EQ(S(DateText(946684800 - 1)), "12/31/99");
  EXPECT_EQ(S(DateText(INT32_MAX)), "01/19/138");
  EXPECT_EQ(S(TimeText(INT32_MAX)), "03:14:07");
  EXPECT_EQ(S(TimeText(0)), "00:00:00");
  EXPECT_EQ(S(TimeText(86399)), "23:59:59");
  EXPECT_EQ(S(TimeText(86400 + 3600 + 62)), "01:01:02");
  // Before 1970 the time shows as the epoch.
  EXPECT_EQ(S(DateText(-1)), "01/01/70");
  EXPECT_EQ(S(TimeText(-1)), "00:00:00");
}

TEST(SecondsToDateTime, AgreesWithTheCLibraryOnEveryDayTo2038) {
  // Each day once, at a time of day that moves through the whole day.
  int32_t mismatches = 0;
  for (int64_t day = 0; day * 86400 <= INT32_MAX; ++day) {
    int64_t s64 = day * 86400 + (day * 7919) % 86400;
    if (s64 > INT32_MAX) s64 = INT32_MAX;
    const int32_t s = static_cast<int32_t>(s64);
    const time_t tt = s;
    struct tm tm;
    gmtime_r(&tt, &tm);
    const DateTime dt = SecondsToDateTime(s);
    if (dt.Year != tm.tm_year + 1900 || dt.Month != tm.tm_mon + 1 || dt.Day != tm.tm_mday ||
        dt.Hour != tm.tm_hour || dt.Minute != tm.tm_min || dt.Second != tm.tm_sec) {
      if (++mismatches < 5)
        ADD_FAILURE() << s << ": " << dt.Year << "-" << dt.Month << "-" << dt.Day << " " << dt.Hour
                      << ":" << dt.Minute << ":" << dt.Second;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// --- upper-casing ---------------------------------------------------------------------------

// The built-in code page 437 upper cases, as pairs.
const uint8_t kExpectedUpper[][2] = {
    {0x80, 0x80}, {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
    {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49},
    {0x8C, 0x49}, {0x8D, 0x49}, {0x8E, 0x8E}, {0x8F, 0x8F}, {0x90, 0x90}, {0x91, 0x92},
    {0x92, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55},
    {0x98, 0x59}, {0x99, 0x99}, {0x9A, 0x9A}, {0x9B, 0x9B}, {0x9C, 0x9C}, {0x9D, 0x9D},
    {0x9E, 0x9E}, {0x9F, 0x9F}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
    {0xA4, 0xA5}, {0xA5, 0xA5},
};

uint8_t ShiftedCaseMap(uint8_t c) {
  return static_cast<uint8_t>(c ^ 0x5C);
}

class CaseTableTest : public ::testing::Test {
 protected:
  void SetUp() override { testmachine::Reset(); }
  void TearDown() override {
    testmachine::Reset();
    InitCaseTable();  // the built-in table for the tests that follow
  }
  static void ExpectBuiltInTable() {
    for (const auto& p : kExpectedUpper)
      EXPECT_EQ(CaseTable[p[0] - kCaseTableFirst], p[1]) << std::hex << int(p[0]);
  }
  static void Spoil() {
    for (uint8_t& c : CaseTable) c = 0;
  }
};

TEST_F(CaseTableTest, UpCaseCharWithTheBuiltInTable) {
  InitCaseTable();  // DOS 6 without a case-map routine
  ExpectBuiltInTable();
  for (const auto& p : kExpectedUpper) EXPECT_EQ(UpCaseChar(p[0]), p[1]) << std::hex << int(p[0]);
  EXPECT_EQ(UpCaseChar(0x84), 0x8E);
  EXPECT_EQ(UpCaseChar(0xA6), 0xA6);
  EXPECT_EQ(UpCaseChar(0x7F), 0x7F);
  EXPECT_EQ(UpCaseChar(0xFF), 0xFF);
  EXPECT_EQ(UpCaseChar('a'), 'A');
  EXPECT_EQ(UpCaseChar('z'), 'Z');
  EXPECT_EQ(UpCaseChar('{'), '{');
  EXPECT_EQ(UpCaseChar('`'), '`');
  EXPECT_EQ(UpCaseChar('Q'), 'Q');
  EXPECT_EQ(S(UpCaseText(T("c:\\im\\f\x84r 1a"))), "C:\\IM\\F\x8ER 1A");
}

TEST_F(CaseTableTest, DosTwoKeepsTheBuiltInTable) {
  testmachine::SetDosVersion(2);
  testmachine::SetCaseMap(ShiftedCaseMap);
  Spoil();
  InitCaseTable();
  ExpectBuiltInTable();
}

TEST_F(CaseTableTest, NoCaseMapRoutineKeepsTheBuiltInTable) {
  testmachine::SetDosVersion(6);
  testmachine::SetCaseMap(nullptr);
  Spoil();
  InitCaseTable();
  ExpectBuiltInTable();
}

TEST_F(CaseTableTest, DosCaseMapRoutineFillsTheTable) {
  testmachine::SetDosVersion(3);
  testmachine::SetCaseMap(ShiftedCaseMap);
  InitCaseTable();
  for (uint16_t c = 0x80; c <= 0xA5; ++c)
    EXPECT_EQ(CaseTable[c - kCaseTableFirst], ShiftedCaseMap(static_cast<uint8_t>(c)))
        << std::hex << c;
  EXPECT_EQ(UpCaseChar(0x84), ShiftedCaseMap(0x84));
  EXPECT_EQ(UpCaseChar(0xA6), 0xA6);  // outside the table: unchanged
  EXPECT_EQ(UpCaseChar('m'), 'M');    // plain letters never go through DOS
}

// --- cursor shapes ----------------------------------------------------------------------------

TEST(Cursor, NormalAndHiddenShapes) {
  testmachine::Reset();
  HiddenCursor();
  EXPECT_EQ(testmachine::CursorStartLine(), 0x20);
  EXPECT_EQ(testmachine::CursorEndLine(), 0);
  NormalCursor();
  EXPECT_EQ(testmachine::CursorStartLine(), 6);
  EXPECT_EQ(testmachine::CursorEndLine(), 7);
}

// --- stored display texts -----------------------------------------------------------------------

constexpr char kKey[] = "Q7#kw9!Lz0pXe4Rm";
static_assert(sizeof(kKey) == 17);

TEST(UnscrambleText, GivesBackWhatScrambleStored) {
  SetUnscrambleKey(T(kKey));
  constexpr auto stored = Scramble("Press any key to continue, or Q to quit", kKey);
  EXPECT_EQ(S(UnscrambleText(stored)), "Press any key to continue, or Q to quit");
  // A text longer than the key wraps the key round; 255 characters is the most.
  std::string plain;
  for (int i = 0; i < 255; ++i) plain += static_cast<char>(' ' + i % 90);
  const Text s = T(plain);
  const uint8_t L = 16;
  Text storedLong = s;  // the stored form, computed on its own here
  storedLong.Data[0] = static_cast<uint8_t>(s.Data[0] ^ kScrambleConstant);
  for (int i = 1; i < 255; ++i)
    storedLong.Data[i] =
        static_cast<uint8_t>(s.Data[i] ^ storedLong.Data[i - 1] ^ uint8_t(kKey[i % L]));
  EXPECT_EQ(S(UnscrambleText(storedLong)), plain);
}

TEST(UnscrambleText, ShortKeyOneCharacterAndEmptyText) {
  SetUnscrambleKey(T("abc"));
  // s[i] = p[i] ^ s[i-1] ^ k[(i mod 3) + 1], written out for "WXYZ".
  Text stored;
  stored.Len = 4;
  stored.Data[0] = 'W' ^ kScrambleConstant;
  stored.Data[1] = static_cast<uint8_t>('X' ^ stored.Data[0] ^ 'b');
  stored.Data[2] = static_cast<uint8_t>('Y' ^ stored.Data[1] ^ 'c');
  stored.Data[3] = static_cast<uint8_t>('Z' ^ stored.Data[2] ^ 'a');
  EXPECT_EQ(S(UnscrambleText(stored)), "WXYZ");
  EXPECT_EQ(Scramble("WXYZ", "abc"), stored);

  Text one;
  one.Push('q');
  EXPECT_EQ(S(UnscrambleText(one)), std::string(1, static_cast<char>('q' ^ kScrambleConstant)));
  EXPECT_EQ(UnscrambleText(Text()).Len, 0);
}

void UnscrambleWithoutKey() {
  UnscrambleText(T("abc"));
}

TEST(UnscrambleText, WithoutAKeyStopsTheProgram) {
  testmachine::Reset();
  SetUnscrambleKey(Text());
  EXPECT_EQ(testmachine::Run(UnscrambleWithoutKey), 204);
  EXPECT_NE(testmachine::ErrorOutput().find("Runtime error 204"), std::string::npos);
}

// --- files
// -----------------------------------------------------------------------------------------

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testmachine::Reset();
    char tmpl[] = "/tmp/fileexists-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/SUBDIR").c_str(), 0755), 0);
    std::ofstream(dir_ + "/INBOUND.HIS") << "x";
  }
  void TearDown() override {
    unlink((dir_ + "/INBOUND.HIS").c_str());
    rmdir((dir_ + "/SUBDIR").c_str());
    rmdir(dir_.c_str());
    testmachine::Reset();
  }
  std::string dir_;
};

TEST_F(FileExistsTest, FilesDirectoriesAndWildcardsExist) {
  EXPECT_TRUE(FileExists(T(dir_ + "/INBOUND.HIS")));
  EXPECT_TRUE(FileExists(T(dir_ + "/SUBDIR")));
  EXPECT_TRUE(FileExists(T(dir_ + "/*.HIS")));
  EXPECT_TRUE(FileExists(T(dir_ + "/INBOUND.H?S")));
  EXPECT_FALSE(FileExists(T(dir_ + "/OUTBOUND.HIS")));
  EXPECT_FALSE(FileExists(T(dir_ + "/*.IM")));
  EXPECT_FALSE(FileExists(T(dir_ + "/NOSUCH/INBOUND.HIS")));
  EXPECT_FALSE(FileExists(T("")));
}

TEST_F(FileExistsTest, DosPathsThroughADrive) {
  testmachine::MapDrive('C', dir_);
  EXPECT_TRUE(FileExists(T("C:\\inbound.his")));
  EXPECT_TRUE(FileExists(T("C:\\SUBDIR")));
  EXPECT_FALSE(FileExists(T("C:\\LASTCALL.IM")));
  EXPECT_FALSE(FileExists(T("Q:\\INBOUND.HIS")));  // no such drive
}

}  // namespace

TEST(BlankControlsTest, ControlBytesBecomeBlanksEverythingElseStays) {
  ShortString<255> all;
  for (int c = 1; c <= 255; ++c) all.Push(static_cast<uint8_t>(c));
  BlankControls(all);
  ASSERT_EQ(all.Len, 255);
  for (int c = 1; c <= 255; ++c) {
    const bool control = c < 32 || c == 127;
    EXPECT_EQ(all[static_cast<uint8_t>(c - 1)], control ? ' ' : c) << "byte " << c;
  }
  ShortString<4> zero;
  zero.Push(0);
  BlankControls(zero);
  EXPECT_EQ(zero, ShortString<4>(" "));
}

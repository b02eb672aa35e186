#include "setup/setupfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/testmachine.h"
#include "tests/text_helpers.h"

namespace {

// The record's text fields, offsets and capacities written out from the
// file format, independently of setup_layout.
struct TextField {
  uint16_t offset;
  uint8_t capacity;
};
const TextField kTextFields[] = {
    {0, 50},   {55, 5},  {62, 5},   {68, 30}, {99, 30},  {130, 5},  {136, 40}, {177, 5},
    {183, 40}, {225, 4}, {230, 30}, {261, 5}, {267, 20}, {288, 5},  {294, 20}, {315, 5},
    {321, 20}, {342, 8}, {351, 20}, {372, 5}, {378, 6},  {385, 40},
};
const uint16_t kFillerOffsets[] = {0, 55, 62, 130, 177, 225, 261, 288, 315, 342, 372, 378, 385};

// The text fields of a record in the order of kTextFields.
template <typename R, typename F>
void ForEachText(R& r, F f) {
  f(r.Filler1);
  f(r.Filler2);
  f(r.Filler3);
  f(r.ReservedText1);
  f(r.ReservedText2);
  f(r.Filler4);
  f(r.IntermailPath);
  f(r.Filler5);
  f(r.DoorInfoPath);
  f(r.Filler6);
  f(r.ReservedText3);
  f(r.Filler7);
  f(r.ReservedAddress1);
  f(r.Filler8);
  f(r.ReservedAddress2);
  f(r.Filler9);
  f(r.ReservedAddress3);
  f(r.Filler10);
  f(r.ReservedAddress4);
  f(r.Filler11);
  f(r.Filler12);
  f(r.Filler13);
}

// A record in which every field holds something different: text field k is
// k + 1 characters long (cut to its capacity), its bytes 16 * k + i.
SetupRecord DistinctRecord() {
  SetupRecord r{};
  int k = 0;
  ForEachText(r, [&](auto& t) {
    for (int i = 0; i < t.Capacity; ++i) t.Data[i] = static_cast<uint8_t>(16 * k + i);
    t.Len = static_cast<uint8_t>(k + 1 > t.Capacity ? t.Capacity : k + 1);
    ++k;
  });
  r.ReservedNumber = -0x12345678;
  r.ReservedMark = '#';
  r.ReservedFlag = 0xA5;
  return r;
}

void ExpectSameRecord(const SetupRecord& a, const SetupRecord& b) {
  uint8_t ea[kSetupRecordSize], eb[kSetupRecordSize];
  EncodeSetupRecord(a, ea);
  EncodeSetupRecord(b, eb);
  EXPECT_EQ(std::vector<uint8_t>(ea, ea + kSetupRecordSize),
            std::vector<uint8_t>(eb, eb + kSetupRecordSize));
}

std::vector<uint8_t> Encoded(const SetupRecord& r) {
  uint8_t b[kSetupRecordSize];
  EncodeSetupRecord(r, b);
  return std::vector<uint8_t>(b, b + kSetupRecordSize);
}

// --- codec ---------------------------------------------------------------------------

TEST(SetupRecordCodec, FieldsAtTheirOffsetsLittleEndian) {
  struct {
    uint8_t before[8];
    uint8_t bytes[kSetupRecordSize];
    uint8_t after[8];
  } buf;
  std::memset(&buf, 0xEE, sizeof buf);
  EncodeSetupRecord(DistinctRecord(), buf.bytes);
  for (uint8_t g : buf.before) EXPECT_EQ(g, 0xEE);
  for (uint8_t g : buf.after) EXPECT_EQ(g, 0xEE);

  std::vector<uint8_t> expected(kSetupRecordSize, 0xEE);
  int k = 0;
  for (const TextField& f : kTextFields) {
    expected[f.offset] = static_cast<uint8_t>(k + 1 > f.capacity ? f.capacity : k + 1);
    for (int i = 0; i < f.capacity; ++i)
      expected[f.offset + 1 + i] = static_cast<uint8_t>(16 * k + i);
    ++k;
  }
  const uint32_t number = static_cast<uint32_t>(-0x12345678);
  expected[51] = number & 0xFF;
  expected[52] = (number >> 8) & 0xFF;
  expected[53] = (number >> 16) & 0xFF;
  expected[54] = number >> 24;
  expected[61] = '#';
  expected[224] = 0xA5;
  for (uint16_t i = 0; i < kSetupRecordSize; ++i)
    ASSERT_EQ(buf.bytes[i], expected[i]) << "offset " << i;  // every byte is some field's

  ExpectSameRecord(DecodeSetupRecord(buf.bytes), DistinctRecord());
}

TEST(SetupRecordCodec, ArbitraryBytesSurviveDecodeAndEncode) {
  // Unused tails (an older, longer value) are carried unchanged.
  uint8_t bytes[kSetupRecordSize];
  uint32_t x = 99;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (const TextField& f : kTextFields) bytes[f.offset] %= f.capacity + 1;
  const SetupRecord r = DecodeSetupRecord(bytes);
  EXPECT_EQ(Encoded(r), std::vector<uint8_t>(bytes, bytes + kSetupRecordSize));
}

TEST(SetupRecordCodec, LengthByteLargerThanTheFieldIsClamped) {
  uint8_t bytes[kSetupRecordSize] = {};
  bytes[136] = 200;
  for (int i = 0; i < 40; ++i) bytes[137 + i] = 'a' + i % 26;
  bytes[177] = 6;  // Filler5, right after the path
  bytes[224] = 1;
  bytes[225] = 255;
  const SetupRecord r = DecodeSetupRecord(bytes);
  EXPECT_EQ(r.IntermailPath.Len, 40);
  EXPECT_EQ(S(r.IntermailPath), "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
  EXPECT_EQ(r.Filler5.Len, 5);
  EXPECT_EQ(r.ReservedFlag, 1);
  EXPECT_EQ(r.Filler6.Len, 4);
  // And a record whose length is too large in memory is written clamped.
  SetupRecord w{};
  w.DoorInfoPath.Len = 99;
  EXPECT_EQ(Encoded(w)[183], 40);
}

TEST(SetupRecordCodec, PathsOfFortyCharactersFillTheFieldLongerOnesAreCut) {
  const std::string forty = "C:\\" + std::string(33, 'P') + "\\IM\\";
  ASSERT_EQ(forty.size(), 40u);
  SetupRecord r{};
  r.IntermailPath = T(forty);
  r.DoorInfoPath = T(forty + "DORINFO1.DEF");
  const std::vector<uint8_t> b = Encoded(r);
  EXPECT_EQ(b[136], 40);
  EXPECT_EQ(std::string(b.begin() + 137, b.begin() + 177), forty);
  EXPECT_EQ(b[177], 0);  // the next field is untouched
  EXPECT_EQ(b[183], 40);
  EXPECT_EQ(std::string(b.begin() + 184, b.begin() + 224), forty);
  EXPECT_EQ(b[224], 0);
}

// --- creation values ----------------------------------------------------------------------

TEST(DefaultSetupRecord, CreationValues) {
  SeedRandom(1);
  const SetupRecord r = DefaultSetupRecord();
  const std::vector<uint8_t> b = Encoded(r);
  const auto text = [&](uint16_t offset) {
    return std::string(b.begin() + offset + 1, b.begin() + offset + 1 + b[offset]);
  };
  EXPECT_EQ(text(136), "C:\\IM\\");
  EXPECT_EQ(text(183), "C:\\BBS\\DORINFO1.DEF");
  EXPECT_EQ(text(68), "FieldNotDefinedInSetup");
  EXPECT_EQ(text(99), "FieldNotDefinedInSetup");
  EXPECT_EQ(text(230), "NotDefined");
  for (uint16_t o : {267, 294, 321, 351}) EXPECT_EQ(text(o), "0:0/0") << o;
  EXPECT_EQ(b[61], '+');
  EXPECT_EQ(b[224], 1);
  EXPECT_EQ(r.ReservedNumber, 0x2A);  // the built-in "2AH"
  // Text bytes after each default text's end are zero.
  for (const TextField& f : kTextFields) {
    bool filler = false;
    for (uint16_t o : kFillerOffsets) filler = filler || o == f.offset;
    if (filler) {
      EXPECT_EQ(b[f.offset], f.capacity) << f.offset;
    } else {
      for (int i = b[f.offset]; i < f.capacity; ++i) EXPECT_EQ(b[f.offset + 1 + i], 0) << f.offset;
    }
  }
  // Random fill comes from the generator: the same seed gives the same bytes,
  // another seed others.
  SeedRandom(1);
  EXPECT_EQ(Encoded(DefaultSetupRecord()), b);
  SeedRandom(2);
  const std::vector<uint8_t> other = Encoded(DefaultSetupRecord());
  EXPECT_NE(std::vector<uint8_t>(other.begin(), other.begin() + 51),
            std::vector<uint8_t>(b.begin(), b.begin() + 51));
  EXPECT_EQ(std::vector<uint8_t>(other.begin() + 136, other.begin() + 177),
            std::vector<uint8_t>(b.begin() + 136, b.begin() + 177));
}

TEST(RandomByte, SpreadsOverAllValues) {
  SeedRandom(0);
  int seen[256] = {};
  for (int i = 0; i < 256 * 64; ++i) ++seen[RandomByte()];
  for (int v = 0; v < 256; ++v) EXPECT_GT(seen[v], 16) << v;
}

// --- files --------------------------------------------------------------------------------

// The programs run under the test machine take their inputs from here.
std::string gPath;
SetupRecord gRecord;
SetupRecord gAppend[3];
int gAppendCount;
DosOpenMode gMode;

void CreateProgram() {
  CreateSetupFile(T(gPath));
  DosExit(0);
}

void ReadProgram() {
  DosFile f;
  const uint16_t e = DosOpen(T(gPath), gMode, f);
  if (e != 0) RunError(e);
  ReadSetupFile(f, gRecord);
  for (int i = 0; i < gAppendCount; ++i) AppendSetupRecord(f, gAppend[i]);
  DosClose(f);
  DosExit(0);
}

class SetupFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testmachine::Reset();
    char tmpl[] = "/tmp/setupfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    gPath = dir_ + "/WENDLE.CFG";
    gRecord = SetupRecord{};
    gAppendCount = 0;
    gMode = DosOpenMode::ReadWrite;
  }
  void TearDown() override {
    chmod(gPath.c_str(), 0644);
    unlink(gPath.c_str());
    rmdir(dir_.c_str());
    testmachine::Reset();
  }
  static std::vector<uint8_t> FileBytes() {
    std::ifstream in(gPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static SetupRecord WithPaths(const std::string& im, const std::string& door) {
    SetupRecord r = DistinctRecord();
    r.IntermailPath = T(im);
    r.DoorInfoPath = T(door);
    return r;
  }
  std::string dir_;
};

TEST_F(SetupFileTest, CreatedFileIsOneRecordOfDefaults) {
  ASSERT_EQ(testmachine::Run(CreateProgram), 0);
  const std::vector<uint8_t> b = FileBytes();
  ASSERT_EQ(b.size(), 426u);
  EXPECT_EQ(b[136], 6);
  EXPECT_EQ(std::string(b.begin() + 137, b.begin() + 143), "C:\\IM\\");
  EXPECT_EQ(b[183], 19);
  EXPECT_EQ(std::string(b.begin() + 184, b.begin() + 203), "C:\\BBS\\DORINFO1.DEF");
  EXPECT_EQ(b[61], '+');
  // Created over an older, longer file: truncated to the one record.
  WriteFile(std::vector<uint8_t>(3 * 426, 0x55));
  ASSERT_EQ(testmachine::Run(CreateProgram), 0);
  EXPECT_EQ(FileBytes().size(), 426u);
}

TEST_F(SetupFileTest, CreateInAMissingDirectoryEndsWithTheDosError) {
  gPath = dir_ + "/NOSUCH/WENDLE.CFG";
  EXPECT_EQ(testmachine::Run(CreateProgram), 3);
  EXPECT_NE(testmachine::ErrorOutput().find("Runtime error 3"), std::string::npos);
  gPath = dir_ + "/WENDLE.CFG";
}

TEST_F(SetupFileTest, LastOfSeveralRecordsWins) {
  std::vector<uint8_t> file;
  for (const char* im : {"C:\\FIRST\\", "D:\\SECOND\\", "E:\\THIRD\\"}) {
    const std::vector<uint8_t> r = Encoded(WithPaths(im, std::string(im) + "DORINFO1.DEF"));
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteFile(file);
  gMode = DosOpenMode::Read;
  ASSERT_EQ(testmachine::Run(ReadProgram), 0);
  EXPECT_EQ(S(gRecord.IntermailPath), "E:\\THIRD\\");
  EXPECT_EQ(S(gRecord.DoorInfoPath), "E:\\THIRD\\DORINFO1.DEF");
  ExpectSameRecord(gRecord, WithPaths("E:\\THIRD\\", "E:\\THIRD\\DORINFO1.DEF"));
}

TEST_F(SetupFileTest, EmptyFileLeavesTheRecordAsItWas) {
  WriteFile({});
  gRecord = WithPaths("C:\\KEEP\\", "C:\\KEEP\\DORINFO1.DEF");
  ASSERT_EQ(testmachine::Run(ReadProgram), 0);
  ExpectSameRecord(gRecord, WithPaths("C:\\KEEP\\", "C:\\KEEP\\DORINFO1.DEF"));
}

TEST_F(SetupFileTest, IncompleteLastRecordIsError100) {
  std::vector<uint8_t> file = Encoded(WithPaths("C:\\IM\\", "C:\\D.DEF"));
  file.push_back(0);
  WriteFile(file);
  EXPECT_EQ(testmachine::Run(ReadProgram), 100);
  EXPECT_NE(testmachine::ErrorOutput().find("Runtime error 100"), std::string::npos);
}

TEST_F(SetupFileTest, ThreeSavesMakeFourRecordsAndTheNewestIsRead) {
  ASSERT_EQ(testmachine::Run(CreateProgram), 0);
  gAppend[0] = WithPaths("C:\\INTERMAIL\\HIS\\", "C:\\BBS\\NODE1\\DORINFO1.DEF");
  gAppend[1] = gAppend[0];
  gAppend[1].IntermailPath = T("D:\\IM\\");  // 17 characters to 6: the old tail stays
  gAppend[2] = gAppend[1];
  gAppend[2].DoorInfoPath = T("D:\\BBS\\DORINFO2.DEF");
  gAppendCount = 3;
  ASSERT_EQ(testmachine::Run(ReadProgram), 0);
  const std::vector<uint8_t> b = FileBytes();
  ASSERT_EQ(b.size(), 4u * 426u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 3 * 426, b.end()), Encoded(gAppend[2]));
  EXPECT_EQ(b[3 * 426 + 136], 6);
  EXPECT_EQ(std::string(b.begin() + 3 * 426 + 143, b.begin() + 3 * 426 + 147), "ERMA");

  gRecord = SetupRecord{};
  gAppendCount = 0;
  gMode = DosOpenMode::Read;
  ASSERT_EQ(testmachine::Run(ReadProgram), 0);
  EXPECT_EQ(S(gRecord.IntermailPath), "D:\\IM\\");
  EXPECT_EQ(S(gRecord.DoorInfoPath), "D:\\BBS\\DORINFO2.DEF");
}

TEST_F(SetupFileTest, FailingSaveOnAReadOnlyHandleLeavesWholeRecords) {
  ASSERT_EQ(testmachine::Run(CreateProgram), 0);
  const std::vector<uint8_t> before = FileBytes();
  gMode = DosOpenMode::Read;
  gAppend[0] = WithPaths("C:\\NEW\\", "C:\\NEW\\DORINFO1.DEF");
  gAppendCount = 1;
  EXPECT_NE(testmachine::Run(ReadProgram), 0);
  EXPECT_EQ(FileBytes(), before);
}

// Runs the program on a disk that is full once the file has `bytes` bytes,
// so that a write stops part way; returns the exit code.
int RunOnDiskFullAt(void (*program)(), rlim_t bytes) {
  struct rlimit old;
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return -100;
  struct rlimit full = old;
  full.rlim_cur = bytes;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &full) != 0) return -100;
  const int code = testmachine::Run(program);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  return code;
}

TEST_F(SetupFileTest, SaveThatFailsHalfWayIsCutBackToTheLastWholeRecord) {
  ASSERT_EQ(testmachine::Run(CreateProgram), 0);
  const std::vector<uint8_t> before = FileBytes();
  gAppend[0] = WithPaths("C:\\NEW\\", "C:\\NEW\\DORINFO1.DEF");
  gAppendCount = 1;
  const int code = RunOnDiskFullAt(ReadProgram, 426 + 100);
  EXPECT_GT(code, 0);
  EXPECT_EQ(FileBytes().size(), 426u);
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(SetupFileTest, CreationThatFailsHalfWayLeavesAnEmptyFile) {
  // An empty file reads as no record at all, where a part of one would stop
  // both programs with error 100 at every start.
  const int code = RunOnDiskFullAt(CreateProgram, 100);
  EXPECT_GT(code, 0);
  EXPECT_EQ(FileBytes().size(), 0u);
}

}  // namespace

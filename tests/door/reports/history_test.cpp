/*
 * Checks three layers of the history code: decoding of 102-byte call records and the 224-byte
 * last-call record, building of file names from IntermailPath, and reading of files by record
 * number. The codec tests lay out a record in memory and decode it from there, so they need no
 * file. The file tests write such records to disk, then go through Open, Seek, the reads and
 * Close, with the position in HistoryFile carried from one read to the next. Code that is expected
 * to end the program runs inside testmachine::Run, which hands back the exit code for the test to
 * compare.
 */
#include "door/reports/history.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/door/reports/reports_fixture.h"

namespace reports_test {
namespace {

// --- the codecs ------------------------------------------------------------------------------

TEST(DecodeHistoryRecord, TakesEveryFieldFromItsOffsetLittleEndian) {
  // The record sits between guard bytes, which must not leak into any field.
  Bytes b(2 + 102 + 2, 0xEE);
  // Bytes that no Put call sets keep 0xEE, so a field read from a wrong offset comes out visibly
  // wrong instead of as a plausible zero.
  Bytes r(102, 0xEE);
  Put16(r, 0, 0x07D0);   // Year 2000
  Put16(r, 2, 0x0002);   // Month
  Put16(r, 4, 0x0001);   // Day
  Put16(r, 6, 0x0009);   // Hour
  Put16(r, 8, 0x0005);   // Minute
  Put16(r, 10, 0x0007);  // Second
  Put16(r, 12, 0x0102);
  Put16(r, 14, 0x0304);
  // Values with the top bit set catch sign extension: a signed 16-bit Node would compare as -1,
  // not 65535.
  Put16(r, 16, 0xFFFF);
  Put16(r, 18, 0x8001);
  // A text is one length byte and its characters. Thirty characters fill offsets 20 to 50
  // completely, so the next text starts at 51 with no gap.
  PutText(r, 20, std::string(30, 'N'));
  PutText(r, 51, "info");
  Put16(r, 90, 0xFFFE);
  // The byte totals are signed 32-bit values, so this pattern must come back as INT32_MIN.
  Put32(r, 92, 0x80000000u);
  Put32(r, 96, 0x01020304u);
  Put16(r, 100, 0xABCD);
  std::copy(r.begin(), r.end(), b.begin() + 2);

  const HistoryRecord h = DecodeHistoryRecord(b.data() + 2);
  EXPECT_EQ(h.Year, 2000);
  EXPECT_EQ(h.Month, 2);
  EXPECT_EQ(h.Day, 1);
  EXPECT_EQ(h.Hour, 9);
  EXPECT_EQ(h.Minute, 5);
  EXPECT_EQ(h.Second, 7);
  EXPECT_EQ(h.Zone, 0x0102);
  EXPECT_EQ(h.Net, 0x0304);
  EXPECT_EQ(h.Node, 0xFFFF);
  EXPECT_EQ(h.Point, 0x8001);
  EXPECT_EQ(S(h.RemoteName), std::string(30, 'N'));
  EXPECT_EQ(S(h.RemoteInfo), "info");
  EXPECT_EQ(h.OnlineSeconds, 0xFFFE);
  EXPECT_EQ(h.BytesReceived, INT32_MIN);
  EXPECT_EQ(h.BytesSent, 0x01020304);
  EXPECT_EQ(h.Cost, 0xABCD);
}

// The short decode must agree with the full one on the two fields it takes. Month and Day get
// different high bytes, so swapping them fails as well.
TEST(DecodeHistoryDayMonth, TakesDayAndMonthFromTheirOffsetsLittleEndian) {
  Bytes r(102, 0xEE);
  Put16(r, 2, 0x0A0C);  // Month, high byte set to catch a byte-order slip
  Put16(r, 4, 0x0B1F);  // Day
  const HistoryDayMonth d = DecodeHistoryDayMonth(r.data());
  EXPECT_EQ(d.Month, 0x0A0C);
  EXPECT_EQ(d.Day, 0x0B1F);
  // The same fields as the full decode gives.
  const HistoryRecord h = DecodeHistoryRecord(r.data());
  EXPECT_EQ(d.Month, h.Month);
  EXPECT_EQ(d.Day, h.Day);
}

TEST(DecodeHistoryRecord, ClampsALengthByteLargerThanItsField) {
  Bytes r(102 + 1, 'x');
  // The last argument replaces the true length in the length byte. Without the clamp, 200
  // characters from offset 21 would run far beyond this 103-byte buffer.
  PutText(r, 20, std::string(30, 'a'), 200);  // RemoteName claims 200
  // One too many is the tightest case: the characters fill offsets 52 to 89, and a 39th would be
  // the 'x' at offset 90, which belongs to the next field.
  PutText(r, 51, std::string(38, 'b'), 39);   // RemoteInfo claims one too many
  r[102] = 'G';                               // a guard after the record
  const HistoryRecord h = DecodeHistoryRecord(r.data());
  EXPECT_EQ(S(h.RemoteName), std::string(30, 'a'));
  EXPECT_EQ(S(h.RemoteInfo), std::string(38, 'b'));
}

TEST(DecodeLastCallRecord, TakesBothEntriesAndBothDaysFromTheirOffsets) {
  Entry in{"Inbound Name", "in info", 1, 2, 3, 4, 826034829};
  Entry out{std::string(30, 'O'), std::string(40, 'i'), 65535, 65534, 65533, 0, -1};
  // The eight counters all differ, so two swapped fields cannot pass. 0xDEAD and 0xBEEF take up
  // space in the record but must turn up in no decoded field.
  Counters today{{1, 2, 3, 4, 5, 6, 7, 8}, {0xDEAD, 0xBEEF}, 0x7FFFFFFF, -5};
  Counters yesterday{{65535, 10, 20, 30, 40, 50, 60, 70}, {1, 1}, -1, 123456};
  // An entry takes 31 + 41 + 4 * 2 + 4 = 84 bytes and a day's counters 8 * 2 + 2 * 2 + 2 * 4 = 28,
  // which makes 2 * 84 + 2 * 28 = 224. The guard byte in front also puts the record at an odd
  // address, so the decode has to cope with unaligned fields.
  Bytes b(1 + 224 + 1, 0xEE);
  const Bytes rec = LastCallBytes(in, out, today, yesterday);
  std::copy(rec.begin(), rec.end(), b.begin() + 1);

  const LastCallRecord r = DecodeLastCallRecord(b.data() + 1);
  EXPECT_EQ(S(r.LastInbound.Name), "Inbound Name");
  EXPECT_EQ(S(r.LastInbound.Info), "in info");
  EXPECT_EQ(r.LastInbound.Zone, 1);
  EXPECT_EQ(r.LastInbound.Net, 2);
  EXPECT_EQ(r.LastInbound.Node, 3);
  EXPECT_EQ(r.LastInbound.Point, 4);
  EXPECT_EQ(r.LastInbound.Time, 826034829);
  EXPECT_EQ(S(r.LastOutbound.Name), std::string(30, 'O'));
  EXPECT_EQ(S(r.LastOutbound.Info), std::string(40, 'i'));
  EXPECT_EQ(r.LastOutbound.Zone, 65535);
  EXPECT_EQ(r.LastOutbound.Net, 65534);
  EXPECT_EQ(r.LastOutbound.Node, 65533);
  EXPECT_EQ(r.LastOutbound.Point, 0);

  const DayCounters& t = r.Today;
  EXPECT_EQ(t.InboundCalls, 1);
  EXPECT_EQ(t.OutboundCalls, 2);
  EXPECT_EQ(t.HumanCallers, 3);
  EXPECT_EQ(t.FilesReceived, 4);
  EXPECT_EQ(t.FilesSent, 5);
  EXPECT_EQ(t.CompletedSessions, 6);
  EXPECT_EQ(t.FailedSessions, 7);
  EXPECT_EQ(t.FileRequests, 8);
  EXPECT_EQ(t.BytesReceived, 0x7FFFFFFF);
  EXPECT_EQ(t.BytesSent, -5);
  // These values differ from those of Today, so reading the first block twice would fail.
  const DayCounters& y = r.Yesterday;
  EXPECT_EQ(y.InboundCalls, 65535);
  EXPECT_EQ(y.OutboundCalls, 10);
  EXPECT_EQ(y.FileRequests, 70);
  EXPECT_EQ(y.BytesReceived, -1);
  EXPECT_EQ(y.BytesSent, 123456);
}

TEST(DecodeLastCallRecord, ClampsTheLengthBytesOfNameAndInfo) {
  Bytes b = LastCallBytes({}, {}, {}, {});
  // 255 is the largest length a byte can claim. The 41 below is one more than its field holds and
  // would take in the byte at offset 72, just after the text.
  PutText(b, 0, std::string(30, 'n'), 255);
  PutText(b, 31, std::string(40, 'i'), 41);
  const LastCallRecord r = DecodeLastCallRecord(b.data());
  EXPECT_EQ(S(r.LastInbound.Name), std::string(30, 'n'));
  EXPECT_EQ(S(r.LastInbound.Info), std::string(40, 'i'));
}

// --- file names -----------------------------------------------------------------------------

TEST(HistoryFileNames, AppendABackslashAndTheNameToThePath) {
  IntermailPath = "C:\\IM";
  EXPECT_EQ(S(HistoryFileName(Inbound)), "C:\\IM\\INBOUND.HIS");
  EXPECT_EQ(S(HistoryFileName(Outbound)), "C:\\IM\\OUTBOUND.HIS");
  EXPECT_EQ(S(LastCallFileName()), "C:\\IM\\LASTCALL.IM");
  // The setup program's default ends with a backslash; the name is still
  // appended with its own.
  IntermailPath = "C:\\IM\\";
  EXPECT_EQ(S(LastCallFileName()), "C:\\IM\\\\LASTCALL.IM");
}

// --- HistoryFile ------------------------------------------------------------------------------

using HistoryFileTest = ReportsTest;

// Record i carries i in Node, so a test can tell from a record which place in the file it was read
// from. The number must fit 16 bits.
std::vector<Call> Numbered(int n) {
  std::vector<Call> calls;
  for (int i = 0; i < n; ++i) {
    Call c;
    c.Node = static_cast<uint16_t>(i);
    calls.push_back(c);
  }
  return calls;
}

TEST_F(HistoryFileTest, AFileWithARestReadsAsTheFileCutToItsLastWholeRecord) {
  // 427 bytes: four records and 19 bytes of a fifth.
  Bytes all;
  for (const Call& c : Numbered(5)) {
    const Bytes b = HistoryBytes(c);
    all.insert(all.end(), b.begin(), b.end());
  }
  // 427 = 4 * 102 + 19, so the count has to round down and the 19 bytes must not be taken for a
  // record.
  all.resize(427);
  WriteFile("INBOUND.HIS", all);

  HistoryFile h;
  Open(h, Inbound);
  EXPECT_EQ(Position(h), 0);
  EXPECT_EQ(RecordCount(h), 4);
  HistoryRecord block[kBlockRecords];
  // A short block is no error: the return value tells how many entries of the buffer are valid,
  // and the caller must not use those beyond it.
  ASSERT_EQ(ReadBlock(h, block), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i].Node, i);
  EXPECT_EQ(Position(h), 4);
  EXPECT_TRUE(AtEnd(h));
  // At the end a block read gives 0 and leaves the position alone, so it can be repeated without
  // harm.
  EXPECT_EQ(ReadBlock(h, block), 0);
  EXPECT_EQ(Position(h), 4);

  // Seek counts in records, not bytes, and may go back after the end was reached. ReadNext then
  // moves the same position on by one.
  Seek(h, 3);
  EXPECT_FALSE(AtEnd(h));
  HistoryRecord r;
  ReadNext(h, r);
  EXPECT_EQ(r.Node, 3);
  EXPECT_EQ(Position(h), 4);
  EXPECT_TRUE(AtEnd(h));
  Close(h);
}

TEST_F(HistoryFileTest, ReadBlockTakesAtMost64RecordsAndThenTheRest) {
  WriteCalls("OUTBOUND.HIS", Numbered(130));
  HistoryFile h;
  Open(h, Outbound);
  // Skipping record 0 leaves 129 of the 130 records, hence blocks of 64, 64 and 1.
  Seek(h, 1);
  HistoryRecord block[kBlockRecords];
  std::vector<int> sizes;
  std::vector<int> firsts;
  for (;;) {
    // The position has to be taken before the read, which moves it on by the number of records
    // read.
    const int32_t base = Position(h);
    const uint8_t n = ReadBlock(h, block);
    sizes.push_back(n);
    // The 0 is recorded before the loop ends because the expected sizes include it. The break also
    // keeps block[0] and block[n - 1] from being used when nothing was read.
    if (n == 0) break;
    firsts.push_back(block[0].Node);
    EXPECT_EQ(block[n - 1].Node, base + n - 1);
  }
  EXPECT_EQ(sizes, (std::vector<int>{64, 64, 1, 0}));
  EXPECT_EQ(firsts, (std::vector<int>{1, 65, 129}));
  Close(h);
}

TEST_F(HistoryFileTest, ReadBlockBytesReadsTheBlocksOfReadBlockAsTheFilesBytes) {
  WriteCalls("OUTBOUND.HIS", Numbered(130));
  HistoryFile h;
  Open(h, Outbound);
  Seek(h, 1);
  uint8_t block[kBlockBytes];
  std::vector<int> sizes;
  for (;;) {
    const int32_t base = Position(h);
    const uint8_t n = ReadBlockBytes(h, block);
    sizes.push_back(n);
    if (n == 0) break;
    EXPECT_EQ(Position(h), base + n);
    for (uint8_t i = 0; i < n; ++i) {
      Call c;
      c.Node = static_cast<uint16_t>(base + i);
      const Bytes want = HistoryBytes(c);
      // Records lie in the buffer undecoded and without gaps, so record i of the block starts at
      // byte i * 102.
      ASSERT_EQ(Bytes(block + i * 102, block + (i + 1) * 102), want) << "record " << base + i;
    }
  }
  EXPECT_EQ(sizes, (std::vector<int>{64, 64, 1, 0}));
  Close(h);
}

TEST_F(HistoryFileTest, ReadBlockBytesReadsRecordsAppendedWhileItGoesThroughTheFile) {
  WriteCalls("INBOUND.HIS", Numbered(130));
  HistoryFile h;
  Open(h, Inbound);
  Seek(h, 1);
  uint8_t block[kBlockBytes];
  ASSERT_EQ(ReadBlockBytes(h, block), 64);
  // Five more calls and half of a sixth come in after the first block.
  Bytes more;
  for (int i = 130; i < 136; ++i) {
    Call c;
    c.Node = static_cast<uint16_t>(i);
    const Bytes b = HistoryBytes(c);
    more.insert(more.end(), b.begin(), b.end());
  }
  // Half of a 102-byte record is 51 bytes, which leaves 135 whole records and a rest in the file.
  more.resize(more.size() - 51);
  AppendFile("INBOUND.HIS", more);
  ASSERT_EQ(ReadBlockBytes(h, block), 64);
  // A record count remembered from Open would stop at record 129 and give 1 here, so each read has
  // to go by the file's present length.
  ASSERT_EQ(ReadBlockBytes(h, block), 6);  // records 129 to 134, not the half one
  EXPECT_EQ(DecodeHistoryRecord(block + 5 * 102).Node, 134);
  EXPECT_EQ(ReadBlockBytes(h, block), 0);
  // The position stays at the start of the unfinished record, not behind its first 51 bytes.
  // Otherwise the next read would start in the middle of record 135.
  EXPECT_EQ(Position(h), 135);

  // Once the rest is written, the next read takes it.
  Call c;
  c.Node = 135;
  const Bytes b = HistoryBytes(c);
  AppendFile("INBOUND.HIS", Bytes(b.begin() + 51, b.end()));
  ASSERT_EQ(ReadBlockBytes(h, block), 1);
  EXPECT_EQ(DecodeHistoryRecord(block).Node, 135);
  Close(h);
}

TEST_F(HistoryFileTest, SeesRecordsAppendedWhileOpenButNotOneStillBeingWritten) {
  WriteCalls("INBOUND.HIS", Numbered(2));
  HistoryFile h;
  Open(h, Inbound);
  // Record number 2 is one past the last record, which is where the next call will be appended.
  Seek(h, 2);
  EXPECT_TRUE(AtEnd(h));

  Call c;
  c.Node = 77;
  Bytes b = HistoryBytes(c);
  AppendFile("INBOUND.HIS", Bytes(b.begin(), b.begin() + 50));  // half written
  EXPECT_TRUE(AtEnd(h));
  EXPECT_EQ(RecordCount(h), 2);
  HistoryRecord block[kBlockRecords];
  EXPECT_EQ(ReadBlock(h, block), 0);

  AppendFile("INBOUND.HIS", Bytes(b.begin() + 50, b.end()));  // and finished
  // AtEnd turns false again with no new Open or Seek, so its answer holds only for the moment of
  // the call.
  EXPECT_FALSE(AtEnd(h));
  EXPECT_EQ(RecordCount(h), 3);
  ASSERT_EQ(ReadBlock(h, block), 1);
  EXPECT_EQ(block[0].Node, 77);
  Close(h);
}

TEST_F(HistoryFileTest, AnEmptyFileHasNoRecords) {
  WriteFile("INBOUND.HIS", {});
  HistoryFile h;
  Open(h, Inbound);
  EXPECT_EQ(RecordCount(h), 0);
  EXPECT_TRUE(AtEnd(h));
  // Going to record 1 is allowed even when there is no record 0. The read that follows must give 0
  // and not a count made from 0 - 1.
  Seek(h, 1);
  HistoryRecord block[kBlockRecords];
  EXPECT_EQ(ReadBlock(h, block), 0);
  Close(h);
}

TEST_F(HistoryFileTest, AMissingFileEndsTheProgramWithItsDosError) {
  const int code = testmachine::Run([] {
    HistoryFile h;
    Open(h, Outbound);
  });
  // The exit code is the number of the run-time error, here DOS error 2, file not found.
  EXPECT_EQ(code, 2);
  EXPECT_NE(testmachine::ErrorOutput().find("Runtime error 2 at "), std::string::npos);
}

// The address in a run-time error report ("at SSSS:OOOO").
std::string ReportedAddress() {
  const std::string out = testmachine::ErrorOutput();
  // The search runs from the end, so the last report counts if the output holds several. With no
  // report the result is empty and fails the length check of the caller.
  const size_t at = out.rfind(" at ");
  return at == std::string::npos ? "" : out.substr(at + 4, 9);
}

TEST_F(HistoryFileTest, EachFailingOperationReportsItsOwnAddress) {
  // Not the one place where every error gives the port back: the report
  // names where the program failed.
  std::vector<std::string> seen;
  EXPECT_EQ(testmachine::Run([] {
              HistoryFile h;
              Open(h, Outbound);
            }),
            2);
  seen.push_back(ReportedAddress());
  Bytes b = LastCallBytes({}, {}, {}, {});
  b.resize(100);
  WriteFile("LASTCALL.IM", b);
  EXPECT_EQ(testmachine::Run([] { ReadLastCallRecord(); }), 100);
  seen.push_back(ReportedAddress());
  // Fifty bytes are less than one record. ReadBlock would give 0 for such a rest, but ReadNext has
  // no count to return and ends the program with error 100.
  WriteFile("INBOUND.HIS", Bytes(50, 0));
  EXPECT_EQ(testmachine::Run([] {
              HistoryFile h;
              Open(h, Inbound);
              HistoryRecord r;
              ReadNext(h, r);
            }),
            100);
  seen.push_back(ReportedAddress());
  for (const std::string& a : seen) EXPECT_EQ(a.size(), 9u) << a;
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[0], seen[2]);
  // Both of these fail with error 100, so the address alone tells them apart.
  EXPECT_NE(seen[1], seen[2]);
}

// --- LASTCALL.IM -----------------------------------------------------------------------------

using LastCallFileTest = ReportsTest;

TEST_F(LastCallFileTest, ReadsTheFirst224BytesOfALongerFile) {
  Entry in;
  in.Name = "First";
  Counters today;
  today.Words[0] = 42;
  Bytes b = LastCallBytes(in, {}, today, {});
  b.resize(300, 0xFF);  // InterMail's own data after the record
  WriteFile("LASTCALL.IM", b);
  // Static, so that the lambda can store into it without capturing anything.
  static LastCallRecord got;
  EXPECT_EQ(testmachine::Run([] { got = ReadLastCallRecord(); }), testmachine::kReturned);
  EXPECT_EQ(S(got.LastInbound.Name), "First");
  EXPECT_EQ(got.Today.InboundCalls, 42);
}

TEST_F(LastCallFileTest, AFileShorterThanTheRecordIsAReadPastTheEnd) {
  Bytes b = LastCallBytes({}, {}, {}, {});
  // One byte short is the smallest shortage, and even that must not yield a partly filled record.
  b.resize(223);
  WriteFile("LASTCALL.IM", b);
  EXPECT_EQ(testmachine::Run([] { ReadLastCallRecord(); }), 100);
  EXPECT_NE(testmachine::ErrorOutput().find("Runtime error 100 at "), std::string::npos);
}

TEST_F(LastCallFileTest, AMissingFileEndsTheProgramWithError2) {
  EXPECT_EQ(testmachine::Run([] { ReadLastCallRecord(); }), 2);
}

TEST_F(LastCallFileTest, AFileErrorWithACallerGivesThePortBackFirst) {
  // COM1 taken over for a caller; LASTCALL.IM has vanished since start-up.
  testmachine::ConnectLine(1);
  // Mask, vector and interrupt enable register are noted before OpenPort changes the machine, to
  // compare with what is left after the error.
  const uint8_t mask = testmachine::PicMask();
  const FarPointer vector = testmachine::Vector(0x0C);
  const uint8_t ier = testmachine::UartIer(0x3F8);
  ResetPortState();
  ASSERT_TRUE(OpenPort(1, 0));
  // Proves that OpenPort really took over the interrupt vector. Without this the comparison after
  // the error would pass even if nothing had been restored.
  ASSERT_NE(testmachine::Vector(0x0C), vector);
  EXPECT_EQ(testmachine::Run([] { ReadLastCallRecord(); }), 2);
  EXPECT_FALSE(TheDriver.PortInstalled);
  EXPECT_EQ(testmachine::Vector(0x0C), vector);
  EXPECT_EQ(testmachine::PicMask(), mask);
  EXPECT_EQ(testmachine::UartIer(0x3F8), ier);
}

}  // namespace
}  // namespace reports_test

#include "formats/binkd/binkd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// Written by Debian's binkd 1.1a on node 2:5020/1 after it polled 2:5020/2
// ("Beta Station", "Beta City") and sent it one file of 6 bytes, in UTC at
// 2026-12-22 07:41:13: its fdouthist record and its binlog record.
const char kOutHist[] =
    "02009c13020000006669646f6e657400000000000000000099292a6b99292a6b426574612053746174696f6e"
    "000000000000000000000000000000000000000042657461204369747900000000000000000000000000000000"
    "000000000000000000000000000000000000000600000000000000";
const char kBinLogOut[] = "02009c130200000099292a6b00000000000000000600000000010100";
// The answering node's binlog: that session (status 2), then a session with a
// wrong password (status 3), then a connection closed before the handshake
// (address 0:0/0.0, status 3).
const char kBinLogIn[] =
    "02009c130100000099292a6b0000000006000000000000000100020002009c1301000000a3292a6b0000000000"
    "00000000000000000003000000000000000000a4292a6b00000000000000000000000000000300";

TEST(DecodeFdHistRecord, ReadsARecordThatBinkdWrote) {
  const Bytes b = Hex(kOutHist);
  ASSERT_EQ(b.size(), kFdHistRecordSize);
  const FdHistRecord r = DecodeFdHistRecord(b.data());
  EXPECT_EQ(r.Zone, 2);
  EXPECT_EQ(r.Net, 5020);
  EXPECT_EQ(r.Node, 2);
  EXPECT_EQ(r.Point, 0);
  EXPECT_EQ(r.Domain, "fidonet");
  EXPECT_EQ(r.TimeStart, 1797925273u);
  EXPECT_EQ(r.TimeEnd, 1797925273u);
  EXPECT_EQ(r.StationName, "Beta Station");
  EXPECT_EQ(r.StationLoc, "Beta City");
  EXPECT_EQ(r.Received, 0u);
  EXPECT_EQ(r.Sent, 6u);
  EXPECT_EQ(r.Cost, 0u);
}

TEST(EncodeFdHistRecord, GivesBackTheBytesBinkdWrote) {
  const Bytes b = Hex(kOutHist);
  Bytes again(kFdHistRecordSize, 0xEE);
  EncodeFdHistRecord(DecodeFdHistRecord(b.data()), again.data());
  EXPECT_EQ(again, b);
}

TEST(EncodeFdHistRecord, CutsTextsToLeaveTheirNul) {
  FdHistRecord r;
  r.Domain = std::string(40, 'd');
  r.StationName = std::string(40, 'n');
  r.StationLoc = std::string(50, 'l');
  r.Cost = 0xDEADBEEF;
  Bytes b(kFdHistRecordSize, 0xEE);
  EncodeFdHistRecord(r, b.data());
  const FdHistRecord d = DecodeFdHistRecord(b.data());
  EXPECT_EQ(d.Domain, std::string(15, 'd'));
  EXPECT_EQ(d.StationName, std::string(31, 'n'));
  EXPECT_EQ(d.StationLoc, std::string(39, 'l'));
  EXPECT_EQ(d.Cost, 0xDEADBEEFu);
  EXPECT_EQ(b[fdhist_layout::kStationName + 31], 0);
}

TEST(DecodeFdHistRecord, AFieldWithoutItsNulEndsAtTheField) {
  Bytes b(kFdHistRecordSize, 'x');
  const FdHistRecord r = DecodeFdHistRecord(b.data());
  EXPECT_EQ(r.Domain, std::string(16, 'x'));
  EXPECT_EQ(r.StationName, std::string(32, 'x'));
  EXPECT_EQ(r.StationLoc, std::string(40, 'x'));
}

TEST(DecodeBinLogRecord, ReadsTheRecordsBinkdWrote) {
  const Bytes out = Hex(kBinLogOut);
  ASSERT_EQ(out.size(), kBinLogRecordSize);
  const BinLogRecord o = DecodeBinLogRecord(out.data());
  EXPECT_EQ(o.Net, 5020);
  EXPECT_EQ(o.Node, 2);
  EXPECT_EQ(o.STime, 1797925273u);
  EXPECT_EQ(o.LTime, 0u);
  EXPECT_EQ(o.BytesReceived, 0u);
  EXPECT_EQ(o.BytesSent, 6u);
  EXPECT_EQ(o.FilesReceived, 0);
  EXPECT_EQ(o.FilesSent, 1);
  EXPECT_EQ(o.Status, kBinLogOutbound);
  EXPECT_FALSE(SessionFailed(o));

  const Bytes in = Hex(kBinLogIn);
  ASSERT_EQ(in.size(), 3u * kBinLogRecordSize);
  const BinLogRecord good = DecodeBinLogRecord(in.data());
  const BinLogRecord badPassword = DecodeBinLogRecord(in.data() + 28);
  const BinLogRecord noHandshake = DecodeBinLogRecord(in.data() + 56);
  EXPECT_EQ(good.Node, 1);
  EXPECT_EQ(good.BytesReceived, 6u);
  EXPECT_EQ(good.FilesReceived, 1);
  EXPECT_EQ(good.Status, kBinLogInbound);
  EXPECT_FALSE(SessionFailed(good));
  EXPECT_EQ(badPassword.Node, 1);
  EXPECT_EQ(badPassword.STime, 1797925283u);
  EXPECT_TRUE(SessionFailed(badPassword));
  EXPECT_EQ(noHandshake.Zone, 0);
  EXPECT_EQ(noHandshake.Net, 0);
  EXPECT_EQ(noHandshake.Node, 0);
  EXPECT_TRUE(SessionFailed(noHandshake));

  Bytes again(in.size());
  for (size_t i = 0; i < 3; ++i)
    EncodeBinLogRecord(DecodeBinLogRecord(in.data() + 28 * i), again.data() + 28 * i);
  EXPECT_EQ(again, in);
}

}  // namespace

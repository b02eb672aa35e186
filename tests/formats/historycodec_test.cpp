#include "formats/historycodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/text_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <uint16_t N>
ShortString<N> Field(const std::string& s) {
  ShortString<N> t;
  t.Set(s.data(), s.size());
  return t;
}

HistoryRecord Sample() {
  HistoryRecord h{};
  h.Year = 2026;
  h.Month = 12;
  h.Day = 31;
  h.Hour = 23;
  h.Minute = 59;
  h.Second = 58;
  h.Zone = 2;
  h.Net = 5020;
  h.Node = 65535;
  h.Point = 7;
  h.RemoteName = Field<30>(std::string(30, 'N'));
  h.RemoteInfo = Field<38>("Alphaville, Test");
  h.OnlineSeconds = 65535;
  h.BytesReceived = INT32_MIN;
  h.BytesSent = 0x01020304;
  h.Cost = 0xABCD;
  return h;
}

void ExpectSame(const HistoryRecord& a, const HistoryRecord& b) {
  EXPECT_EQ(a.Year, b.Year);
  EXPECT_EQ(a.Month, b.Month);
  EXPECT_EQ(a.Day, b.Day);
  EXPECT_EQ(a.Hour, b.Hour);
  EXPECT_EQ(a.Minute, b.Minute);
  EXPECT_EQ(a.Second, b.Second);
  EXPECT_EQ(a.Zone, b.Zone);
  EXPECT_EQ(a.Net, b.Net);
  EXPECT_EQ(a.Node, b.Node);
  EXPECT_EQ(a.Point, b.Point);
  EXPECT_EQ(S(a.RemoteName), S(b.RemoteName));
  EXPECT_EQ(S(a.RemoteInfo), S(b.RemoteInfo));
  EXPECT_EQ(a.OnlineSeconds, b.OnlineSeconds);
  EXPECT_EQ(a.BytesReceived, b.BytesReceived);
  EXPECT_EQ(a.BytesSent, b.BytesSent);
  EXPECT_EQ(a.Cost, b.Cost);
}

TEST(EncodeHistoryRecord, RoundTripsEveryFieldAndWritesEachAtItsOffset) {
  Bytes b(102 + 2, 0xEE);
  EncodeHistoryRecord(Sample(), b.data() + 1);
  EXPECT_EQ(b[0], 0xEE) << "nothing before the record";
  EXPECT_EQ(b[103], 0xEE) << "nothing after it";
  ExpectSame(DecodeHistoryRecord(b.data() + 1), Sample());
  const uint8_t* r = b.data() + 1;
  EXPECT_EQ(r[0] | r[1] << 8, 2026);
  EXPECT_EQ(r[14] | r[15] << 8, 5020);
  EXPECT_EQ(r[20], 30);
  EXPECT_EQ(r[51], 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 52), 16), "Alphaville, Test");
  EXPECT_EQ(r[95], 0x80) << "BytesReceived's top byte";
  EXPECT_EQ(r[96], 0x04) << "BytesSent's low byte";
  EXPECT_EQ(r[100] | r[101] << 8, 0xABCD);
}

TEST(EncodeHistoryRecord, FillsWhatATextLeavesOfItsFieldWithZeros) {
  Bytes b(102, 0xEE);
  HistoryRecord h = Sample();
  h.RemoteName = Field<30>("Beta");
  h.RemoteInfo = Field<38>("");
  EncodeHistoryRecord(h, b.data());
  EXPECT_EQ(b[20], 4);
  for (int i = 25; i < 51; ++i) EXPECT_EQ(b[i], 0) << "offset " << i;
  EXPECT_EQ(b[51], 0);
  for (int i = 52; i < 90; ++i) EXPECT_EQ(b[i], 0) << "offset " << i;
}

TEST(EncodeLastCallRecord, RoundTripsAndKeepsTheTwoWordsItDoesNotHold) {
  Bytes b(224 + 1, 0x5A);
  LastCallRecord r{};
  r.LastInbound.Name = Field<30>(std::string(30, 'I'));
  r.LastInbound.Info = Field<40>(std::string(40, 'i'));
  r.LastInbound.Zone = 1;
  r.LastInbound.Net = 2;
  r.LastInbound.Node = 3;
  r.LastInbound.Point = 4;
  r.LastInbound.Time = 1797925273;
  r.LastOutbound.Name = Field<30>("Beta Station");
  r.LastOutbound.Zone = 2;
  r.LastOutbound.Net = 5020;
  r.LastOutbound.Node = 2;
  r.LastOutbound.Time = -1;
  r.Today = {1, 2, 3, 4, 5, 6, 7, 8, 2147483647, -2};
  r.Yesterday = {65535, 0, 1, 0, 1, 0, 1, 0, 100, 200};
  EncodeLastCallRecord(r, b.data());
  EXPECT_EQ(b[224], 0x5A) << "nothing after the record";
  for (int at : {168 + 16, 168 + 19, 196 + 16, 196 + 19})
    EXPECT_EQ(b[at], 0x5A) << "the words at offset 16 of a day's counters, byte " << at;
  const LastCallRecord d = DecodeLastCallRecord(b.data());
  EXPECT_EQ(S(d.LastInbound.Name), std::string(30, 'I'));
  EXPECT_EQ(S(d.LastInbound.Info), std::string(40, 'i'));
  EXPECT_EQ(d.LastInbound.Point, 4);
  EXPECT_EQ(d.LastInbound.Time, 1797925273);
  EXPECT_EQ(S(d.LastOutbound.Name), "Beta Station");
  EXPECT_EQ(S(d.LastOutbound.Info), "");
  EXPECT_EQ(d.LastOutbound.Net, 5020);
  EXPECT_EQ(d.LastOutbound.Time, -1);
  EXPECT_EQ(d.Today.InboundCalls, 1);
  EXPECT_EQ(d.Today.OutboundCalls, 2);
  EXPECT_EQ(d.Today.HumanCallers, 3);
  EXPECT_EQ(d.Today.FilesReceived, 4);
  EXPECT_EQ(d.Today.FilesSent, 5);
  EXPECT_EQ(d.Today.CompletedSessions, 6);
  EXPECT_EQ(d.Today.FailedSessions, 7);
  EXPECT_EQ(d.Today.FileRequests, 8);
  EXPECT_EQ(d.Today.BytesReceived, 2147483647);
  EXPECT_EQ(d.Today.BytesSent, -2);
  EXPECT_EQ(d.Yesterday.InboundCalls, 65535);
  EXPECT_EQ(d.Yesterday.BytesSent, 200);
  // Name of the last outbound call at offset 84, its zone at 84 + 72.
  EXPECT_EQ(b[84], 12);
  EXPECT_EQ(b[84 + 72], 2);
  EXPECT_EQ(b[168 + 20], 0xFF);
}

}  // namespace

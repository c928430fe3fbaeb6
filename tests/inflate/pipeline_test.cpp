// The entry data pipeline around the decoder: deflated entries of other tools' archives at
// their strongest settings, damaged streams caught by the CRC, and the progress, CRC and write
// of every full output buffer.
#include <gtest/gtest.h>
#include <zlib.h>

#include "extract/extract_fixture.h"
#include "harness.h"
#include "inflate/inflate.h"
#include "ui/ui.h"

using namespace zipfixture;

namespace {

std::string AsString(const inflatetest::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Large, varied files through Info-ZIP's and 7-Zip's strongest deflate: the streams of two
// different encoders, several megabytes each, byte-identical after a pass.
struct EncoderCase {
  const char* label;
  const char* command;
};
class StrongEncoders : public ExtractTest, public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(StrongEncoders, LargeVariedEntriesExtractByteIdentical) {
  std::string src = dir + "/src";
  PopulateFolder(src, {{"text.txt", AsString(inflatetest::TextData(3000000, 21))},
                       {"records.bin", AsString(inflatetest::BinaryData(2000000, 22))},
                       {"noise.bin", AsString(inflatetest::RandomData(300000, 23))},
                       {"runs.bin", AsString(inflatetest::RunData(1500000, 24))},
                       {"sparse.bin", AsString(inflatetest::SparseData(700000, 25))},
                       {"tiny.txt", "x"}});
  std::string zip = MakeArchive(src, GetParam().command);
  for (const EntryInfo& e : CentralEntries(zip))   // the noise and the one byte may stay stored
    if (e.name != "noise.bin" && e.name != "tiny.txt") ASSERT_EQ(e.method, 8) << e.name;
  totalSize = 7500001;
  ASSERT_EQ(RunPass(zip), 0) << LastBoxText();
  EXPECT_EQ(Boxes(), 0);
  for (const std::string& f : ListFiles(src)) EXPECT_TRUE(Read(f) == ReadHostFile(src + "/" + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Tools, StrongEncoders, ::testing::Values(
    EncoderCase{"zip_9", "zip -q -r -9 OUT ."},
    EncoderCase{"sevenzip_mx9", "7z a -tzip -mx=9 OUT . > /dev/null"}),
    [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.label); });

// A damaged deflated entry ends its decode (no hang, no endless output) and the CRC comparison
// reports it; the file keeps what was decoded before the damage.
struct DamageCase {
  const char* label;
  inflatetest::Bytes (*stream)(const inflatetest::Bytes& good);
};
class DamagedStreams : public ExtractTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStreams, EndWithTheBadCrcMessage) {
  inflatetest::Bytes data = inflatetest::TextData(200000, 31);
  RawEntry e{"damaged.txt", AsString(GetParam().stream(inflatetest::ZlibDeflate(data, 9)))};
  e.method = 8;
  e.crcGiven = true;
  e.crc = Crc32(AsString(data));
  EXPECT_EQ(RunPass(RawZip({e})), 2);
  std::string text = OnlyStopBox();
  EXPECT_EQ(text.rfind("ZIP damaged: file " + AnsiTarget("damaged.txt") + ": Bad CRC ", 0), 0u) << text;
  std::string written = Read("damaged.txt");
  EXPECT_LT(written.size(), data.size());
  EXPECT_EQ(written, AsString(data).substr(0, written.size()));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedStreams, ::testing::Values(
    DamageCase{"cut_in_half", [](const inflatetest::Bytes& s) {
      return inflatetest::Bytes(s.begin(), s.begin() + s.size() / 2);
    }},
    DamageCase{"last_byte_missing", [](const inflatetest::Bytes& s) {
      return inflatetest::Bytes(s.begin(), s.end() - 1);
    }},
    DamageCase{"first_block_of_type_3", [](const inflatetest::Bytes& s) {
      inflatetest::Bytes d = s;   // the first block header's type bits set to 3
      d[0] |= 0x06;
      return d;
    }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

// FlushOutput with a probe window as control 201 of the main dialog: the progress step of
// 65536 counted bytes, the percentage formed without overflow, no division by a zero total,
// and the CRC and write of the buffer.
namespace {
struct ProbeLog {
  std::vector<WPARAM> positions;
};
ProbeLog probeLog;
LRESULT ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == METER_SETPOS) probeLog.positions.push_back(wParam);
  return DefWindowProc(window, message, wParam, lParam);
}
}  // namespace

struct ProgressCase {
  const char* label;
  uint32_t bytesDone, bytesShown;
  WORD count;
  WORD meterVisible;
  uint32_t totalSize;
  bool stepped;       // bytesShown moved to bytesDone
  int position;       // METER_SETPOS parameter, -1 for none sent
};
class Progress : public ExtractTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(Progress, StepsEvery65536CountedBytes) {
  const ProgressCase& c = GetParam();
  WNDCLASS wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.lpszClassName = "InflateTestProbe";
  RegisterClass(&wc);   // once per screen: a reset screen forgets it, an old one refuses it again
  sfx.mainDialog = CreateWindow("InflateTestProbe", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
  ASSERT_NE(CreateWindow("InflateTestProbe", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 10, sfx.mainDialog, ID_METER, 0,
                         nullptr),
            0);
  probeLog.positions.clear();
  for (int i = 0; i < 4; i++) SfxHeader[SFX_HDR_TOTAL_SIZE + i] = (uint8_t)(c.totalSize >> (8 * i));

  std::string target = dir + "/flushed.bin";
  snprintf(sfx.ansiName, sizeof sfx.ansiName, "%s", DosPath(target).c_str());
  sfx.outputHandle = (int16_t)FileOpen(sfx.ansiName, OPEN_BINARY | OPEN_TRUNCATE | OPEN_CREATE | OPEN_READWRITE);
  ASSERT_NE(sfx.outputHandle, -1);
  std::string bytes = Pattern(c.count, 7);
  memcpy(sfx.OutputBuffer, bytes.data(), c.count);
  sfx.outputPtr = sfx.OutputBuffer + c.count;
  sfx.outputCount = c.count;
  sfx.bytesDone = c.bytesDone;
  sfx.bytesShown = c.bytesShown;
  sfx.meterVisible = c.meterVisible;
  sfx.runningCrc = 0xFFFFFFFF;
  sfx.activeCatch = &sfx.passCatch;
  if (Catch(sfx.passCatch) == 0) FlushOutput();
  else ADD_FAILURE() << "the flush abandoned the pass: " << LastBoxText();
  FileClose(sfx.outputHandle);
  sfx.outputHandle = 0;

  EXPECT_EQ(sfx.bytesDone, c.bytesDone + c.count);
  EXPECT_EQ(sfx.bytesShown, c.stepped ? c.bytesDone + c.count : c.bytesShown);
  if (c.position < 0)
    EXPECT_TRUE(probeLog.positions.empty());
  else
    EXPECT_EQ(probeLog.positions, std::vector<WPARAM>{(WPARAM)c.position});
  EXPECT_EQ(~sfx.runningCrc, Crc32(bytes));
  EXPECT_EQ(ReadHostFile(target), bytes);
  EXPECT_EQ(sfx.outputPtr, sfx.OutputBuffer);
  EXPECT_EQ(sfx.outputCount, 0);
  DestroyWindow(sfx.mainDialog);
  sfx.mainDialog = 0;
}

INSTANTIATE_TEST_SUITE_P(Steps, Progress, ::testing::Values(
    ProgressCase{"reaching_65536_exactly", 63488, 0, 2048, 1, 1000000, true, 6},
    ProgressCase{"one_byte_short", 63487, 0, 2048, 1, 1000000, false, -1},
    ProgressCase{"counted_from_the_last_step", 200000, 136000, 2048, 1, 300000, true, 67},
    ProgressCase{"meter_hidden_still_steps", 63488, 0, 2048, 0, 1000000, true, -1},
    ProgressCase{"zero_total_shows_nothing_done", 63488, 0, 2048, 1, 0, true, 0},
    // 3.9 GB of 4 GB: the product with 100 does not fit 32 bits.
    ProgressCase{"product_past_32_bits", 3900000000u, 3800000000u, 2048, 1, 4000000000u, true, 97},
    ProgressCase{"all_of_it", 3999997952u, 3800000000u, 2048, 1, 4000000000u, true, 100}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.label); });

// In memory mode a full buffer only restarts the count: the output runs on where it stands,
// nothing is counted, checked or written.
TEST_F(ExtractTest, MemoryModeFlushOnlyRestartsTheCount) {
  uint8_t area[3000];
  sfx.outputPtr = area + 2048;
  sfx.outputCount = 2048;
  sfx.outputHandle = 0;
  sfx.bytesDone = 5;
  sfx.runningCrc = 0x12345678;
  sfx.memoryMode = 1;
  FlushOutput();
  sfx.memoryMode = 0;
  EXPECT_EQ(sfx.outputCount, 0);
  EXPECT_EQ(sfx.outputPtr, area + 2048);
  EXPECT_EQ(sfx.bytesDone, 5u);
  EXPECT_EQ(sfx.runningCrc, 0x12345678u);
}

// A stored entry goes through the copy loop: sizes around the buffer, content and CRC intact.
TEST_F(ExtractTest, StoredEntriesAroundTheBufferSizeCopyExactly) {
  std::vector<RawEntry> entries;
  for (size_t size : {0u, 1u, 2047u, 2048u, 2049u, 4096u, 70001u})
    entries.push_back(RawEntry{"stored" + std::to_string(size) + ".bin", Pattern(size, (uint32_t)size)});
  ASSERT_EQ(RunPass(RawZip(entries)), 0) << LastBoxText();
  for (const RawEntry& e : entries) EXPECT_EQ(Read(e.name), e.data) << e.name;
}

// Streams written by zlib at every level, strategy and window size decode bit-identical to what
// was compressed, in memory mode and, for tens of megabytes, through the input buffer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "harness.h"
#include "platform/dos/dos.h"
#include "support/zipfixture.h"

using namespace inflatetest;

namespace {

struct Corpus {
  const char* label;
  Bytes (*make)(size_t, uint32_t);
};
const Corpus kCorpora[] = {{"text", TextData},     {"binary", BinaryData}, {"random", RandomData},
                           {"runs", RunData},      {"sparse", SparseData}};

struct StrategyCase {
  const char* label;
  int strategy;
};
const StrategyCase kStrategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"filtered", Z_FILTERED},
                                    {"huffman_only", Z_HUFFMAN_ONLY}, {"rle", Z_RLE}, {"fixed", Z_FIXED}};

struct MatchCase {
  StrategyCase strategy;
  int windowBits;
};

class ZlibStreams : public ::testing::TestWithParam<MatchCase> {};

}  // namespace

// Every level 0..9 over every kind of data, one data size that is not a multiple of anything
// and one exactly a window long; memLevel 1 (levels 1 and 9) makes many small blocks that refer
// into earlier ones.
TEST_P(ZlibStreams, DecodeBitIdentical) {
  const MatchCase& c = GetParam();
  for (const Corpus& corpus : kCorpora) {
    for (size_t size : {size_t(47111), size_t(32768)}) {
      Bytes data = corpus.make(size, (uint32_t)size + (uint32_t)c.windowBits);
      for (int level = 0; level <= 9; level++) {
        for (int memLevel : {8, 1}) {
          if (memLevel == 1 && (size == 32768 || (level != 1 && level != 9))) continue;
          Bytes stream = ZlibDeflate(data, level, c.windowBits, memLevel, c.strategy.strategy);
          Decoded d = DecodeInMemory(stream, data.size());
          ASSERT_EQ(d.result, 0) << corpus.label << " size " << size << " level " << level << " memLevel "
                                 << memLevel;
          ASSERT_TRUE(d.output == data) << corpus.label << " size " << size << " level " << level
                                        << " memLevel " << memLevel;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StrategiesAndWindows, ZlibStreams, ::testing::ValuesIn([] {
  std::vector<MatchCase> cases;
  for (const StrategyCase& s : kStrategies)
    for (int windowBits = 9; windowBits <= 15; windowBits++) cases.push_back({s, windowBits});
  return cases;
}()), [](const ::testing::TestParamInfo<MatchCase>& info) {
  return std::string(info.param.strategy.label) + "_window" + std::to_string(info.param.windowBits);
});

// One stream whose blocks change kind at irregular places: coded blocks followed by stored ones
// (zlib switched to level 0 and back, with data in the stored blocks) and by the empty stored
// blocks of sync flushes, so every block starts at a different bit offset after a coded block.
TEST(ZlibStreams, StoredBlocksAfterCodedOnesAtEveryOffset) {
  Bytes data = TextData(40000, 7);
  Bytes binary = BinaryData(15000, 8);
  data.insert(data.end(), binary.begin(), binary.end());
  z_stream z = {};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes stream(deflateBound(&z, data.size()) + 65536);
  z.next_out = stream.data();
  z.avail_out = (uInt)stream.size();
  size_t done = 0;
  for (int piece = 0; done < data.size(); piece++) {
    size_t n = 97 + (size_t)(piece * 7919) % 1500;
    if (n > data.size() - done) n = data.size() - done;
    if (piece % 5 == 3) ASSERT_EQ(deflateParams(&z, piece % 2 ? 0 : 6, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = data.data() + done;
    z.avail_in = (uInt)n;
    done += n;
    int flush = done == data.size() ? Z_FINISH : piece % 3 == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    ASSERT_EQ(z.avail_in, 0u);
  }
  stream.resize(z.total_out);
  deflateEnd(&z);
  ASSERT_LE(stream.size(), 65535u);   // one memory-mode decode
  Decoded d = DecodeInMemory(stream, data.size());
  ASSERT_EQ(d.result, 0);
  EXPECT_TRUE(d.output == data);
}

// Tens of megabytes of mixed data, read from a file through InputBuffer and RefillInput in
// 2048-byte chunks while the output goes to memory.
TEST(LargeStreams, TensOfMegabytesThroughTheInputBuffer) {
  DosReset();
  DosFsResetCache();
  Bytes data;
  for (int part = 0; part < 5; part++) {
    Bytes piece = kCorpora[part].make(4000000 + part * 1000, 100 + part);
    data.insert(data.end(), piece.begin(), piece.end());
  }
  std::string dir = zipfixture::MakeTempDir("inflate-large");
  std::vector<uint8_t> inputBuffer(IO_BLOCK_SIZE);
  const int level = 6;
  Bytes stream = ZlibDeflate(data, level);
  std::string path = dir + "/stream.bin";
  zipfixture::WriteHostFile(path, std::string(stream.begin(), stream.end()));
  int handle = FileOpen(zipfixture::DosPath(path).c_str(), OPEN_BINARY | OPEN_READ);
  ASSERT_NE(handle, -1);

  Bytes output(data.size() + 1);
  sfx.archiveHandle = (int16_t)handle;
  sfx.InputBuffer = inputBuffer.data();
  sfx.localHeader.compressedSize = (uint32_t)stream.size();
  sfx.encrypted = 0;
  sfx.SlidingWindow = TestWindow();
  sfx.inputLeft = 0;
  sfx.outputPtr = output.data();
  sfx.outputCount = 0;
  sfx.memoryLimit = output.data() + output.size();
  sfx.memoryMode = 1;
  int result = InflateStream();
  size_t written = (size_t)(sfx.outputPtr - output.data());
  sfx.memoryMode = 0;
  sfx.memoryLimit = 0;
  FileClose(handle);
  sfx.archiveHandle = 0;

  EXPECT_EQ(result, 0) << "level " << level;
  ASSERT_EQ(written, data.size()) << "level " << level;
  output.resize(written);
  EXPECT_TRUE(output == data) << "level " << level;
  EXPECT_EQ(sfx.localHeader.compressedSize, 0u) << "the whole stream was read";
  zipfixture::RemoveTree(dir);
}

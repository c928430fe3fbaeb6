// The pipeline's CRC-32 (eight tables, eight bytes a step) against zlib's on every length and
// alignment around the step, and on a long buffer fed in uneven pieces.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "startup/sfx_state.h"

namespace {

uint32_t Ours(const uint8_t* data, size_t size, size_t piece) {
  sfx.runningCrc = 0xFFFFFFFF;
  for (size_t at = 0; at < size; at += piece)
    Crc32Update(data + at, (WORD)(size - at < piece ? size - at : piece));
  return ~sfx.runningCrc;
}

TEST(SlicedCrc, MatchesZlibOnEveryLengthAlignmentAndPiece) {
  memset(&sfx, 0, sizeof sfx);
  BuildCrc32Table();
  ASSERT_NE(sfx.Crc32Table, nullptr);
  std::vector<uint8_t> data(70000);
  uint32_t x = 12345;
  for (uint8_t& b : data) b = (uint8_t)((x = x * 1103515245 + 12345) >> 16);
  for (size_t offset = 0; offset < 8; offset++)
    for (size_t size = 0; size < 40; size++)
      EXPECT_EQ(Ours(data.data() + offset, size, 65535), crc32(0, data.data() + offset, (uInt)size))
          << offset << " " << size;
  for (size_t piece : {1, 7, 2048, 65535})
    EXPECT_EQ(Ours(data.data() + 3, data.size() - 3, piece), crc32(0, data.data() + 3, (uInt)data.size() - 3))
        << piece;
  LocalFree(sfx.Crc32Table);
  sfx.Crc32Table = nullptr;
}

}  // namespace

// Fuzz target: arbitrary bytes through InflateStream into a memory-mode destination. The decode
// must stay inside its buffers and end; where zlib's raw inflate accepts the same bytes as a
// complete stream, our output must be the same bytes.
//
// Input layout: one control byte, then the stream. Control bit 7 set: the stream is handed to
// the decoder in refills of (bits 0..6) + 1 bytes, as the entry pipeline hands over its chunks;
// clear: all at once, as the program's own blocks are.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "inflate/feed/memory_feed.h"

// The destination and zlib's output: fixed arrays, so that a write past the end of the
// destination lands in the sanitizer's red zone.
static const size_t kCapacity = 256 * 1024;
static uint8_t area[kCapacity];
static uint8_t expected[kCapacity];
static uint8_t window[WINDOW_BLOCK_SIZE];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  uint8_t control = data[0];
  std::vector<uint8_t> stream(data + 1, data + size);   // exactly sized: overreads are caught

  WORD refill = (control & 0x80) ? (WORD)((control & 0x7F) + 1) : 0;
  size_t produced;
  int result = DecodeFromMemory(stream.data(), stream.size(), refill, 0, window, area, kCapacity, &produced);
  if (result < 0 || result > 2 || produced > kCapacity) abort();

  // zlib as the reference: where it decodes the whole stream, we must decode the same.
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = stream.data();
  z.avail_in = (uInt)stream.size();
  z.next_out = expected;
  z.avail_out = (uInt)kCapacity;
  int rc = inflate(&z, Z_FINISH);
  size_t zlibOutput = z.total_out;
  inflateEnd(&z);
  if (rc == Z_STREAM_END) {
    if (result != 0) {
      fprintf(stderr, "zlib decodes %zu bytes, ours gives result %d\n", zlibOutput, result);
      abort();
    }
    if (produced != zlibOutput || memcmp(area, expected, produced) != 0) {
      fprintf(stderr, "outputs differ: ours %zu bytes, zlib %zu bytes\n", produced, zlibOutput);
      abort();
    }
  }
  return 0;
}

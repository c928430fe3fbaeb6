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

#include "extract/extract.h"
#include "inflate/inflate.h"

// ---- The entry pipeline as a memory-mode decode sees it ----
static const uint8_t* pending;   // stream bytes not yet handed to the decoder
static size_t pendingLeft;
static size_t refillSize;

WORD RefillInput() {
  size_t n = pendingLeft < refillSize ? pendingLeft : refillSize;
  sfx.inputPtr = const_cast<uint8_t*>(pending);
  sfx.inputLeft = (WORD)n;
  pending += n;
  pendingLeft -= n;
  return (WORD)n;
}

int NextInputByte(WORD* variable) {
  if (sfx.inputLeft == 0 && RefillInput() == 0) return 0;
  *variable = *sfx.inputPtr++;
  sfx.inputLeft--;
  return 8;
}

void FlushOutput() {
  if (!sfx.memoryMode) abort();   // only memory-mode decodes run here
  sfx.outputCount = 0;
}

extern const char NotEnoughMemoryText[];
const char NotEnoughMemoryText[] = "not enough memory";
void FatalError(const char* text) {
  fprintf(stderr, "FatalError: %s\n", text);
  abort();
}

// ---- The target ----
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

  sfx.SlidingWindow = window;
  sfx.outputPtr = area;
  sfx.outputCount = 0;
  sfx.memoryLimit = area + kCapacity;
  if (control & 0x80) {
    pending = stream.data();
    pendingLeft = stream.size();
    refillSize = (control & 0x7F) + 1;
    sfx.inputPtr = nullptr;
    sfx.inputLeft = 0;
  } else {
    pending = nullptr;
    pendingLeft = 0;
    sfx.inputPtr = stream.data();
    sfx.inputLeft = (WORD)stream.size();
  }
  sfx.memoryMode = 1;
  int result = InflateStream();
  size_t produced = (size_t)(sfx.outputPtr - area);
  sfx.memoryMode = 0;
  sfx.inputPtr = nullptr;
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

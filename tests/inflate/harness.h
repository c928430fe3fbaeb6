// Helpers of the decoder tests: memory-mode decodes with a guarded destination, hex streams,
// zlib as the reference compressor and decompressor, and deterministic test data.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "inflate/inflate.h"

namespace inflatetest {

typedef std::vector<uint8_t> Bytes;

struct Decoded {
  int result;
  Bytes output;        // what the decode wrote into the destination area
  bool guardIntact;    // no byte after the area's end was touched
};

// The window the tests decode through (allocated once, kept across decodes like the real one).
uint8_t* TestWindow();
// Zero-fills the test window, as it is when the program starts.
void ClearTestWindow();

// Memory-mode decode of `stream` (at most 65535 bytes) into an area of `capacity` bytes,
// exactly as the program's own callers do it, with memoryLimit at the end of the area.
Decoded DecodeInMemory(const Bytes& stream, size_t capacity);

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes, size_t max = 64);

// zlib's raw deflate (windowBits 9..15) and raw inflate. ZlibInflate reports whether zlib
// accepted the whole stream.
Bytes ZlibDeflate(const Bytes& data, int level, int windowBits = 15, int memLevel = 8, int strategy = 0);
bool ZlibInflate(const Bytes& stream, Bytes* output);

// Deterministic data of several kinds.
Bytes TextData(size_t size, uint32_t seed);        // words, lines, punctuation
Bytes BinaryData(size_t size, uint32_t seed);      // structured records, small integers, repeats
Bytes RandomData(size_t size, uint32_t seed);      // incompressible
Bytes RunData(size_t size, uint32_t seed);         // long runs of few byte values
Bytes SparseData(size_t size, uint32_t seed);      // mostly zeros

}  // namespace inflatetest

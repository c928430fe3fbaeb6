// A small PNG writer: RGB, 8 bits per channel, zlib stream of stored (uncompressed) blocks.
#include "support/png.h"

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Bitwise CRC-32 with the reflected polynomial. The mask 0u - (crc & 1) is all ones only when the
// low bit is set. Passing a previous result as crc continues that sum.
uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

// The length counts only the data, while the CRC covers the type and the data, as PNG requires.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, (uint32_t)data.size());
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, Crc(body.data(), body.size()));
}

}  // namespace

// stride is counted in pixels, not bytes. Returns false on a non-positive size or on any file
// error.
bool WritePng(const char* path, const uint32_t* pixels, int width, int height, int stride) {
  if (width <= 0 || height <= 0) return false;
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; y++) {
    // Each row is one filter byte plus three bytes per pixel, so width 2 gives 7 bytes a row.
    raw.push_back(0);   // no filter
    for (int x = 0; x < width; x++) {
      uint32_t p = pixels[(size_t)y * stride + x];
      raw.push_back((uint8_t)(p >> 16));
      raw.push_back((uint8_t)(p >> 8));
      raw.push_back((uint8_t)p);
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // Stored blocks hold at most 65535 bytes. For example, 70000 raw bytes become blocks of 65535
  // and 4465, and only the second is marked final.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back((uint8_t)n);
    z.push_back((uint8_t)(n >> 8));
    // NLEN is the one's complement of LEN.
    z.push_back((uint8_t)~n);
    z.push_back((uint8_t)(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (last) break;
  }
  // Adler-32 of the raw bytes, appended big-endian after the last block.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  Put32(header, (uint32_t)width);
  Put32(header, (uint32_t)height);
  // Bit depth 8 and colour type 2 (truecolour), with compression, filter and interlace methods all
  // 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}

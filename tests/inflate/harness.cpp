// Helpers of the decoder tests (see harness.h).
#include "harness.h"

#include <gtest/gtest.h>
#include <ctype.h>
#include <string.h>
#include <zlib.h>

namespace inflatetest {

namespace {
// The window is allocated and zero-filled on the first call and then lives for the whole run, so
// history left by one decode is still in it for the next unless ClearTestWindow is called.
std::vector<uint8_t>& Window() {
  static std::vector<uint8_t> window(WINDOW_BLOCK_SIZE);
  return window;
}

// A small deterministic generator (xorshift), so every run sees the same data.
struct Rng {
  uint32_t s;
  // The seed is scrambled by a multiply and add, so seed 0 starts at state 12345 rather than zero,
  // which xorshift would never leave.
  explicit Rng(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};
}  // namespace

uint8_t* TestWindow() { return Window().data(); }

void ClearTestWindow() { std::fill(Window().begin(), Window().end(), 0); }

// The stream is copied because the decoder takes a writable pointer. The destination is followed
// by 64 guard bytes of 0xA5, so any write past memoryLimit shows up as a changed guard byte.
Decoded DecodeInMemory(const Bytes& stream, size_t capacity) {
  const size_t guard = 64;
  // inputLeft is a WORD, so a longer stream would be cut short when assigned.
  EXPECT_LE(stream.size(), 65535u);
  Bytes input(stream);
  Bytes area(capacity + guard, 0xA5);
  sfx.SlidingWindow = TestWindow();
  sfx.localHeader.compressedSize = 0;
  sfx.inputPtr = input.data();
  sfx.inputLeft = (WORD)input.size();
  sfx.outputPtr = area.data();
  sfx.memoryLimit = area.data() + capacity;
  sfx.memoryMode = 1;
  Decoded d;
  d.result = InflateStream();
  size_t written = (size_t)(sfx.outputPtr - area.data());
  // These fields are cleared again so that a later test does not start in memory mode with stale
  // pointers.
  sfx.memoryMode = 0;
  sfx.inputPtr = 0;
  sfx.memoryLimit = 0;
  d.guardIntact = true;
  for (size_t i = capacity; i < area.size(); i++)
    if (area[i] != 0xA5) d.guardIntact = false;
  // Only the first capacity bytes are kept, even if outputPtr ran past the area.
  d.output.assign(area.begin(), area.begin() + std::min(written, capacity));
  return d;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  int high = -1;
  for (char c : hex) {
    // Only digits and lowercase a to f count, so uppercase letters are skipped like blanks. A
    // trailing odd digit is dropped: "abc" gives the single byte 0xab.
    int v = isdigit((unsigned char)c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) continue;   // blanks between bytes
    if (high < 0) {
      high = v;
    } else {
      out.push_back((uint8_t)(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& bytes, size_t max) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < bytes.size() && i < max; i++) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  // For example, 70 bytes with the default max of 64 give 128 digits followed by "...".
  if (bytes.size() > max) s += "...";
  return s;
}

Bytes ZlibDeflate(const Bytes& data, int level, int windowBits, int memLevel, int strategy) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // A negative windowBits asks zlib for raw deflate, with no header or checksum.
  if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK) {
    ADD_FAILURE() << "deflateInit2 refused level " << level << " window " << windowBits;
    return {};
  }
  // The bound plus slack lets one Z_FINISH call write the whole stream.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int rc = deflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool ZlibInflate(const Bytes& stream, Bytes* output) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Raw inflate with the largest window, so it accepts any window size the compressor used.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  output->clear();
  uint8_t buffer[65536];
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = (uInt)stream.size();
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // Output produced before an error is kept, but the result is true only on Z_STREAM_END.
    output->insert(output->end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

Bytes TextData(size_t size, uint32_t seed) {
  static const char* words[] = {"the", "window", "of", "setup", "archive", "program", "and", "files",
                                "extract", "a", "to", "is", "folder", "when", "user", "data",
                                "Windows", "DOS", "copy", "byte", "stream", "table", "code", "length"};
  Rng r(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[r.Below(sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + strlen(w));
    // One word in 20 ends with a newline, one with a comma, one with a period, and the other 17
    // with a space.
    uint32_t p = r.Below(20);
    out.push_back(p == 0 ? '\n' : p == 1 ? ',' : p == 2 ? '.' : ' ');
    if (r.Below(50) == 0) {
      char number[16];
      snprintf(number, sizeof number, "%u ", r.Below(100000));
      out.insert(out.end(), number, number + strlen(number));
    }
  }
  // The last word may be cut off.
  out.resize(size);
  return out;
}

Bytes BinaryData(size_t size, uint32_t seed) {
  Rng r(seed);
  Bytes out;
  while (out.size() < size) {
    switch (r.Below(4)) {
      case 0:   // a record of small little-endian integers
        for (int i = 0; i < 8; i++) {
          uint32_t v = r.Below(1000);
          out.push_back((uint8_t)v);
          out.push_back((uint8_t)(v >> 8));
          out.push_back(0);
          out.push_back(0);
        }
        break;
      case 1:   // a repeat of something seen before, near or far
        if (out.size() > 300) {
          // The copy reads bytes as they are appended, so an overlapping source repeats like a
          // deflate match. For example, from = size - 1 gives a run of the last byte. Distances
          // reach 40000, beyond deflate's 32768-byte window.
          size_t len = 3 + r.Below(300), from = out.size() - 1 - r.Below((uint32_t)std::min<size_t>(out.size() - 1, 40000));
          for (size_t i = 0; i < len; i++) out.push_back(out[from + i]);
        }
        break;
      case 2:   // opcodes-like bytes
        for (int i = 0; i < 24; i++) out.push_back((uint8_t)(0x40 + r.Below(64)));
        break;
      default:   // noise
        for (int i = 0; i < 12; i++) out.push_back((uint8_t)r.Next());
    }
  }
  out.resize(size);
  return out;
}

Bytes RandomData(size_t size, uint32_t seed) {
  Rng r(seed);
  Bytes out(size);
  // Bits 7 to 14 of each xorshift output become the byte.
  for (auto& b : out) b = (uint8_t)(r.Next() >> 7);
  return out;
}

Bytes RunData(size_t size, uint32_t seed) {
  Rng r(seed);
  // The runs are 1 to 400 bytes of 'a', 'b', 0 or 0xff.
  Bytes out;
  while (out.size() < size) out.insert(out.end(), 1 + r.Below(400), (uint8_t)("ab\0\xff"[r.Below(4)]));
  out.resize(size);
  return out;
}

Bytes SparseData(size_t size, uint32_t seed) {
  Rng r(seed);
  Bytes out(size, 0);
  // A random byte, which may itself be zero, is placed at gaps of 1 to 200.
  for (size_t i = 0; i < size; i += 1 + r.Below(200)) out[i] = (uint8_t)r.Next();
  return out;
}

}  // namespace inflatetest

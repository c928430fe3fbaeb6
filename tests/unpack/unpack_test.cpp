// The front's LZMA decoder against streams the build's own compressor makes (tools/genimage.py,
// so the same properties), and on damaged and truncated streams: failure, never an overrun.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front/unpack.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes ReadFile(const std::string& path) {
  Bytes data;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) data.insert(data.end(), buffer, buffer + n);
    fclose(f);
  }
  return data;
}

// Compresses data with the compressor that packs the stub's image.
Bytes Pack(const Bytes& data) {
  char path[] = "/tmp/tvse-unpack-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
  close(fd);
  std::string command = "python3 -c 'import sys; sys.path.insert(0, \"" TVSE_SOURCE_DIR
                        "/tools\"); import genimage; sys.stdout.buffer.write(genimage.pack("
                        "open(sys.argv[1], \"rb\").read()))' " + std::string(path);
  Bytes packed;
  if (FILE* p = popen(command.c_str(), "r")) {
    uint8_t buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) packed.insert(packed.end(), buffer, buffer + n);
    EXPECT_EQ(pclose(p), 0);
  }
  unlink(path);
  EXPECT_FALSE(packed.empty());
  return packed;
}

// Decodes from an input and into an output of exactly their sizes (so the sanitizer sees any
// access past either); the output is resized to what was produced.
bool Decode(const Bytes& packed, size_t inputSize, Bytes& output) {
  Bytes input(packed.begin(), packed.begin() + inputSize);
  uint32_t produced = 0xDEADBEEF;
  // An empty vector has no storage: a fresh one-byte block stands in, of which nothing is read.
  uint8_t* in = (uint8_t*)malloc(inputSize ? inputSize : 1);
  if (inputSize) memcpy(in, input.data(), inputSize);
  uint8_t* out = (uint8_t*)malloc(output.size() ? output.size() : 1);
  bool ok = Unpack(in, (uint32_t)inputSize, out, (uint32_t)output.size(), &produced);
  if (ok) {
    EXPECT_LE(produced, output.size());
    output.assign(out, out + produced);
  }
  free(in);
  free(out);
  return ok;
}

struct Kind {
  const char* name;
  Bytes data;
  Bytes packed;
};

// Each data kind with its stream, packed once for all the tests.
const std::vector<Kind>& Kinds() {
  static std::vector<Kind> kinds;
  if (!kinds.empty()) return kinds;
  Bytes random(70000);
  uint32_t x = 2024;
  for (uint8_t& b : random) b = (uint8_t)((x = x * 1103515245 + 12345) >> 16);
  // Pieces of one block repeated at many distances, some bytes between: every kind of packet,
  // short repeats and the older distances included.
  Bytes mixed;
  for (size_t i = 0; i < 3000; i++) {
    size_t at = i * 7919 % 5000, length = 1 + i * 31 % 40;
    mixed.insert(mixed.end(), random.begin() + at, random.begin() + at + length);
    if (i % 3 == 0) mixed.push_back((uint8_t)('a' + i % 26));
  }
  kinds = {{"text", ReadFile(TVSE_SOURCE_DIR "/README.md"), {}},
           {"binary", ReadFile("/usr/bin/ls"), {}},
           {"zeros", Bytes(100000, 0), {}},
           {"random", random, {}},
           {"mixed", mixed, {}},
           {"empty", Bytes(), {}},
           {"one byte", Bytes(1, 0x5A), {}}};
  for (Kind& kind : kinds) kind.packed = Pack(kind.data);
  return kinds;
}

TEST(Unpack, GivesBackWhatTheBuildsCompressorPacked) {
  for (const Kind& kind : Kinds()) {
    EXPECT_EQ(kind.data.empty(), std::string(kind.name) == "empty") << "no data: " << kind.name;
    const Bytes& packed = kind.packed;
    Bytes output(kind.data.size());
    ASSERT_TRUE(Decode(packed, packed.size(), output)) << kind.name;
    EXPECT_TRUE(output == kind.data) << kind.name;
    // One byte less room than the data needs is refused.
    if (!kind.data.empty()) {
      Bytes small(kind.data.size() - 1);
      EXPECT_FALSE(Decode(packed, packed.size(), small)) << kind.name;
    }
  }
}

TEST(Unpack, RefusesEveryTruncatedStream) {
  for (const Kind& kind : Kinds()) {
    const Bytes& packed = kind.packed;
    size_t step = packed.size() > 2000 ? packed.size() / 997 : 1;
    for (size_t size = 0; size < packed.size(); size += size + 64 < packed.size() ? step : 1) {
      Bytes output(kind.data.size());
      EXPECT_FALSE(Decode(packed, size, output)) << kind.name << " cut to " << size;
    }
  }
}

// A changed byte either fails or shows in the output (the front's CRC then refuses it); it never
// takes the decoder outside its buffers. The exception: the range coder's last five bytes, the
// flush of its low end, carry slack bits whose change can leave the decoded data as it was.
TEST(Unpack, DamagedStreamsFailOrDifferWithoutOverrun) {
  const size_t kFlushBytes = 5;
  for (const Kind& kind : Kinds()) {
    const Bytes& packed = kind.packed;
    size_t step = packed.size() > 2000 ? packed.size() / 499 : 1, refused = 0, tried = 0;
    for (size_t at = 0; at < packed.size(); at += step) {
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes damaged = packed;
        damaged[at] ^= flip;
        Bytes output(kind.data.size());
        bool ok = Decode(damaged, damaged.size(), output);
        tried++;
        if (!ok) refused++;
        else if (at + kFlushBytes < packed.size())
          EXPECT_FALSE(output == kind.data) << kind.name << " at " << at << " ^" << (int)flip;
      }
    }
    // Nearly all damage is noticed by the decoder itself: the end marker and the coder's final
    // state check the whole stream.
    EXPECT_GE(refused * 10, tried * 9) << kind.name << ": " << refused << " of " << tried;
  }
}

}  // namespace

// Hand-made streams: every block kind, the limits of the dynamic header, invalid and missing
// codes, window wrap and distance limits, the window kept across streams, truncated input and
// the memory-mode destination bound.
#include <gtest/gtest.h>

#include "harness.h"

using namespace inflatetest;

namespace {

struct StreamCase {
  const char* label;
  const char* hex;
  int result;
  std::string output;   // the whole output of a successful decode
};

class HandMadeStream : public ::testing::TestWithParam<StreamCase> {};

// Writes DEFLATE fields: values least significant bit first, Huffman codes most significant
// bit first.
struct BitWriter {
  Bytes bytes;
  int used = 8;
  void Bit(int b) {
    if (used == 8) {
      bytes.push_back(0);
      used = 0;
    }
    bytes.back() |= (uint8_t)(b << used++);
  }
  void Value(uint32_t v, int n) {
    for (int i = 0; i < n; i++) Bit((v >> i) & 1);
  }
  void Code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; i--) Bit((c >> i) & 1);
  }
  void FixedLiteral(int sym) {
    if (sym < 144) Code(0x30 + sym, 8);
    else if (sym < 256) Code(0x190 + sym - 144, 9);
    else if (sym < 280) Code(sym - 256, 7);
    else Code(0xC0 + sym - 280, 8);
  }
  // The three header bits of a block with the fixed codes.
  void FixedHeader(bool last) {
    Value(last, 1);
    Value(1, 2);
  }
  // A match in a fixed-code block, given by its codes: the length symbol and its extra bits,
  // then the 5-bit distance code and its extra bits.
  void FixedMatch(int lengthSymbol, uint32_t lengthExtra, int lengthExtraBits, int distanceCode,
                  uint32_t distanceExtra, int distanceExtraBits) {
    FixedLiteral(lengthSymbol);
    Value(lengthExtra, lengthExtraBits);
    Code(distanceCode, 5);
    Value(distanceExtra, distanceExtraBits);
  }
  void Stored(const Bytes& data, bool last) {
    Value(last, 1);
    Value(0, 2);
    used = 8;
    Value((uint32_t)data.size(), 16);
    Value((uint32_t)~data.size() & 0xFFFF, 16);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
};

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 7 + (i >> 8) * 13);
  return b;
}

}  // namespace

TEST_P(HandMadeStream, DecodesToItsResult) {
  const StreamCase& c = GetParam();
  Decoded d = DecodeInMemory(FromHex(c.hex), 4096);
  EXPECT_TRUE(d.guardIntact);
  ASSERT_EQ(d.result, c.result);
  if (c.result == 0)
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.output);
  else
    EXPECT_TRUE(d.output.empty()) << "a failed decode passed bytes on";
}

// Each stream was written by hand, bit by bit; the comment above each says what its blocks
// hold and why it must succeed or fail. Lengths and distances are given as decoded.
// Most dynamic blocks share one code-length code: all 19 code-length code lengths present, 4 bits
// for lengths 0..12 and 5 bits for 13..18 (complete); "the usual code-length code" below.
INSTANTIATE_TEST_SUITE_P(Blocks, HandMadeStream, ::testing::Values(
    // Stored, last: length 0 with its complement ffff; nothing to copy.
    StreamCase{"empty_stored_block", "010000ffff", 0, ""},
    // Stored, last: length 5 with complement 0000 instead of fffa: refused before any byte.
    StreamCase{"stored_length_and_complement_disagree", "0105000000", 1, ""},
    // A last block of type 3, which does not exist: result 2.
    StreamCase{"block_type_3", "07", 2, ""},
    // Fixed, last: literal 'z', length symbol 285 (258) at distance code 0 (1), end of block.
    StreamCase{"fixed_literal_and_longest_match", "ab1a0500", 0, std::string(259, 'z')},
    // Fixed blocks: 'a', then length symbol 286 or 287, or a match with distance code 30 or 31.
    // The fixed codes give these four symbols codes, but they stand for nothing: result 1.
    // Fixed, last: 'a', then the 8-bit code of length symbol 286.
    StreamCase{"fixed_length_symbol_286", "4b1c0300", 1, ""},
    // Fixed, last: 'a', then the 8-bit code of length symbol 287.
    StreamCase{"fixed_length_symbol_287", "4b1c0700", 1, ""},
    // Fixed, last: 'a', length symbol 257 (3), then the 5-bit distance code 30.
    StreamCase{"fixed_distance_code_30", "4b043e00", 1, ""},
    // Fixed, last: 'a', length symbol 257 (3), then the 5-bit distance code 31.
    StreamCase{"fixed_distance_code_31", "4b047e00", 1, ""},
    // Dynamic, last, the usual code-length code: 286 literal/length lengths ('a', 256, 257 and
    // 285 of 2 bits) and 30 distance lengths (codes 0 and 29 of 1 bit), the most a header may
    // give; 'a', length 3 at distance 1, end.
    StreamCase{"dynamic_286_and_30_codes", "edfddb922449922ccb7e2bfdff4f107d08e18f2011", 0, "aaaa"},
    // Dynamic, last: the header asks for 287 literal/length lengths, one more than allowed;
    // refused before any length is read.
    StreamCase{"dynamic_287_literal_length_codes", "f5000000", 1, ""},
    // Dynamic, last: the header asks for 31 distance lengths, one more than allowed.
    StreamCase{"dynamic_31_distance_codes", "051e0000", 1, ""},
    // Dynamic, last, the usual code-length code, 257 + 3 lengths: 'a' and 256 of 1 bit; the
    // closing repeat 17 (three zeros) gives the three distance lengths and ends exactly at the
    // end. 'a', 'a', end.
    StreamCase{"repeat_ends_exactly_at_the_end", "05e2db922449922ccb7e2bfeff4fe00301", 0, "aa"},
    // The same header, but the closing repeat 17 gives four zeros: one length more than the
    // header asked for.
    StreamCase{"repeat_runs_one_past_the_end", "05e2db922449922ccb7e2bfeff4fe00b01", 1, ""},
    // Symbol 16 as the very first length repeats length 0. Dynamic, last, the usual code-length
    // code, 257 + 1 lengths: first 16 (three times the previous length, none yet), then 'a' and
    // 256 of 1 bit among zeros. 'a', end.
    StreamCase{"repeat_of_previous_first_repeats_zero", "05e0db922449922ccb5efe14ffff271004", 0, "a"},
    // Dynamic, last, the usual code-length code: only 'a' and 256, of 2 bits each, so half the
    // literal/length codes are missing; an incomplete literal/length code is refused.
    StreamCase{"incomplete_literal_length_code", "05e0db922449922ccb7e2bfdff4f1020", 1, ""},
    // Dynamic, last, the usual code-length code: 'a', 'b' and 256 all of 1 bit: three codes
    // where two fit (result 2).
    StreamCase{"over_subscribed_literal_length_code", "05e0db922449922ccb7e2be2ff7f0402", 2, ""},
    // Dynamic, last: a code-length code of only lengths 0 and 1, of 2 bits each (half the codes
    // missing): refused before any length is read.
    StreamCase{"incomplete_code_length_code", "05e0010800000000200000000000", 1, ""},
    // Dynamic, last: a code-length code giving lengths 0, 1 and 2 1 bit each: over-subscribed.
    StreamCase{"over_subscribed_code_length_code", "05e0010400000040100000000000", 2, ""},
    // A single distance code of length 1 is accepted, though half its codes are missing.
    // Dynamic, last, the usual code-length code, 258 + 1 lengths: 'a' and 257 of 2 bits, 256 of
    // 1 bit; distance code 0 alone, of 1 bit. 'a', length 3 at distance 1, end.
    StreamCase{"lone_distance_code_of_length_1", "0de0db922449922ccb7e2bfdff4f206103", 0, "aaaa"},
    // No distance code at all: literals decode, a length symbol has nothing to look up.
    // Dynamic, last: the literal/length code above; the one distance length is 0. 'a', end.
    StreamCase{"literals_without_distance_codes", "0de0db922449922ccb7e2bfdff4f204100", 0, "a"},
    // The same header; 'a', then length symbol 257, whose distance has no code to read.
    StreamCase{"length_without_distance_codes", "0de0db922449922ccb7e2bfdff4f204103", 1, ""},
    // No code-length code, or no literal/length code: no table to decode with.
    // Dynamic, last: 4 code-length code lengths (for 16, 17, 18 and 0), all 0.
    StreamCase{"no_code_length_code", "050000000000", 1, ""},
    // Dynamic, last, the usual code-length code: all 257 + 1 lengths 0 (18 of 138 zeros, 18 of
    // 120), so not even end of block has a code.
    StreamCase{"no_literal_length_code", "05e0db922449922ccbfeff6f03", 1, ""},
    // A stored block after a dynamic one starts at the next byte boundary. Dynamic, not last,
    // the usual code-length code, 258 + 1 lengths: 'a' and 'b' of 2 bits, 256 of 1 bit; 'a',
    // 'b', end. Then stored, last: "xyz".
    StreamCase{"stored_after_dynamic", "0ce0db922449922ccb7e2bd1ff7f0402b4000300fcff78797a", 0, "abxyz"},
    // The same where a 9-bit lookup before a 1-bit end code leaves a whole byte in the bit
    // buffer: that byte is the first of the stored header.
    // Dynamic, not last, the usual code-length code, 257 + 1 lengths: 'a' to 'i' of 2, 3, ...,
    // 8, 9, 9 bits, 256 of 1 bit; 'a', end. Then stored, last: "xyz".
    StreamCase{"stored_after_dynamic_with_a_buffered_byte",
               "04e0db922449922ccb7e2bb1a87964feff0f20240300fcff78797a", 0, "axyz"},
    // Stored "abc", a fixed block copying 6 from distance 3, a dynamic block copying 3 from 9.
    // The dynamic block (last, the usual code-length code, 258 + 7 lengths) has 256 and 257 of
    // 1 bit and distance code 6 alone, of 1 bit: its one match reaches into the stored block.
    StreamCase{"references_into_earlier_blocks", "000300fcff61626382204083f9b624499224cbb2ffffd7886f1800", 0,
               "abcabcabcabc"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.label); });

// The hand-made streams that zlib also accepts decode the same there: the table's expectations
// are not ours alone.
TEST(HandMadeStreams, AgreeWithZlibWhereItAcceptsThem) {
  for (const char* hex : {"ab1a0500",                                     // fixed_literal_and_longest_match
                          "edfddb922449922ccb7e2bfdff4f107d08e18f2011",   // dynamic_286_and_30_codes
                          "05e2db922449922ccb7e2bfeff4fe00301",           // repeat_ends_exactly_at_the_end
                          "0de0db922449922ccb7e2bfdff4f206103",           // lone_distance_code_of_length_1
                          "0ce0db922449922ccb7e2bd1ff7f0402b4000300fcff78797a",   // stored_after_dynamic
                          // stored_after_dynamic_with_a_buffered_byte
                          "04e0db922449922ccb7e2bb1a87964feff0f20240300fcff78797a",
                          // references_into_earlier_blocks
                          "000300fcff61626382204083f9b624499224cbb2ffffd7886f1800"}) {
    Bytes expected;
    ASSERT_TRUE(ZlibInflate(FromHex(hex), &expected)) << hex;
    Decoded d = DecodeInMemory(FromHex(hex), 4096);
    EXPECT_EQ(d.result, 0) << hex;
    EXPECT_EQ(d.output, expected) << hex;
  }
}

// 32768 bytes exactly: the window is handed on once when it wraps and the final flush passes
// nothing more; one byte either side as well.
TEST(Window, OutputAroundOneWholeWindow) {
  for (size_t size : {32767u, 32768u, 32769u, 65500u}) {
    Bytes data = Pattern(size);
    BitWriter w;
    size_t done = 0;
    while (done < size) {   // stored blocks of at most 65535 bytes
      size_t n = std::min<size_t>(40000, size - done);
      w.Stored(Bytes(data.begin() + done, data.begin() + done + n), done + n == size);
      done += n;
    }
    Decoded d = DecodeInMemory(w.bytes, size);
    EXPECT_EQ(d.result, 0) << size;
    EXPECT_EQ(d.output, data) << size;
    EXPECT_TRUE(d.guardIntact);
  }
}

// A distance of 32768 reads the window position about to be written, which still holds the
// byte of 32768 positions back. zlib agrees.
TEST(Window, DistanceOf32768CopiesTheByteAWindowBack) {
  Bytes first = Pattern(32768);
  BitWriter w;
  w.Stored(first, false);
  w.FixedHeader(true);
  w.FixedMatch(285, 0, 0, 29, 8191, 13);   // length 258; distance 24577 + 13 extra bits of 8191 = 32768
  w.FixedLiteral(256);
  Bytes expected = first;
  expected.insert(expected.end(), first.begin(), first.begin() + 258);
  Bytes viaZlib;
  ASSERT_TRUE(ZlibInflate(w.bytes, &viaZlib));
  ASSERT_EQ(viaZlib, expected);
  Decoded d = DecodeInMemory(w.bytes, expected.size());
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.output, expected);
}

// Distances just short of a window reach forward in the window, to within a few bytes of the
// position being written: the copy must read each byte before the copy itself overwrites it.
TEST(Window, DistancesJustShortOfAWindowCopyWhatWasThere) {
  Bytes first = Pattern(32768);
  for (int shortOf = 1; shortOf <= 12; shortOf++) {
    for (int length : {3, 5, 8, 13, 258}) {
      BitWriter w;
      w.Stored(first, false);
      w.FixedHeader(true);
      w.FixedLiteral('Q');
      // Symbol, code and extra bits from the length and distance tables.
      int sym = 257;
      while (sym < 285 && LengthBase[sym - 257 + 1] <= length) sym++;
      int distance = 32768 - shortOf, code = 0;
      while (code < 29 && DistanceBase[code + 1] <= distance) code++;
      w.FixedMatch(sym, length - LengthBase[sym - 257], LengthExtra[sym - 257], code, distance - DistanceBase[code],
                   DistanceExtra[code]);
      w.FixedLiteral(256);
      Bytes expected;
      ASSERT_TRUE(ZlibInflate(w.bytes, &expected)) << shortOf << " " << length;
      Decoded d = DecodeInMemory(w.bytes, expected.size());
      EXPECT_EQ(d.result, 0);
      ASSERT_TRUE(d.output == expected) << "distance 32768 - " << shortOf << ", length " << length;
    }
  }
}

// The window keeps its contents across streams: a distance reaching before the start of a
// stream copies what an earlier decode left there, or zeros in a window never used.
TEST(Window, KeepsItsContentsAcrossStreams) {
  BitWriter reference;   // match of 10 at distance 100, the stream's first output
  reference.FixedHeader(true);
  reference.FixedMatch(264, 0, 0, 13, 3, 5);   // length 10; distance 97 + 5 extra bits of 3 = 100
  reference.FixedLiteral(256);

  ClearTestWindow();
  Decoded fresh = DecodeInMemory(reference.bytes, 10);
  EXPECT_EQ(fresh.result, 0);
  EXPECT_EQ(fresh.output, Bytes(10, 0));

  Bytes earlier = Pattern(32768 + 500);
  BitWriter w;
  w.Stored(earlier, true);
  ASSERT_EQ(DecodeInMemory(w.bytes, earlier.size()).result, 0);
  // The earlier stream ended 500 bytes into its second window: position 400 onwards is what
  // the new stream's distance 100 reaches (32768 - 100).
  Decoded after = DecodeInMemory(reference.bytes, 10);
  EXPECT_EQ(after.result, 0);
  EXPECT_EQ(after.output, Bytes(earlier.begin() + 32668, earlier.begin() + 32678));
}

// Every proper prefix of a valid stream runs out of input: result 1, in bounded time, with
// no more output than the whole stream has and nothing past the destination.
TEST(TruncatedInput, EveryPrefixOfAValidStreamEndsWithResult1) {
  struct Source {
    const char* label;
    Bytes stream;
    size_t size;
  };
  Bytes text = TextData(70000, 5);
  std::vector<Source> sources = {
      {"fixed", FromHex("ab1a0500"), 259},
      {"stored", ZlibDeflate(Pattern(300), 0), 300},
      {"dynamic_text", ZlibDeflate(TextData(3000, 1), 9), 3000},
      {"many_blocks_beyond_a_window", ZlibDeflate(text, 6, 15, 1), text.size()},
  };
  for (const Source& s : sources) {
    for (size_t cut = 0; cut < s.stream.size(); cut++) {
      Bytes prefix(s.stream.begin(), s.stream.begin() + cut);
      Decoded d = DecodeInMemory(prefix, s.size + 1000);
      ASSERT_EQ(d.result, 1) << s.label << " cut at " << cut << " of " << s.stream.size();
      ASSERT_TRUE(d.guardIntact);
      ASSERT_LE(d.output.size(), s.size) << s.label;
      if (s.stream.size() > 2000) cut += 37;   // the long stream: a spread of cut points
    }
    Decoded whole = DecodeInMemory(s.stream, s.size);
    EXPECT_EQ(whole.result, 0) << s.label;
  }
}

// A valid stream whose last code is shorter than the lookup width takes bits past its last
// byte into the buffer without consuming them: it decodes, and extra bytes after it do not
// matter. Here the final end code is 1 bit long and the literal/length lookup takes 9 bits.
TEST(TruncatedInput, LookAheadPastTheLastByteIsNotRunningOut) {
  // Dynamic, last, the usual code-length code, 257 + 1 lengths: 'a' to 'i' of 2, 3, ..., 8, 9, 9
  // bits, end of block of 1 bit; 'a', 'a', 'a', end: "aaa".
  Bytes stream = FromHex("05e0db922449922ccb7e2bb1a87964feff0f205400");
  Decoded d = DecodeInMemory(stream, 3);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "aaa");
  EXPECT_EQ(sfx.endFetches, 1) << "the decode did not look past the end";

  stream.insert(stream.end(), {0xde, 0xad, 0xbe, 0xef});
  Decoded padded = DecodeInMemory(stream, 3);
  EXPECT_EQ(padded.result, 0);
  EXPECT_EQ(padded.output, d.output);
  EXPECT_EQ(sfx.endFetches, 0);

  stream.erase(stream.end() - 5, stream.end());   // the last byte holds the end code
  EXPECT_EQ(DecodeInMemory(stream, 3).result, 1);
}

// The destination area bounds a memory-mode decode: output that would pass its end is not
// written and the result is 1; output that fits exactly is complete.
TEST(MemoryBound, TheDestinationAreaIsNeverPassed) {
  struct Row {
    size_t dataSize, capacity;
    int result;
  } rows[] = {{5000, 5000, 0},   {5000, 4999, 1},   {5000, 0, 1},      {40000, 32768, 1},
              {32768, 32768, 0}, {32768, 32767, 1}, {70000, 65536, 1}, {70000, 70000, 0}};
  for (const Row& row : rows) {
    Bytes data = TextData(row.dataSize, 3);
    Decoded d = DecodeInMemory(ZlibDeflate(data, 9), row.capacity);
    EXPECT_EQ(d.result, row.result) << row.dataSize << " into " << row.capacity;
    EXPECT_TRUE(d.guardIntact) << row.dataSize << " into " << row.capacity;
    if (row.result == 0) EXPECT_EQ(d.output, data);
  }
}

TEST(MemoryBound, WithoutAnEndNothingIsWritten) {
  Bytes input = FromHex("4b4c4a0600");   // fixed, last: 'a', 'b', 'c', end: "abc"
  uint8_t area[16];
  memset(area, 0x5A, sizeof area);
  sfx.SlidingWindow = TestWindow();
  sfx.inputPtr = input.data();
  sfx.inputLeft = (WORD)input.size();
  sfx.outputPtr = area;
  sfx.memoryLimit = nullptr;
  sfx.memoryMode = 1;
  EXPECT_EQ(InflateStream(), 1);
  sfx.memoryMode = 0;
  EXPECT_EQ(sfx.outputPtr, area);
  for (uint8_t b : area) EXPECT_EQ(b, 0x5A);
}

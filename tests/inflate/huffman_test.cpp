// The table builder: every code decodes to its symbol with its own length, incomplete and
// over-subscribed sets, the lookup width, the fixed codes' table shapes, release and reuse.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "harness.h"

namespace {

// Canonical Huffman codes (most significant bit first) of a list of lengths, computed
// independently of the builder.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths) {
  int count[17] = {0};
  for (uint16_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[17] = {0}, code = 0;
  for (int bits = 1; bits <= 16; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; i++) r |= ((code >> i) & 1) << (length - 1 - i);
  return r;
}

struct Lookup {
  HuffEntry entry;
  int bits;   // bits taken from the stream over all levels
};

// Looks a bit string (next stream bit in bit 0) up the way the block decoder does.
Lookup LookUp(HuffTable table, int lookupBits, uint32_t stream) {
  const HuffEntry* e = table + (stream & ((1u << lookupBits) - 1));
  int used = 0;
  while (e->op > OP_LITERAL && e->op != OP_INVALID) {
    used += e->bits;
    stream >>= e->bits;
    int index = e->op - 16;
    e = HuffLinkTarget(e) + (stream & ((1u << index) - 1));
  }
  return {*e, used + e->bits};
}

// What a symbol's entry must say.
HuffEntry Expected(int symbol, int s, const uint16_t* bases, const uint16_t* extras) {
  if (symbol < s) return {(uint8_t)(symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK), 0, (uint16_t)symbol};
  return {(uint8_t)extras[symbol - s], 0, bases[symbol - s]};
}

// Every symbol with a code decodes to its entry and takes exactly its code length, whatever
// bits follow the code.
void ExpectEveryCodeDecodes(HuffTable table, int lookupBits, const std::vector<uint16_t>& lengths, int s,
                            const uint16_t* bases, const uint16_t* extras, std::set<size_t> skip = {}) {
  std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (size_t sym = 0; sym < lengths.size(); sym++) {
    if (!lengths[sym] || skip.count(sym)) continue;
    for (uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
      uint32_t stream = Reverse(codes[sym], lengths[sym]) | (tail << lengths[sym]);
      Lookup got = LookUp(table, lookupBits, stream);
      HuffEntry want = Expected((int)sym, s, bases, extras);
      ASSERT_EQ(got.entry.op, want.op) << "symbol " << sym;
      ASSERT_EQ(got.entry.value, want.value) << "symbol " << sym;
      ASSERT_EQ(got.bits, lengths[sym]) << "symbol " << sym;
    }
  }
}

std::vector<uint16_t> FixedLiteralLengths() {
  std::vector<uint16_t> l(288);
  for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return l;
}

// Every test starts with all table memory free, so that one failing test (which may leave its
// tables behind) cannot take the room of the next.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override { ResetHuffHeap(); }
};
typedef Tables FixedCodes;
typedef Tables RandomCodes;
typedef Tables Release;

}  // namespace

TEST_F(FixedCodes, LiteralLengthTablesHaveTheirShapeAndMarkSymbols286And287Invalid) {
  std::vector<uint16_t> lengths = FixedLiteralLengths();
  HuffTable t;
  int bits = 7;
  ASSERT_EQ(BuildHuffTables(lengths.data(), 288, 257, LengthBase, LengthExtra, &t, &bits), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(bits, 7);

  // 128 first-level entries; links to 76 tables of 2 entries and 28 of 4, none deeper.
  std::map<int, int> subTables;
  std::set<const HuffEntry*> targets;
  for (int i = 0; i < 128; i++) {
    if (t[i].op <= OP_LITERAL) continue;
    ASSERT_TRUE(t[i].op == 17 || t[i].op == 18) << "entry " << i << " op " << (int)t[i].op;
    EXPECT_EQ(t[i].bits, 7);
    const HuffEntry* sub = HuffLinkTarget(&t[i]);
    EXPECT_TRUE(targets.insert(sub).second) << "two links to one table";
    subTables[1 << (t[i].op - 16)]++;
    for (int j = 0; j < (1 << (t[i].op - 16)); j++) EXPECT_LE(sub[j].op, OP_INVALID);
  }
  EXPECT_EQ(subTables, (std::map<int, int>{{2, 76}, {4, 28}}));

  // Symbols 286 and 287 (codes 11000110, 11000111) are invalid; every other code decodes.
  std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (int sym : {286, 287}) {
    Lookup got = LookUp(t, bits, Reverse(codes[sym], 8));
    EXPECT_EQ(got.entry.op, OP_INVALID) << sym;
    EXPECT_EQ(got.bits, 8) << sym;
  }
  ExpectEveryCodeDecodes(t, bits, lengths, 257, LengthBase, LengthExtra, {286, 287});
  EXPECT_EQ(FreeHuffTables(t), 0);
}

TEST_F(FixedCodes, DistanceTableIsIncompleteWithCodes30And31Invalid) {
  std::vector<uint16_t> lengths(30, 5);
  HuffTable t;
  int bits = 5;
  ASSERT_EQ(BuildHuffTables(lengths.data(), 30, 0, DistanceBase, DistanceExtra, &t, &bits), 1);
  EXPECT_EQ(bits, 5);
  for (int code = 0; code < 32; code++) {
    const HuffEntry& e = t[Reverse(code, 5)];
    EXPECT_EQ(e.bits, 5);
    if (code < 30) {
      EXPECT_EQ(e.op, DistanceExtra[code]) << code;
      EXPECT_EQ(e.value, DistanceBase[code]) << code;
    } else {
      EXPECT_EQ(e.op, OP_INVALID) << code;
    }
  }
  EXPECT_EQ(FreeHuffTables(t), 0);
}

struct BuildCase {
  const char* label;
  std::vector<uint16_t> lengths;
  int requestedBits;
  int result;
  int lookupBits;        // when a table is expected
  bool table;
  std::vector<int> invalidCodes;   // codes (as stream bits, width lookupBits) that must be OP_INVALID
  int fillerValue = -1;            // the `value` those entries carry, where it matters
};

class BuildTable : public ::testing::TestWithParam<BuildCase> {
 protected:
  void SetUp() override { ResetHuffHeap(); }
};

TEST_P(BuildTable, GivesTheResultLookupWidthAndEntries) {
  const BuildCase& c = GetParam();
  HuffTable t = reinterpret_cast<HuffTable>(1);
  int bits = c.requestedBits;
  int result = BuildHuffTables(c.lengths.data(), (WORD)c.lengths.size(), (WORD)c.lengths.size(), nullptr,
                               nullptr, &t, &bits);
  ASSERT_EQ(result, c.result);
  if (!c.table) {
    EXPECT_EQ(t, nullptr);
    if (result == 0) EXPECT_EQ(bits, 0);
    return;
  }
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(bits, c.lookupBits);
  ExpectEveryCodeDecodes(t, bits, c.lengths, (int)c.lengths.size(), nullptr, nullptr);
  for (int code : c.invalidCodes) {
    EXPECT_EQ(t[code].op, OP_INVALID) << "index " << code;
    if (c.fillerValue >= 0) EXPECT_EQ(t[code].value, c.fillerValue) << "index " << code;
  }
  FreeHuffTables(t);
}

INSTANTIATE_TEST_SUITE_P(Sets, BuildTable, ::testing::Values(
    BuildCase{"all_lengths_zero", {0, 0, 0, 0}, 7, 0, 0, false, {}},
    BuildCase{"three_codes_of_length_1", {1, 1, 1}, 7, 2, 0, false, {}},
    BuildCase{"over_subscribed_below_the_longest", {1, 2, 2, 2}, 7, 2, 0, false, {}},
    BuildCase{"over_subscribed_at_the_longest", {2, 2, 2, 3, 3, 3}, 7, 2, 0, false, {}},
    // One length-1 code: accepted; its partner code (stream bit 1) is invalid and carries the
    // symbol of the entry built before it, which the code-length reader takes as it is.
    BuildCase{"lone_code_of_length_1", {0, 0, 1, 0}, 7, 0, 1, true, {1}, 2},
    // Codes 00 and 01 used; 10 and 11 (stream bits 01 and 11) are fillers.
    BuildCase{"two_codes_of_length_2", {2, 0, 2}, 7, 1, 2, true, {1, 3}},
    BuildCase{"complete_one_two_two", {1, 2, 2}, 7, 0, 2, true, {}},
    BuildCase{"request_above_the_longest_is_lowered", {3, 3, 3, 3, 3, 3, 3, 3}, 9, 0, 3, true, {}},
    BuildCase{"request_below_the_shortest_is_raised",
              {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 2, 0, 4, true, {}},
    BuildCase{"long_tail_of_15_bit_codes",
              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, 6, 0, 6, true, {}},
    BuildCase{"incomplete_long_tail", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 6, 1, 6, true, {}}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.label); });

// Random complete codes of the three kinds the decoder builds: each code decodes to its symbol
// with its own length at every level of the tables.
TEST_F(RandomCodes, EveryCodeDecodesToItsSymbol) {
  struct Kind {
    int symbols, s, bits;
    const uint16_t *bases, *extras;
  } kinds[] = {{19, 19, 7, nullptr, nullptr},
               {286, 257, LITERAL_LOOKUP_BITS, LengthBase, LengthExtra},
               {30, 0, DISTANCE_LOOKUP_BITS, DistanceBase, DistanceExtra}};
  uint32_t seed = 1;
  for (const Kind& k : kinds) {
    int maxLength = k.symbols == 19 ? 7 : 15;
    for (int round = 0; round < 60; round++) {
      // Split random leaves of a code tree until it has enough symbols: always complete.
      std::vector<int> depths{0};
      int want = 2 + (int)((seed = seed * 1103515245u + 12345u) >> 8) % (k.symbols - 1);
      while ((int)depths.size() < want) {
        seed = seed * 1103515245u + 12345u;
        size_t i = (seed >> 8) % depths.size();
        if (depths[i] >= maxLength) {
          bool any = false;
          for (int d : depths) any |= d < maxLength;
          if (!any) break;
          continue;
        }
        int d = depths[i];
        depths[i] = d + 1;
        depths.push_back(d + 1);
      }
      std::vector<uint16_t> lengths(k.symbols, 0);
      std::vector<int> order(k.symbols);
      for (int i = 0; i < k.symbols; i++) order[i] = i;
      for (int i = k.symbols - 1; i > 0; i--) {
        seed = seed * 1103515245u + 12345u;
        std::swap(order[i], order[(seed >> 8) % (i + 1)]);
      }
      for (size_t i = 0; i < depths.size(); i++) lengths[order[i]] = (uint16_t)depths[i];
      HuffTable t;
      int bits = k.bits;
      ASSERT_EQ(BuildHuffTables(lengths.data(), (WORD)k.symbols, (WORD)k.s, k.bases, k.extras, &t, &bits), 0);
      ExpectEveryCodeDecodes(t, bits, lengths, k.s, k.bases, k.extras);
      FreeHuffTables(t);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(Release, FreeingNoneDoesNothingAndReleasedBlocksAreReused) {
  EXPECT_EQ(FreeHuffTables(nullptr), 0);
  std::vector<uint16_t> lengths = FixedLiteralLengths();
  HuffTable first, second;
  int bits = 7;
  ASSERT_EQ(BuildHuffTables(lengths.data(), 288, 257, LengthBase, LengthExtra, &first, &bits), 0);
  FreeHuffTables(first);
  ASSERT_EQ(BuildHuffTables(lengths.data(), 288, 257, LengthBase, LengthExtra, &second, &bits), 0);
  EXPECT_EQ(first, second) << "the released tables were not given back";
  FreeHuffTables(second);
}

// The largest tables an incomplete code can make (one short code and one 15-bit code: every
// free code becomes a 15-bit filler) are built next to a complete literal/length code, are
// reported as incomplete and never run the table memory out.
TEST_F(Release, TheLargestIncompleteCodesFitBesideACompleteOne) {
  std::vector<uint16_t> literal = FixedLiteralLengths();
  literal.resize(286);
  literal[280] = literal[281] = 7;   // the room 286 and 287 left makes the set complete again
  for (int shortLength = 1; shortLength <= 14; shortLength++) {
    // As in a dynamic block: the literal/length tables live while the distance tables are built.
    HuffTable lt, dt;
    int lbits = LITERAL_LOOKUP_BITS, dbits = DISTANCE_LOOKUP_BITS;
    ASSERT_EQ(BuildHuffTables(literal.data(), 286, 257, LengthBase, LengthExtra, &lt, &lbits), 0);
    std::vector<uint16_t> distance(30, 0);
    distance[3] = (uint16_t)shortLength;
    distance[17] = 15;
    ASSERT_EQ(BuildHuffTables(distance.data(), 30, 0, DistanceBase, DistanceExtra, &dt, &dbits), 1) << shortLength;
    ExpectEveryCodeDecodes(dt, dbits, distance, 0, DistanceBase, DistanceExtra);
    FreeHuffTables(lt);
    FreeHuffTables(dt);

    std::vector<uint16_t> lengths(286, 0);
    lengths[65] = (uint16_t)shortLength;
    lengths[256] = 15;
    lbits = LITERAL_LOOKUP_BITS;
    ASSERT_EQ(BuildHuffTables(lengths.data(), 286, 257, LengthBase, LengthExtra, &lt, &lbits), 1) << shortLength;
    ExpectEveryCodeDecodes(lt, lbits, lengths, 257, LengthBase, LengthExtra);
    FreeHuffTables(lt);
  }
}

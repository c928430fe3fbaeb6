// Huffman decoding tables: the entry layout, the constant tables of DEFLATE, the table builder.
#pragma once
#include "startup/sfx_state.h"

// One table entry. For link entries (op 17..32) and for the link entry in front of every table,
// `value` refers to a table by its place in the table heap (HuffHeap): table blocks start at
// multiples of 4 entries, and `value` is the block's start divided by 4 (0 means none). A 64-bit
// host pointer would not fit the 16-bit field.
struct HuffEntry {
  uint8_t op;
  uint8_t bits;
  uint16_t value;
};

// A table reference designates entry 1 of its block; entry 0 is the block's link entry.
typedef HuffEntry* HuffTable;

enum {
  OP_END_OF_BLOCK = 15,
  OP_LITERAL = 16,
  OP_INVALID = 99,
};

enum {
  LITERAL_LOOKUP_BITS = 9,
  DISTANCE_LOOKUP_BITS = 6,
  // Room for the tables of one block, including the largest tables an incomplete code can
  // make before it is refused; references stay 16-bit (65536 blocks of 4 entries).
  HUFF_HEAP_ENTRIES = 4 * 65536,
};

extern const uint16_t LengthBase[31];
extern const uint16_t LengthExtra[31];
extern const uint16_t DistanceBase[30];
extern const uint16_t DistanceExtra[30];
extern const uint16_t CodeLengthOrder[19];
extern const uint16_t LowBitMask[17];

// The table heap: table blocks are carved from it and addressed by 16-bit entry positions.
extern HuffEntry* HuffHeap;

int BuildHuffTables(const uint16_t* lengths, WORD n, WORD s, const uint16_t* bases,
                    const uint16_t* extras, HuffTable* table, int* lookupBits);
int FreeHuffTables(HuffTable table);
// Gives back every table block at once; the start of a stream uses it so that tables left
// behind by a decode that was abandoned part-way are not lost.
void ResetHuffHeap();
// The table that a link entry refers to.
inline HuffTable HuffLinkTarget(const HuffEntry* link) { return HuffHeap + ((uint32_t)link->value << 2) + 1; }

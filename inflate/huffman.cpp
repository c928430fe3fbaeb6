// Builds and releases the multi-level Huffman decoding tables.
#include "inflate/huffman.h"
#include <stdlib.h>
#include <string.h>
#include "inflate/seam.h"

HuffEntry* HuffHeap;
static uint32_t heapTop = 4;   // first free entry; the first 4 are never used, so 0 means none
static uint32_t liveBlocks;    // blocks handed out and not yet released

void ResetHuffHeap() {
  heapTop = 4;
  liveBlocks = 0;
}

// The 16-bit reference of a table (entry 1 of its block).
static uint16_t HuffReference(const HuffEntry* table) { return (uint16_t)((table - 1 - HuffHeap) >> 2); }

// A zero-filled block of `entries` entries, or 0 when the heap cannot hold it.
static HuffEntry* AllocTableBlock(uint32_t entries) {
  if (!HuffHeap) {
    HuffHeap = (HuffEntry*)calloc(HUFF_HEAP_ENTRIES, sizeof(HuffEntry));
    if (!HuffHeap) return 0;
  }
  if (entries + 3 > HUFF_HEAP_ENTRIES - heapTop) return 0;
  HuffEntry* block = HuffHeap + heapTop;
  memset(block, 0, entries * sizeof(HuffEntry));
  heapTop += (entries + 3) & ~3u;
  liveBlocks++;
  return block;
}

// Tables live for one block, so the heap empties completely between blocks and is reused.
static void ReleaseTableBlock() {
  if (liveBlocks && --liveBlocks == 0) heapTop = 4;
}

int FreeHuffTables(HuffTable table) {
  while (table) {
    const HuffEntry* link = table - 1;
    ReleaseTableBlock();
    table = link->value ? HuffLinkTarget(link) : 0;
  }
  return 0;
}

// Builds the decoding tables of one code: the first-level table indexed by the code's first
// *lookupBits bits (the first bit in bit 0), and below it a sub-table for each group of longer
// codes that share the first-level index, and so on down. Every code is stored once for each
// index whose low bits are that code (bit-reversed), so a lookup needs no knowledge of lengths.
//   lengths     the code length of each symbol, symbol 0 first (0: the symbol has no code)
//   n           the number of symbols (1..288)
//   s           symbols below s stand for themselves (a literal, or end of block from 256 on);
//               symbol s and above take op from extras[symbol - s] and value from bases[symbol - s]
//   table       out: the first-level table, or 0 when no symbol has a code
//   lookupBits  in: the first-level width asked for; out: the width used, which is kept
//               between the shortest and the longest code length
// Result 0 a complete code; 1 an incomplete code (tables built with filler entries, the caller
// releases them); 2 over-subscribed lengths (nothing built).
int BuildHuffTables(const uint16_t* lengths, WORD n, WORD s, const uint16_t* bases,
                    const uint16_t* extras, HuffTable* table, int* lookupBits) {
  int lengthCount[17];   // symbols of each code length 0..16 (0: no code); later the filler
                         // codes join the longest length
  memset(lengthCount, 0, sizeof lengthCount);
  for (int symbol = 0; symbol < n; symbol++) lengthCount[lengths[symbol]]++;
  *table = 0;
  if (lengthCount[0] == n) {
    *lookupBits = 0;
    return 0;
  }

  int shortest = 1;   // the shortest code length in use
  while (!lengthCount[shortest]) shortest++;
  int longest = 16;   // the longest code length in use
  while (!lengthCount[longest]) longest--;
  // The index bits of the first-level table, and of every table that has tables below it.
  int rootBits = *lookupBits;
  if (rootBits < shortest) rootBits = shortest;
  if (rootBits > longest) rootBits = longest;
  *lookupBits = rootBits;

  // Over-subscription test; the codes the set leaves free become filler codes of the longest
  // length. freeCodes: the codes of the current length that the shorter codes and this length's
  // own leave free; at the end, the number of filler codes.
  int freeCodes = 1 << shortest;
  for (int length = shortest; length < longest; length++) {
    freeCodes -= lengthCount[length];
    if (freeCodes < 0) return 2;
    freeCodes <<= 1;
  }
  freeCodes -= lengthCount[longest];
  if (freeCodes < 0) return 2;
  lengthCount[longest] += freeCodes;

  // Symbols sorted by code length, ascending symbol order within a length.
  int nextPlace[18];   // where the next symbol of each length goes in `sorted`
  nextPlace[1] = 0;
  for (int length = 1; length <= 16; length++)
    nextPlace[length + 1] = nextPlace[length] + lengthCount[length];
  uint16_t sorted[288];   // the symbols that have a code, shortest code first
  int realCodes = 0;      // how many: the codes after them in code order are the filler codes
  for (int symbol = 0; symbol < n; symbol++)
    if (lengths[symbol]) {
      sorted[nextPlace[lengths[symbol]]++] = (uint16_t)symbol;
      realCodes++;
    }

  // Generate the codes in bit-reversed order and fill the tables level by level.
  HuffTable levelTable[17];    // the table open at each level, the first-level table at level 0
  uint32_t levelSize[17];      // its number of entries
  uint32_t levelPrefix[17];    // the low code bits that lead to it (levels below the first)
  HuffEntry* chainEnd = 0;     // link entry of the newest table: the end of the release chain
  HuffEntry entry = {0, 0, 0};   // the entry of the current code
  uint32_t code = 0;           // the current code, bit-reversed: its first bit in bit 0
  int level = -1;              // the level of the current table; -1 before the first
  int levelStart = -rootBits;  // code bits taken by the levels above the current table
  int placed = 0;              // codes stored so far, filler codes included
  levelPrefix[0] = 0;
  for (int length = shortest; length <= longest; length++) {
    // codesLeft: the codes of this length still to store, the current one included.
    for (int codesLeft = lengthCount[length]; codesLeft > 0; codesLeft--) {
      // The current table does not reach this code's last bit: open tables further down.
      while (length > levelStart + rootBits) {
        level++;
        levelStart += rootBits;
        // widest: the most index bits the new table may have; tableBits: the index bits it gets;
        // spare: its entries that the codes counted so far leave unfilled. The table widens a bit
        // at a time, up to `widest`, until the codes of this length and the next ones fill it.
        int widest = longest - levelStart < rootBits ? longest - levelStart : rootBits;
        int tableBits = length - levelStart;
        int spare = 1 << tableBits;
        if (spare > codesLeft && tableBits < widest) {
          spare -= codesLeft;
          while (++tableBits < widest) {
            spare <<= 1;
            if (spare <= lengthCount[levelStart + tableBits]) break;
            spare -= lengthCount[levelStart + tableBits];
          }
        }
        HuffEntry* block = AllocTableBlock((1u << tableBits) + 1);   // link entry, then the table
        if (!block) {
          if (level > 0) FreeHuffTables(*table);
          FatalError(NotEnoughMemoryText);
        }
        if (chainEnd)
          chainEnd->value = HuffReference(block + 1);
        else
          *table = block + 1;
        chainEnd = block;
        levelTable[level] = block + 1;
        levelSize[level] = 1u << tableBits;
        if (level > 0) {
          levelPrefix[level] = code;
          // The one entry of the table above that leads here.
          HuffEntry* link = &levelTable[level - 1][code >> (levelStart - rootBits)];
          link->op = (uint8_t)(16 + tableBits);
          link->bits = (uint8_t)rootBits;
          link->value = HuffReference(block + 1);
        }
      }

      entry.bits = (uint8_t)(length - levelStart);
      if (placed >= realCodes) {
        entry.op = OP_INVALID;   // a filler code: `value` stays that of the entry before
      } else {
        int symbol = sorted[placed++];
        if (symbol < s) {
          entry.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
          entry.value = (uint16_t)symbol;
        } else {
          entry.op = (uint8_t)extras[symbol - s];
          entry.value = bases[symbol - s];
        }
      }
      // Every index of the current table whose low bits are the code's remaining bits.
      HuffEntry* current = levelTable[level];
      uint32_t step = 1u << (length - levelStart);   // entries apart that share those bits
      for (uint32_t index = code >> levelStart; index < levelSize[level]; index += step)
        current[index] = entry;

      // Next code of length `length` in bit-reversed order: add one at the code's last bit
      // (the highest here) and carry towards bit 0.
      uint32_t carry = 1u << (length - 1);
      while (code & carry) {
        code ^= carry;
        carry >>= 1;
      }
      code ^= carry;
      // Back up to the level whose table the next code belongs to.
      while ((code & ((1u << levelStart) - 1)) != levelPrefix[level]) {
        level--;
        levelStart -= rootBits;
      }
    }
  }
  return (freeCodes != 0 && longest != 1) ? 1 : 0;
}

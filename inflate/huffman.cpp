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

int BuildHuffTables(const uint16_t* lengths, WORD n, WORD s, const uint16_t* bases,
                    const uint16_t* extras, HuffTable* table, int* lookupBits) {
  int count[17];
  memset(count, 0, sizeof count);
  for (int i = 0; i < n; i++) count[lengths[i]]++;
  *table = 0;
  if (count[0] == n) {
    *lookupBits = 0;
    return 0;
  }

  int minLen = 1;
  while (!count[minLen]) minLen++;
  int maxLen = 16;
  while (!count[maxLen]) maxLen--;
  int l = *lookupBits;
  if (l < minLen) l = minLen;
  if (l > maxLen) l = maxLen;
  *lookupBits = l;

  // Over-subscription test; the codes the set leaves free become filler codes of maximum length.
  int y = 1 << minLen;
  for (int j = minLen; j < maxLen; j++) {
    y -= count[j];
    if (y < 0) return 2;
    y <<= 1;
  }
  y -= count[maxLen];
  if (y < 0) return 2;
  count[maxLen] += y;

  // Symbols sorted by code length, ascending symbol order within a length.
  int position[18];
  position[1] = 0;
  for (int j = 1; j <= 16; j++) position[j + 1] = position[j] + count[j];
  uint16_t sorted[288];
  int realCodes = 0;
  for (int sym = 0; sym < n; sym++)
    if (lengths[sym]) {
      sorted[position[lengths[sym]]++] = (uint16_t)sym;
      realCodes++;
    }

  // Generate the codes in bit-reversed order and fill the tables level by level.
  HuffTable levelTable[17];
  uint32_t levelSize[17];
  uint32_t prefix[17];
  HuffEntry* lastBlock = 0;   // link entry of the newest table: the end of the release chain
  HuffEntry entry = {0, 0, 0};
  uint32_t code = 0;
  int h = -1, w = -l, placed = 0;
  prefix[0] = 0;
  for (int k = minLen; k <= maxLen; k++) {
    for (int left = count[k]; left > 0; left--) {
      while (k > w + l) {
        h++;
        w += l;
        int z = maxLen - w < l ? maxLen - w : l;
        int j = k - w;
        int f = 1 << j;
        if (f > left && j < z) {
          f -= left;
          while (++j < z) {
            f <<= 1;
            if (f <= count[w + j]) break;
            f -= count[w + j];
          }
        }
        HuffEntry* block = AllocTableBlock((1u << j) + 1);
        if (!block) {
          if (h > 0) FreeHuffTables(*table);
          FatalError(NotEnoughMemoryText);
        }
        if (lastBlock)
          lastBlock->value = HuffReference(block + 1);
        else
          *table = block + 1;
        lastBlock = block;
        levelTable[h] = block + 1;
        levelSize[h] = 1u << j;
        if (h > 0) {
          prefix[h] = code;
          HuffEntry* link = &levelTable[h - 1][code >> (w - l)];
          link->op = (uint8_t)(16 + j);
          link->bits = (uint8_t)l;
          link->value = HuffReference(block + 1);
        }
      }

      entry.bits = (uint8_t)(k - w);
      if (placed >= realCodes) {
        entry.op = OP_INVALID;   // a filler code: `value` stays that of the entry before
      } else {
        int sym = sorted[placed++];
        if (sym < s) {
          entry.op = sym < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
          entry.value = (uint16_t)sym;
        } else {
          entry.op = (uint8_t)extras[sym - s];
          entry.value = bases[sym - s];
        }
      }
      HuffEntry* t = levelTable[h];
      for (uint32_t x = code >> w; x < levelSize[h]; x += 1u << (k - w)) t[x] = entry;

      // Next code of length k in bit-reversed order.
      uint32_t bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      while ((code & ((1u << w) - 1)) != prefix[h]) {
        h--;
        w -= l;
      }
    }
  }
  return (y != 0 && maxLen != 1) ? 1 : 0;
}

// The block decoder: stored, fixed and dynamic blocks through the sliding window, file and memory mode.
#include "inflate/inflate.h"
#include <string.h>
#include "inflate/seam.h"

// Working copies of the bit state and of the input position inside a block routine. The input
// is read straight from inputPtr while bytes are left there; only when it runs dry does the
// routine go through NextInputByte (which refills), so the bytes and their order are the same.
// LOAD_BITS declares four locals, which NEED_BITS and DROP_BITS work on and STORE_BITS writes
// back to sfx:
//   b      uint32_t        the bit buffer (bitBuffer): the next bit of the stream in bit 0
//   k      unsigned        how many bits b holds (bitCount)
//   in     const uint8_t*  the next input byte not yet in b (inputPtr)
//   avail  unsigned        the input bytes left from `in` on (inputLeft)
// LOAD_WINDOW declares two, which STORE_WINDOW writes back (the window's address never changes):
//   window uint8_t*        the sliding window (SlidingWindow)
//   pos    unsigned        where the next output byte goes in the window (windowPos)
#define LOAD_BITS                      \
  uint32_t b = sfx.bitBuffer;          \
  unsigned k = sfx.bitCount;           \
  const uint8_t* in = sfx.inputPtr;    \
  unsigned avail = sfx.inputLeft
#define STORE_BITS                     \
  sfx.bitBuffer = b;                   \
  sfx.bitCount = (WORD)k;              \
  sfx.inputPtr = (uint8_t*)in;         \
  sfx.inputLeft = (WORD)avail
#define LOAD_WINDOW                    \
  uint8_t* window = sfx.SlidingWindow; \
  unsigned pos = sfx.windowPos
#define STORE_WINDOW sfx.windowPos = (WORD)pos

// Need n bits (n <= 16) in b, taken from in/avail or else through FetchAtEnd; `onFail` runs
// when the stream has used up bits it never had. DROP_BITS(n) consumes the low n bits of b.
#define NEED_BITS(n, onFail)                                \
  while (k < (unsigned)(n)) {                               \
    if (avail) {                                            \
      b |= (uint32_t)*in++ << k;                            \
      avail--;                                              \
    } else {                                                \
      int fetched = FetchAtEnd(in, k);                      \
      if (fetched < 0) { onFail; }                          \
      b |= (uint32_t)fetched << k;                          \
      in = sfx.inputPtr;                                    \
      avail = sfx.inputLeft;                                \
    }                                                       \
    k += 8;                                                 \
  }
#define DROP_BITS(n) \
  do {               \
    b >>= (n);       \
    k -= (n);        \
  } while (0)

// The window is full (pos has reached its end): hand it on and start pos again at 0.
#define WRAP_WINDOW(onFail)                      \
  if (pos == WINDOW_SIZE) {                      \
    if (FlushWindow(WINDOW_SIZE)) { onFail; }    \
    pos = 0;                                     \
  }

// Fetches one byte through NextInputByte once the working input is used up (`in` is the
// working input position, k the bits in the working buffer); the caller reloads its input
// position from inputPtr and inputLeft afterwards. At the end of the input the last byte fetched
// enters the buffer again, so that a final code may look ahead past the stream's last byte;
// such bytes are counted, and once the bits really consumed exceed the bits supplied the stream
// has run out of input: the result is then -1.
static int FetchAtEnd(const uint8_t* in, unsigned k) {
  if (in != sfx.inputPtr) sfx.lastByte = in[-1];
  sfx.inputPtr = (uint8_t*)in;
  sfx.inputLeft = 0;
  if (!NextInputByte(&sfx.lastByte)) {
    if (k < 8u * sfx.endFetches) return -1;
    sfx.endFetches++;
  }
  return sfx.lastByte;
}

// Whether the stored bit state shows bits consumed beyond the end of the input.
static int RanPastInput() { return sfx.bitCount < 8u * sfx.endFetches; }

// Memory mode: whether the destination area can take n more bytes.
static int MemoryRoomFor(unsigned n) {
  return sfx.memoryLimit && sfx.outputPtr <= sfx.memoryLimit && n <= (size_t)(sfx.memoryLimit - sfx.outputPtr);
}

// Memory mode: n bytes have been placed at outputPtr. A full OutputBuffer only restarts the
// count there, so the bytes are copied in one piece and the count is kept as the pieces of
// 2048 would have kept it.
static void MemoryOutputDone(unsigned n) {
  sfx.outputPtr += n;
  n += sfx.outputCount;
  while (n >= IO_CHUNK) {
    sfx.outputCount = IO_CHUNK;
    FlushOutput();
    n -= IO_CHUNK;
  }
  sfx.outputCount = (WORD)n;
}

// Memory mode, stored data: the destination is contiguous and every byte put in the window at
// position p goes to outputPtr + p when the window is next handed on. While everything before
// it in the window is already there, a stored piece is copied straight to that place instead
// (one copy, as the input is read) and the window catches up later, from the destination, with
// at most one window of bytes: before anything reads the window or writes it otherwise.
static WORD windowMirrored;   // window[0, windowMirrored) is already in the destination
static WORD windowBehind;     // the stream's last windowBehind bytes are not yet in the window,
static WORD behindPos;        // they end at this window position (1..32768)
static uint8_t* behindEnd;    // and just before this address of the destination

static int StoreToDestination(unsigned pos, const uint8_t* source, unsigned length) {
  if (pos != windowMirrored || !MemoryRoomFor(pos + length)) return 0;
  memcpy(sfx.outputPtr + pos, source, length);
  windowMirrored = (WORD)(pos + length);
  unsigned behind = windowBehind + length;
  windowBehind = (WORD)(behind < (unsigned)WINDOW_SIZE ? behind : (unsigned)WINDOW_SIZE);
  behindPos = (WORD)(pos + length);
  behindEnd = sfx.outputPtr + pos + length;
  return 1;
}

// Brings the window up to date with the destination.
static void CatchUpWindowNow() {
  unsigned n = windowBehind, pos = behindPos;
  windowBehind = 0;
  uint8_t* window = sfx.SlidingWindow;
  if (n <= pos) {
    memcpy(window + pos - n, behindEnd - n, n);
  } else {
    memcpy(window, behindEnd - pos, pos);
    memcpy(window + WINDOW_SIZE - (n - pos), behindEnd - n, n - pos);
  }
}
static inline void CatchUpWindow() {
  if (windowBehind) CatchUpWindowNow();
}

int FlushWindow(WORD n) {
  if (!n) return 0;
  const uint8_t* source = sfx.SlidingWindow;
  if (sfx.memoryMode) {
    if (!MemoryRoomFor(n)) return 1;
    unsigned done = windowMirrored < n ? windowMirrored : n;
    memcpy(sfx.outputPtr + done, source + done, n - done);
    windowMirrored = 0;
    MemoryOutputDone(n);
    return 0;
  }
  unsigned remaining = n;
  while (remaining) {
    unsigned piece = IO_CHUNK - sfx.outputCount;
    if (piece > remaining) piece = remaining;
    memcpy(sfx.outputPtr, source, piece);
    sfx.outputPtr += piece;
    sfx.outputCount = (WORD)(sfx.outputCount + piece);
    if (sfx.outputCount == IO_CHUNK) FlushOutput();
    source += piece;
    remaining -= piece;
  }
  return 0;
}

// Decodes the blocks of one stream (see InflateStream).
static int InflateBlocks() {
  int last;
  do {
    int result = InflateBlock(&last);
    // A block header or code lengths made of bits past the end of the input are running out
    // of input, not a bad block type or over-subscribed lengths.
    if (result) return RanPastInput() ? 1 : result;
  } while (!last);
  if (RanPastInput()) return 1;   // the last codes used bits the input never had
  return FlushWindow(sfx.windowPos);
}

int InflateStream() {
  ResetHuffHeap();
  sfx.bitBuffer = 0;
  sfx.bitCount = 0;
  sfx.windowPos = 0;
  sfx.endFetches = 0;
  windowMirrored = 0;
  windowBehind = 0;
  int result = InflateBlocks();
  CatchUpWindow();   // the window keeps the stream's last bytes for the next one
  return result;
}

int InflateBlock(int* last) {
  LOAD_BITS;
  NEED_BITS(1, return 1);
  *last = (int)(b & 1);
  DROP_BITS(1);
  NEED_BITS(2, return 1);
  unsigned type = b & 3;
  DROP_BITS(2);
  STORE_BITS;
  if (type == 2) return InflateDynamic();
  if (type == 0) return InflateStored();
  if (type == 1) return InflateFixed();
  return 2;
}

int InflateStored() {
  LOAD_BITS;
  LOAD_WINDOW;
  DROP_BITS(k & 7);
  NEED_BITS(16, return 1);
  unsigned length = b & 0xFFFF;
  DROP_BITS(16);
  NEED_BITS(16, return 1);
  if (length != (~b & 0xFFFF)) return 1;
  DROP_BITS(16);
  while (length) {
    if (k == 0 && avail) {
      // Byte-aligned and nothing buffered: whole runs come straight from the input.
      unsigned piece = WINDOW_SIZE - pos;
      if (piece > avail) piece = avail;
      if (piece > length) piece = length;
      if (!sfx.memoryMode || !StoreToDestination(pos, in, piece)) {
        CatchUpWindow();
        memcpy(window + pos, in, piece);
      }
      pos += piece;
      in += piece;
      avail -= piece;
      length -= piece;
    } else {
      NEED_BITS(8, return 1);
      CatchUpWindow();
      window[pos++] = (uint8_t)b;
      DROP_BITS(8);
      length--;
    }
    WRAP_WINDOW(return 1);
  }
  STORE_BITS;
  STORE_WINDOW;
  return 0;
}

// Decodes the rest of a block with its two tables, then hands both back: 0, or 1 for a block
// that is bad or runs out of input.
static int DecodeThenFreeTables(HuffTable literalTable, HuffTable distanceTable, int literalBits,
                                int distanceBits) {
  int result = InflateCodes(literalTable, distanceTable, literalBits, distanceBits);
  FreeHuffTables(literalTable);
  FreeHuffTables(distanceTable);
  return result ? 1 : 0;
}

int InflateFixed() {
  CatchUpWindow();
  uint16_t lengths[288];
  int i = 0;
  for (; i < 144; i++) lengths[i] = 8;
  for (; i < 256; i++) lengths[i] = 9;
  for (; i < 280; i++) lengths[i] = 7;
  for (; i < 288; i++) lengths[i] = 8;
  HuffTable literalTable, distanceTable;
  int literalBits = 7, distanceBits = 5;
  int result = BuildHuffTables(lengths, 288, 257, LengthBase, LengthExtra, &literalTable, &literalBits);
  if (result) return result;
  for (i = 0; i < 30; i++) lengths[i] = 5;
  result = BuildHuffTables(lengths, 30, 0, DistanceBase, DistanceExtra, &distanceTable, &distanceBits);
  if (result > 1) {
    FreeHuffTables(literalTable);
    return result;
  }
  return DecodeThenFreeTables(literalTable, distanceTable, literalBits, distanceBits);
}

int InflateDynamic() {
  CatchUpWindow();
  uint16_t lengths[286 + 30];
  LOAD_BITS;
  NEED_BITS(5, return 1);
  unsigned literalCount = 257 + (b & 31);
  DROP_BITS(5);
  NEED_BITS(5, return 1);
  unsigned distanceCount = 1 + (b & 31);
  DROP_BITS(5);
  NEED_BITS(4, return 1);
  unsigned codeLengthCount = 4 + (b & 15);
  DROP_BITS(4);
  if (literalCount > 286 || distanceCount > 30) return 1;

  unsigned j = 0;
  for (; j < codeLengthCount; j++) {
    NEED_BITS(3, return 1);
    lengths[CodeLengthOrder[j]] = (uint16_t)(b & 7);
    DROP_BITS(3);
  }
  for (; j < 19; j++) lengths[CodeLengthOrder[j]] = 0;
  STORE_BITS;   // so that a refused code-length code can be told from input that ran out
  HuffTable codeLengthTable;
  int codeLengthBits = 7;
  int result = BuildHuffTables(lengths, 19, 19, 0, 0, &codeLengthTable, &codeLengthBits);
  if (result) {
    if (result == 1) FreeHuffTables(codeLengthTable);
    return result;
  }
  if (!codeLengthTable) return 1;   // no code-length code at all: no length can be read

  // The code lengths of both codes, read as one list; repeats may cross from one to the other.
  unsigned total = literalCount + distanceCount, i = 0, previous = 0;
  const unsigned mask = LowBitMask[codeLengthBits];
  while (i < total) {
    NEED_BITS(codeLengthBits, goto fail);
    const HuffEntry* e = codeLengthTable + (b & mask);
    DROP_BITS(e->bits);
    unsigned symbol = e->value;
    if (symbol < 16) {
      lengths[i++] = (uint16_t)symbol;
      previous = symbol;
      continue;
    }
    unsigned count, fill = 0;
    if (symbol == 16) {
      NEED_BITS(2, goto fail);
      count = 3 + (b & 3);
      DROP_BITS(2);
      fill = previous;
    } else if (symbol == 17) {
      NEED_BITS(3, goto fail);
      count = 3 + (b & 7);
      DROP_BITS(3);
      previous = 0;
    } else {
      NEED_BITS(7, goto fail);
      count = 11 + (b & 127);
      DROP_BITS(7);
      previous = 0;
    }
    if (i + count > total) goto fail;
    while (count--) lengths[i++] = (uint16_t)fill;
  }
  FreeHuffTables(codeLengthTable);
  STORE_BITS;

  {
    HuffTable literalTable, distanceTable;
    int literalBits = LITERAL_LOOKUP_BITS, distanceBits = DISTANCE_LOOKUP_BITS;
    result = BuildHuffTables(lengths, (WORD)literalCount, 257, LengthBase, LengthExtra,
                             &literalTable, &literalBits);
    if (result) {
      if (result == 1) FreeHuffTables(literalTable);
      return result;
    }
    result = BuildHuffTables(lengths + literalCount, (WORD)distanceCount, 0, DistanceBase,
                             DistanceExtra, &distanceTable, &distanceBits);
    if (result) {
      if (result == 1) FreeHuffTables(distanceTable);
      FreeHuffTables(literalTable);
      return result;
    }
    return DecodeThenFreeTables(literalTable, distanceTable, literalBits, distanceBits);
  }

fail:
  FreeHuffTables(codeLengthTable);
  return 1;
}

// Unaligned moves of 8 and 4 bytes.
static inline void Move8(uint8_t* to, const uint8_t* from) {
  uint64_t v;
  memcpy(&v, from, 8);
  memcpy(to, &v, 8);
}
static inline void Move4(uint8_t* to, const uint8_t* from) {
  uint32_t v;
  memcpy(&v, from, 4);
  memcpy(to, &v, 4);
}

// While four input bytes are left, the working buffer (b, k, in, avail) takes as many whole
// bytes as it has room for from one 4-byte load: at least 24 bits, a literal or length code and
// its extra bits, so the byte-wise NEED_BITS of the decode that follows rarely has to loop. The
// load's remaining bits land above k: they are the low bits of the next byte, not yet taken,
// which its own fetch later puts at the same place again (every user of b masks it to k bits).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a 4-byte load is 4 input bytes in order");
#define TOP_UP_BITS                           \
  if (avail >= 4) {                           \
    uint32_t next4;                           \
    memcpy(&next4, in, 4);                    \
    b |= next4 << k;                          \
    unsigned taken = (31 - k) >> 3;           \
    in += taken;                              \
    avail -= taken;                           \
    k += taken << 3;                          \
  }

// Stands in for a table that a block does not have: its one entry is invalid, so any code that
// would need the table ends the block with result 1.
static const HuffEntry NoTable[2] = {{0, 0, 0}, {OP_INVALID, 0, 0}};

// Decodes one code through `table` (its first level `width` bits wide, `mask` the low-bit mask
// of that width) into the caller's locals `e` (the code's entry) and `op` (its op), following
// sub-tables through the caller's `heap` (HuffHeap), and drops the code's bits.
// An invalid code, or a stream that runs out, ends the block with result 1.
#define DECODE_CODE(table, width, mask)                                 \
  NEED_BITS(width, return 1);                                           \
  e = (table) + (b & (mask));                                           \
  op = e->op;                                                           \
  while (op > OP_LITERAL) {                                             \
    if (op == OP_INVALID) return 1;                                     \
    DROP_BITS(e->bits);                                                 \
    op -= 16;                                                           \
    NEED_BITS(op, return 1);                                            \
    e = heap + ((uint32_t)e->value << 2) + 1 + (b & LowBitMask[op]);    \
    op = e->op;                                                         \
  }                                                                     \
  DROP_BITS(e->bits)

int InflateCodes(HuffTable literalTable, HuffTable distanceTable, int literalBits, int distanceBits) {
  const HuffEntry* tl = literalTable;
  const HuffEntry* td = distanceTable;
  if (!tl) {
    tl = NoTable + 1;
    literalBits = 0;
  }
  if (!td) {
    td = NoTable + 1;
    distanceBits = 0;
  }
  const uint32_t literalMask = LowBitMask[literalBits];
  const uint32_t distanceMask = LowBitMask[distanceBits];
  const HuffEntry* heap = HuffHeap;
  LOAD_BITS;
  LOAD_WINDOW;
  for (;;) {
    const HuffEntry* e;
    unsigned op;
    TOP_UP_BITS;
    DECODE_CODE(tl, literalBits, literalMask);
    if (op == OP_LITERAL) {
      window[pos++] = (uint8_t)e->value;
      WRAP_WINDOW(return 1);
      continue;
    }
    if (op == OP_END_OF_BLOCK) break;

    NEED_BITS(op, return 1);
    unsigned length = e->value + (b & LowBitMask[op]);
    DROP_BITS(op);

    DECODE_CODE(td, distanceBits, distanceMask);
    NEED_BITS(op, return 1);
    unsigned distance = e->value + (b & LowBitMask[op]);
    DROP_BITS(op);

    // Copy in pieces that never cross the end of the window. Ascending order makes overlapping
    // copies repeat the bytes just written.
    unsigned from = (pos - distance) & (WINDOW_SIZE - 1);
    do {
      unsigned piece = WINDOW_SIZE - (from > pos ? from : pos);
      if (piece > length) piece = length;
      length -= piece;
      uint8_t* to = window + pos;
      const uint8_t* source = window + from;
      unsigned apart = from > pos ? from - pos : pos - from;
      if (apart >= 8) {
        // Source and destination at least 8 bytes apart: 8-byte moves in ascending order never
        // read a byte this copy has changed, and the last move may overlap the one before.
        if (piece >= 8) {
          unsigned x = 0;
          for (; x + 8 < piece; x += 8) Move8(to + x, source + x);
          Move8(to + piece - 8, source + piece - 8);
        } else if (piece >= 4) {
          Move4(to, source);
          Move4(to + piece - 4, source + piece - 4);
        } else {
          for (unsigned x = 0; x < piece; x++) to[x] = source[x];
        }
      } else if (from < pos && apart == 1) {
        memset(to, *source, piece);
      } else if (apart) {
        for (unsigned x = 0; x < piece; x++) to[x] = source[x];
      }   // apart 0: a distance of 32768 copies every byte onto itself
      pos += piece;
      from = (from + piece) & (WINDOW_SIZE - 1);
      WRAP_WINDOW(return 1);
    } while (length);
  }
  STORE_BITS;
  STORE_WINDOW;
  return 0;
}

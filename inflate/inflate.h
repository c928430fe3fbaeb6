// The DEFLATE decoder: Huffman decoding tables and the block decoder with its sliding window.
#pragma once
#include "startup/sfx_state.h"
#include "inflate/huffman.h"

// Decodes one raw DEFLATE stream. Results: 0 decoded to its end, 1 invalid data (also: input
// used up before the stream ended, a memory-mode output that would pass `memoryLimit`, a code
// that needs a table the block does not have), 2 block type 3 or over-subscribed code lengths.
//
// Memory mode: set inputPtr/inputLeft to the compressed block, outputPtr to the destination,
// memoryLimit to the end of the destination area (one past its last byte) and memoryMode to 1;
// afterwards set memoryMode to 0 and inputPtr to 0. Nothing is ever written at or past
// memoryLimit, and without a memoryLimit nothing is written at all.
int InflateStream();

// Runs one memory-mode decode of `size` bytes at `input` into `area` (`capacity` bytes), with the
// protocol above. A fatal error inside the decode releases `input`, and `area` too when
// `releaseArea` is set (blocks of LocalAlloc). Returns the result of InflateStream.
int InflateInMemory(uint8_t* input, WORD size, uint8_t* area, WORD capacity, BOOL releaseArea);

// Hands the first n bytes of SlidingWindow on to outputPtr in pieces that fill OutputBuffer.
// Result 0, or 1 when a memory-mode destination cannot take the n bytes (nothing is written).
int FlushWindow(WORD n);

int InflateBlock(int* last);
int InflateStored();
int InflateFixed();
int InflateDynamic();
int InflateCodes(HuffTable literalTable, HuffTable distanceTable, int literalBits, int distanceBits);

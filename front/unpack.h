// A compact raw-LZMA decoder for the stub's front.
#pragma once
#include <stdint.h>

// The stream's properties are fixed when the front is built: the image compressor
// (tools/genimage.py) uses these and its generated source checks them against this header.
enum {
  UNPACK_LITERAL_CONTEXT_BITS = 3,  // lc: high bits of the previous byte that select a literal coder
  UNPACK_LITERAL_POS_BITS = 0,      // lp: low bits of the position that select a literal coder
  UNPACK_POS_BITS = 0,              // pb: low bits of the position that select match coders
};

// Decodes one raw LZMA stream ended by its end marker into output; false on damaged, truncated
// or oversized data. Never reads past the input nor writes past the output.
bool Unpack(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize,
            uint32_t* produced);

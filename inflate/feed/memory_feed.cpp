// Feeds the decoder from memory and collects its output, for benchmarks and fuzzing (see
// memory_feed.h).
#include "inflate/feed/memory_feed.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inflate/inflate.h"

static const uint8_t* pending;   // stream bytes not yet handed to the decoder
static size_t pendingLeft;       // how many
static WORD refillSize;          // bytes handed over at a time
static FeedDecipher decipherer;  // deciphers each refill, or 0
static uint8_t decipherBuffer[65535];   // a deciphered refill

// The next refill into inputPtr/inputLeft; 0 when the stream is used up.
static WORD Refill() {
  WORD n = (WORD)(pendingLeft < refillSize ? pendingLeft : refillSize);
  if (decipherer) {
    memcpy(decipherBuffer, pending, n);
    decipherer(decipherBuffer, n);
    sfx.inputPtr = decipherBuffer;
  } else {
    sfx.inputPtr = const_cast<uint8_t*>(pending);
  }
  sfx.inputLeft = n;
  pending += n;
  pendingLeft -= n;
  return n;
}

int NextInputByte(WORD* variable) {
  if (!sfx.inputLeft && !Refill()) return 0;
  sfx.inputLeft--;
  *variable = *sfx.inputPtr++;
  return 8;
}

// Only memory-mode decodes run here: the bytes are already in the area, the count restarts.
void FlushOutput() {
  if (!sfx.memoryMode) abort();
  sfx.outputCount = 0;
}

const char NotEnoughMemoryText[] = "not enough memory";
void FatalError(const char* text) {
  fprintf(stderr, "FatalError: %s\n", text);
  abort();
}

int DecodeFromMemory(const uint8_t* stream, size_t size, WORD refill, FeedDecipher decipher,
                     uint8_t* window, uint8_t* area, size_t capacity, size_t* produced) {
  sfx.SlidingWindow = window;
  sfx.outputPtr = area;
  sfx.outputCount = 0;
  sfx.memoryLimit = area + capacity;
  refillSize = refill;
  decipherer = decipher;
  if (refill) {
    pending = stream;
    pendingLeft = size;
    sfx.inputPtr = 0;
    sfx.inputLeft = 0;
  } else {
    if (size > 65535) abort();
    pending = 0;
    pendingLeft = 0;
    sfx.inputPtr = const_cast<uint8_t*>(stream);
    sfx.inputLeft = (WORD)size;
  }
  sfx.memoryMode = 1;
  int result = InflateStream();
  *produced = (size_t)(sfx.outputPtr - area);
  sfx.memoryMode = 0;
  sfx.inputPtr = 0;
  return result;
}

// Memory-mode decodes: the stub's own packed blocks inflated into areas of memory.
#include "inflate/seam.h"
#include "inflate/inflate.h"

int InflateInMemory(uint8_t* input, WORD size, uint8_t* area, WORD capacity, BOOL releaseArea) {
  NoteMemoryDecodeBlocks(input, releaseArea ? area : 0);
  sfx.inputPtr = input;
  sfx.inputLeft = size;
  sfx.outputPtr = area;
  sfx.memoryLimit = area + capacity;
  sfx.memoryMode = 1;
  int result = InflateStream();
  sfx.memoryMode = 0;
  sfx.inputPtr = 0;
  sfx.outputPtr = 0;
  sfx.memoryLimit = 0;
  NoteMemoryDecodeBlocks(0, 0);
  return result;
}

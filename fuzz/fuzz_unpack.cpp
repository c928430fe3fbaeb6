// Fuzz target of the front's image decoder: any bytes, as a damaged file could hold them, are
// decoded into a bounded area. Reading or writing past either end, or an endless loop, is a
// fault; whether the bytes decode is not.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "front/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the room for the output, so both ends of the area get reached.
  if (size < 1) return 0;
  uint32_t room = (uint32_t)data[0] * 257;
  uint8_t* output = (uint8_t*)malloc(room ? room : 1);
  uint32_t produced = 0;
  if (Unpack(data + 1, (uint32_t)(size - 1), output, room, &produced) && produced > room) abort();
  free(output);
  return 0;
}

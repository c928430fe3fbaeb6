// The standard CRC-32 of ZIP (reflected polynomial 0xEDB88320), by slicing eight bytes at a time.
#include <string.h>
#include "startup/sfx_state.h"

enum { CRC_SLICES = 8 };

// Table k gives the CRC of a byte followed by k zero bytes; table 0 is the byte-wise table.
void BuildCrc32Table() {
  if (!sfx.Crc32Table) {
    sfx.Crc32Table = (uint32_t*)LocalAlloc(LPTR, CRC_SLICES * 256 * sizeof(uint32_t));
    if (!sfx.Crc32Table) return;
  }
  uint32_t* t = sfx.Crc32Table;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  for (uint32_t i = 256; i < CRC_SLICES * 256; i++)
    t[i] = t[(t[i - 256] & 0xFF)] ^ (t[i - 256] >> 8);
}

// Eight bytes per step, one table look-up for each (the host is little-endian).
void Crc32Update(const uint8_t* buffer, WORD count) {
  uint32_t crc = sfx.runningCrc;
  const uint32_t* t = sfx.Crc32Table;
  for (; count >= 8; count -= 8, buffer += 8) {
    uint32_t low, high;
    memcpy(&low, buffer, 4);
    memcpy(&high, buffer + 4, 4);
    low ^= crc;
    crc = t[7 * 256 + (low & 0xFF)] ^ t[6 * 256 + ((low >> 8) & 0xFF)] ^
          t[5 * 256 + ((low >> 16) & 0xFF)] ^ t[4 * 256 + (low >> 24)] ^
          t[3 * 256 + (high & 0xFF)] ^ t[2 * 256 + ((high >> 8) & 0xFF)] ^
          t[256 + ((high >> 16) & 0xFF)] ^ t[high >> 24];
  }
  while (count--) crc = t[(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  sfx.runningCrc = crc;
}

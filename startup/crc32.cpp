// The standard CRC-32 of ZIP (reflected polynomial 0xEDB88320), table-driven.
#include "startup/sfx_state.h"

void BuildCrc32Table() {
  if (!sfx.Crc32Table) {
    sfx.Crc32Table = (uint32_t*)LocalAlloc(LPTR, 256 * sizeof(uint32_t));
    if (!sfx.Crc32Table) return;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    sfx.Crc32Table[i] = c;
  }
}

void Crc32Update(const uint8_t* buffer, WORD count) {
  uint32_t crc = sfx.runningCrc;
  const uint32_t* table = sfx.Crc32Table;
  while (count--) crc = table[(crc ^ *buffer++) & 0xFF] ^ (crc >> 8);
  sfx.runningCrc = crc;
}

// Traditional ZIP decryption: the three keys, the 12-byte header check and in-place deciphering.
#include "crypt/crypt.h"
#include "extract/extract.h"
#include "dosfs/dosfs.h"


// Advances the three keys by one plaintext byte: key0 and key2 take a CRC-32 step through
// sfx.Crc32Table, which must already be built, and key1 adds key0's low byte before a
// multiply-and-add step.
void UpdateKeys(uint8_t c) {
  const uint32_t* table = sfx.Crc32Table;
  sfx.key0 = table[(sfx.key0 ^ c) & 0xFF] ^ (sfx.key0 >> 8);
  sfx.key1 = (sfx.key1 + (sfx.key0 & 0xFF)) * 134775813u + 1;
  sfx.key2 = table[(sfx.key2 ^ (sfx.key1 >> 24)) & 0xFF] ^ (sfx.key2 >> 8);
}

void InitKeys(const char* password) {
  sfx.key0 = 0x12345678u;
  sfx.key1 = 0x23456789u;
  sfx.key2 = 0x34567890u;
  while (*password) UpdateKeys((uint8_t)*password++);
}

uint8_t DecryptByte() {
  uint16_t t = (uint16_t)((sfx.key2 & 0xFFFF) | 2);
  return (uint8_t)(((uint32_t)t * (t ^ 1)) >> 8);
}

static uint8_t DecipherByte(uint8_t c) {
  uint8_t plain = c ^ DecryptByte();
  UpdateKeys(plain);
  return plain;
}

// The keys are reset from sfx.password, so this must run before any of the entry's data is
// deciphered.
BOOL VerifyEncryptionHeader(const uint8_t* header) {
  InitKeys(sfx.password);
  uint8_t last = 0;
  for (int i = 0; i < ENCRYPTION_HEADER_SIZE; i++) last = DecipherByte(header[i]);
  // The last header byte must equal the high byte of the modification time when the entry has a
  // data descriptor, else the high byte of the CRC.
  uint8_t check = sfx.entryHasDescriptor ? (uint8_t)(sfx.localHeader.modTime >> 8)
                                         : (uint8_t)(sfx.localHeader.crc32 >> 24);
  return last == check;
}

int CheckPassword() {
  if (!sfx.password) return 0;
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  if (FileRead(sfx.archiveHandle, header, ENCRYPTION_HEADER_SIZE) != ENCRYPTION_HEADER_SIZE)
    ReportReadError();
  // The 12 header bytes belong to the entry's data, so the size left to read drops by 12 whether
  // or not the password matches.
  sfx.localHeader.compressedSize -= ENCRYPTION_HEADER_SIZE;
  return VerifyEncryptionHeader(header) ? 1 : 0;
}

// The key state carries over between calls, so the pieces of one stream must follow InitKeys in
// their stream order.
void DecryptInput(uint8_t* start, WORD length) {
  while (length--) {
    *start = DecipherByte(*start);
    start++;
  }
}

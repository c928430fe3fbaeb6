// The self-check at start: own file, stub CRC, extraction buffers, texts, configuration, end record.
#include <string.h>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "startup/startup.h"

enum { OPEN_SELF_READ = 0x8000, SIGNATURE_SIZE = 8 };

void OpenOwnFile() { sfx.archiveHandle = (int16_t)FileOpen(sfx.ownPath, OPEN_SELF_READ); }

void VerifyStubCrc(uint32_t size, uint32_t expectedCrc, const uint8_t* signature) {
  // The region is below 64 KiB by the header's contract, so it is read with one 16-bit count.
  WORD count = (WORD)size;
  uint8_t* block = (uint8_t*)LocalAlloc(LPTR, count);
  if (!block) FatalHeaderCorrupt();
  if (FileSeek(sfx.archiveHandle, 0, 0) != 0 || count == 0 || size > 0xFFFF ||
      FileRead(sfx.archiveHandle, block, count) != count) {
    LocalFree(block);
    FatalHeaderCorrupt();
  }

  // The first copy of the signature is taken as the header; its CRC field counts as zero.
  WORD match = 0;
  BOOL found = FALSE;
  for (WORD i = 0; count >= SIGNATURE_SIZE && i <= count - SIGNATURE_SIZE; i++) {
    if (memcmp(block + i, signature, SIGNATURE_SIZE) == 0) {
      match = i;
      found = TRUE;
      break;
    }
  }
  BOOL good = found && match + SFX_HDR_STUB_CRC + 4 <= count;
  if (good) {
    memset(block + match + SFX_HDR_STUB_CRC, 0, 4);
    sfx.runningCrc = 0xFFFFFFFFu;
    Crc32Update(block, count);
    good = ~sfx.runningCrc == expectedCrc;
  }
  LocalFree(block);
  if (!good) FatalHeaderCorrupt();
}

void AllocIoBuffers() {
  sfx.InputBuffer = (uint8_t*)LocalAlloc(LPTR, IO_BLOCK_SIZE);
  sfx.OutputBuffer = (uint8_t*)LocalAlloc(LPTR, IO_BLOCK_SIZE);
}

// The end-of-central-directory record must stand where the header says.
static void CheckEndRecord(uint32_t offset) {
  static const uint8_t endSignature[4] = {0x50, 0x4B, 0x05, 0x06};
  uint8_t found[4];
  if (FileSeek(sfx.archiveHandle, (int32_t)offset, 0) != (int32_t)offset ||
      FileRead(sfx.archiveHandle, found, 4) != 4 || memcmp(found, endSignature, 4) != 0)
    FatalError(GetMessageText(MSG_ZIP_DAMAGED));
}

BOOL OpenAndVerifySelf() {
  BuildCrc32Table();
  if (!sfx.Crc32Table) FatalHeaderCorrupt();
  OpenOwnFile();
  if (sfx.archiveHandle == -1) {
    sfx.archiveHandle = 0;
    FatalHeaderCorrupt();
  }
  if (HeaderStubCrc() != 0) VerifyStubCrc(HeaderStubSize(), HeaderStubCrc(), SfxHeader);

  sfx.SlidingWindow = (uint8_t*)LocalAlloc(LPTR, WINDOW_BLOCK_SIZE);
  AllocIoBuffers();
  if (!sfx.SlidingWindow || !sfx.InputBuffer || !sfx.OutputBuffer) FatalHeaderCorrupt();

  LoadMessageTable();
  ReadConfig();
  if (HeaderEndRecordOffset() != 0) CheckEndRecord(HeaderEndRecordOffset());
  return TRUE;
}

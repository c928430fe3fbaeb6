// The entry data pipeline: archive bytes in through InputBuffer, entry bytes out through OutputBuffer.
#include <string.h>
#include "extract/extract.h"
#include "inflate/inflate.h"
#include "crypt/crypt.h"
#include "dosfs/dosfs.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum { PROGRESS_STEP = 65536 };

void CreateOutputFile() {
  OemToAnsi(sfx.targetName, sfx.ansiName);
  sfx.outputHandle = (int16_t)FileOpen(sfx.ansiName, OPEN_BINARY | OPEN_TRUNCATE | OPEN_CREATE | OPEN_READWRITE);
  if (sfx.outputHandle == -1) {
    sfx.outputHandle = 0;
    wsprintf(sfx.scratchText, GetMessageText(MSG_CANT_CREATE), sfx.ansiName);
    FatalError(sfx.scratchText);
  }
}

void SetOutputFileTime() {
  FileSetTime(sfx.outputHandle, sfx.localHeader.modDate, sfx.localHeader.modTime);
}

WORD RefillInput() {
  if (sfx.localHeader.compressedSize == 0) {
    sfx.inputLeft = 0;
    return 0;
  }
  WORD wanted = IO_CHUNK;
  if (sfx.localHeader.compressedSize < wanted) wanted = (WORD)sfx.localHeader.compressedSize;
  int got = FileRead(sfx.archiveHandle, sfx.InputBuffer, wanted);
  sfx.inputLeft = got > 0 ? (WORD)got : 0;
  if (got != wanted) ReportReadError();
  sfx.localHeader.compressedSize -= (uint32_t)got;
  sfx.inputPtr = sfx.InputBuffer;
  if (sfx.encrypted) DecryptInput(sfx.InputBuffer, (WORD)got);
  return (WORD)got;
}

int NextInputByte(WORD* variable) {
  if (sfx.inputLeft == 0 && RefillInput() == 0) return 0;
  *variable = *sfx.inputPtr++;
  sfx.inputLeft--;
  return 8;
}

// Progress, CRC and write for one full OutputBuffer; memory-mode decodes only restart the count.
void FlushOutput() {
  if (sfx.memoryMode) {
    sfx.outputCount = 0;
    return;
  }
  sfx.bytesDone += sfx.outputCount;
  if (sfx.bytesDone >= sfx.bytesShown + PROGRESS_STEP) {
    sfx.bytesShown = sfx.bytesDone;
    if (sfx.meterVisible) {
      // Without a known total there is no share to show; the meter stays at 0.
      uint32_t total = HeaderTotalSize();
      WORD percent = total ? (WORD)((uint64_t)sfx.bytesDone * 100 / total) : 0;
      SendDlgItemMessage(sfx.mainDialog, ID_METER, METER_SETPOS, percent, 0);
    }
    InvalidateRect(GetDlgItem(sfx.mainDialog, ID_METER), 0, FALSE);
  }
  Crc32Update(sfx.OutputBuffer, sfx.outputCount);
  CheckWrite(FileWrite(sfx.outputHandle, sfx.OutputBuffer, sfx.outputCount));
  sfx.outputPtr = sfx.OutputBuffer;
  sfx.outputCount = 0;
}

// The stored copy: every byte of the entry goes to OutputBuffer as it is, as many at a time as
// both buffers allow, with the same flush points as a byte-wise copy.
static void CopyStored() {
  while (sfx.inputLeft || RefillInput()) {
    WORD n = (WORD)(IO_CHUNK - sfx.outputCount);
    if (n > sfx.inputLeft) n = sfx.inputLeft;
    memcpy(sfx.outputPtr, sfx.inputPtr, n);
    sfx.outputPtr += n;
    sfx.inputPtr += n;
    sfx.inputLeft = (WORD)(sfx.inputLeft - n);
    sfx.outputCount = (WORD)(sfx.outputCount + n);
    if (sfx.outputCount == IO_CHUNK) FlushOutput();
  }
}

void ExtractEntryData() {
  sfx.inputLeft = 0;
  sfx.outputCount = 0;
  sfx.outputPtr = sfx.OutputBuffer;
  sfx.runningCrc = 0xFFFFFFFF;
  CreateOutputFile();

  if (sfx.localHeader.method == 0) {
    ShowUnzippingStatus();
    CopyStored();
  } else if (sfx.localHeader.method == 8) {
    ShowUnzippingStatus();
    InflateStream();   // a damaged stream shows up in the CRC comparison below
  } else {
    FatalError(GetMessageText(MSG_UNSUPPORTED_METHOD));
  }

  if (sfx.outputCount > 0) {   // the last, partly filled buffer: written, not counted
    Crc32Update(sfx.OutputBuffer, sfx.outputCount);
    CheckWrite(FileWrite(sfx.outputHandle, sfx.OutputBuffer, sfx.outputCount));
  }
  SetOutputFileTime();
  FileClose(sfx.outputHandle);
  sfx.outputHandle = 0;

  sfx.runningCrc = ~sfx.runningCrc;
  if (sfx.runningCrc != sfx.localHeader.crc32) {
    wsprintf(sfx.scratchText, GetMessageText(MSG_BAD_CRC), sfx.ansiName, (DWORD)sfx.runningCrc,
             (DWORD)sfx.localHeader.crc32);
    FatalError(sfx.scratchText);
  }
}

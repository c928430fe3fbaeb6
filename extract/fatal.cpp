// Fatal errors: the one message box of a condition the program cannot go on from, and the abort exit.
#include "extract/extract.h"
#include "startup/startup.h"

const char HeaderCorruptText[] =
    "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char NotEnoughMemoryText[] = "not enough memory";
const char NoMemoryForResourcesText[] = "no memory for resources";
const char ProgramCaption[] = "Tarvix Self-Extractor";

// The staging blocks of the in-memory decode under way (noted by its caller), released when a
// fatal error interrupts that decode.
static HLOCAL decodeBlocks[2];

void NoteMemoryDecodeBlocks(HLOCAL compressedCopy, HLOCAL output) {
  decodeBlocks[0] = compressedCopy;
  decodeBlocks[1] = output;
}

// Leaves for the innermost catch point: the pass's while a pass runs, else the start-up one.
void ExtractAbort(int code) {
  CATCHBUF* target = sfx.activeCatch ? sfx.activeCatch : &sfx.startupCatch;
  Throw(*target, code);
}

void FatalError(const char* text) {
  if (sfx.memoryMode) {
    for (int i = 0; i < 2; i++) {
      if (decodeBlocks[i]) LocalFree(decodeBlocks[i]);
      decodeBlocks[i] = 0;
    }
    sfx.memoryMode = 0;
  }
  MessageBox(sfx.mainDialog, text, ProgramCaption, MB_OK | MB_ICONSTOP);
  ExtractAbort(2);
}

void FatalHeaderCorrupt() { FatalError(HeaderCorruptText); }

void ReportReadError() {
  wsprintf(sfx.scratchText, GetMessageText(MSG_READ_ERROR), sfx.ownPath);
  FatalError(sfx.scratchText);
}

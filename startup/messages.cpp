// The message table: inflates the packed texts and main dialog template once at start.
#include <string.h>

#include "extract/extract.h"
#include "inflate/inflate.h"
#include "startup/startup.h"

void LoadMessageTable() {
  uint8_t* copy = (uint8_t*)LocalAlloc(LPTR, PackedMessagesSize);
  if (!copy) FatalHeaderCorrupt();
  memcpy(copy, PackedMessages, PackedMessagesSize);

  sfx.messageBase = (char*)LocalAlloc(LPTR, MESSAGE_AREA_SIZE);
  if (!sfx.messageBase) {
    LocalFree(copy);
    FatalHeaderCorrupt();
  }

  // The table lives for the whole process, so a fatal error inside the decode frees only the copy.
  InflateInMemory(copy, PackedMessagesSize, (uint8_t*)sfx.messageBase, MESSAGE_AREA_SIZE, FALSE);

  LocalFree(copy);
  // Texts are stored in the OEM set; the template that follows them is used as stored.
  OemToAnsiBuff(sfx.messageBase, sfx.messageBase, MessageOffsets[MSG_MAIN_DIALOG]);
}

char* GetMessageText(int index) { return sfx.messageBase + MessageOffsets[index]; }

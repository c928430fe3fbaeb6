// The configuration record: the texts between the stub image and the archive, read once at start.
#include <string.h>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "inflate/inflate.h"
#include "startup/startup.h"

// Copies the string at `from` into a field of `capacity` bytes (cut to fit) and returns the
// position after its NUL, never beyond `end`, where a zero byte always stands.
static const char* TakeString(const char* from, const char* end, char* field, WORD capacity) {
  size_t length = strlen(from);
  if (field) {
    size_t kept = length < (size_t)(capacity - 1) ? length : (size_t)(capacity - 1);
    memcpy(field, from, kept);
    field[kept] = 0;
  }
  const char* next = from + length + 1;
  return next > end ? end : next;
}

void ReadConfig() {
  uint32_t offset = HeaderConfigOffset();
  if (offset == 0) return;
  WORD length = (WORD)(HeaderStubSize() - offset);
  if (length > CONFIG_MAX_STORED || FileSeek(sfx.archiveHandle, (int32_t)offset, 0) != (int32_t)offset)
    FatalHeaderCorrupt();

  uint8_t* stored = (uint8_t*)LocalAlloc(LPTR, CONFIG_MAX_STORED);
  // One byte past the inflated area stays zero, so the last string always ends.
  char* texts = (char*)LocalAlloc(LPTR, CONFIG_MAX_INFLATED + 1);
  if (!stored || !texts || FileRead(sfx.archiveHandle, stored, length) != length) {
    if (stored) LocalFree(stored);
    if (texts) LocalFree(texts);
    FatalHeaderCorrupt();
  }

  InflateInMemory(stored, length, (uint8_t*)texts, CONFIG_MAX_INFLATED, TRUE);

  // Strings the record lacks read as empty: the rest of the area is zero.
  const char* end = texts + CONFIG_MAX_INFLATED;
  const char* at = TakeString(texts, end, sfx.aboutText, ABOUT_TEXT_SIZE);
  at = TakeString(at, end, sfx.command, COMMAND_FIELD);
  at = TakeString(at, end, 0, 0);
  at = TakeString(at, end, sfx.messageText, MESSAGE_TEXT_SIZE);
  if (HeaderFlags() & FLAG_CUSTOM_TITLE) TakeString(at, end, sfx.customTitle, CUSTOM_TITLE_SIZE);

  LocalFree(stored);
  LocalFree(texts);
  sfx.icon = LoadIcon(sfx.instance, MAKEINTRESOURCE(1));
}

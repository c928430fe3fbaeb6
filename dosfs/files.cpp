// File handles and error codes: open, read, write, seek, close, time stamp, DOS error mapping.
#include <string.h>
#include "dosfs/dosfs.h"

// The long-name test runs once per process: first-call flag and cached answer.
static int longNamesFirstCall = 1;
static int longNamesCached = 0;

void DosFsResetCache() {
  longNamesFirstCall = 1;
  longNamesCached = 0;
}

int LongNamesUnavailable() {
  if (!longNamesFirstCall) return longNamesCached;
  longNamesFirstCall = 0;
  if (GetWinFlags() & WF_WINNT) return longNamesCached;
  if (LOWORD(GetVersion()) != 0x0A03) return longNamesCached;
  longNamesCached = 1;
  return 1;
}

int MapDosError() {
  int16_t code = (int16_t)sfx.lastDosError;
  if (code == 0) {
    sfx.errorNumber = 0;
    return 0;
  }
  if (code == DOSERR_FILE_NOT_FOUND || code == DOSERR_PATH_NOT_FOUND) sfx.errorNumber = 2;
  else if (code == DOSERR_TOO_MANY_FILES) sfx.errorNumber = 24;
  else sfx.errorNumber = 13;
  return -1;
}

// A read, write, seek or close refused by DOS: the code kept, EBADF whatever it was.
static int HandleFailure(WORD code) {
  sfx.lastDosError = code;
  sfx.errorNumber = 9;
  return -1;
}

int FileOpen(const char* name, WORD flags) {
  // 1. Our own copy of the name, in the OEM set. A name too long for the copy is refused
  //    below as a path DOS cannot find, instead of being written past the buffer's end.
  char oemName[260];
  size_t length = strlen(name);
  bool tooLong = length >= sizeof oemName;
  oemName[0] = 0;
  if (!tooLong) {
    memcpy(oemName, name, length + 1);
    AnsiToOem(oemName, oemName);
  }
  // 2.
  sfx.lastDosError = 0;
  // 3. Flags: access 3; text, exclusive or append; truncating a file opened for reading.
  WORD access = flags & 3;
  if (access == 3 || (flags & (OPEN_TEXT | OPEN_EXCLUSIVE | OPEN_APPEND)) ||
      ((flags & OPEN_TRUNCATE) && access == OPEN_READ)) {
    sfx.errorNumber = 22;
    return -1;
  }
  if (tooLong) {
    sfx.lastDosError = DOSERR_PATH_NOT_FOUND;
    return MapDosError();
  }
  // 4. Extended open, sharing deny-none.
  WORD handle = 0;
  if (!LongNamesUnavailable()) {
    WORD action = (flags & OPEN_TRUNCATE ? LFN_ACTION_TRUNCATE : LFN_ACTION_OPEN) |
                  (flags & OPEN_CREATE ? LFN_ACTION_CREATE : 0);
    WORD taken;
    WORD code = DosLfnOpen(oemName, access | 0x0040, 0, action, &handle, &taken);
    if (code == 0) return handle;
    if (code != DOSERR_LFN_UNSUPPORTED) {
      sfx.lastDosError = code;
      return MapDosError();
    }
  }
  // 5. Plain create-or-truncate, or plain open.
  WORD code = (flags & OPEN_CREATE) ? DosCreate(oemName, 0, &handle)
                                    : DosOpen(oemName, (BYTE)access, &handle);
  if (code) {
    sfx.lastDosError = code;
  } else if (flags & OPEN_TRUNCATE) {
    // 6. A zero-length write at the start cuts the file.
    FileSeek(handle, 0, 0);
    FileWrite(handle, oemName, 0);
  }
  // 7.
  if (sfx.lastDosError) return MapDosError();
  return handle;
}

int FileRead(int handle, void* buffer, WORD count) {
  sfx.lastDosError = 0;
  WORD done;
  WORD code = DosRead((WORD)handle, buffer, count, &done);
  if (code) return HandleFailure(code);
  return done;
}

int FileWrite(int handle, const void* buffer, WORD count) {
  sfx.lastDosError = 0;
  WORD done;
  WORD code = DosWrite((WORD)handle, buffer, count, &done);
  if (code) return HandleFailure(code);
  if (done != count) {
    sfx.errorNumber = 28;
    return -1;
  }
  return count;
}

int32_t FileSeek(int handle, int32_t offset, int origin) {
  sfx.lastDosError = 0;
  if (origin > 2) {
    sfx.errorNumber = 22;
    return -1;
  }
  uint32_t position;
  WORD code = DosSeek((WORD)handle, origin, offset, &position);
  if (code) return HandleFailure(code);
  return (int32_t)position;
}

int FileClose(int handle) {
  sfx.lastDosError = 0;
  WORD code = DosClose((WORD)handle);
  if (code) return HandleFailure(code);
  return 0;
}

WORD FileSetTime(int handle, WORD date, WORD time) {
  return DosSetFileTime((WORD)handle, time, date) & 0xFF;
}

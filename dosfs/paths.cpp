// Path services: folders, drives, existence, searches, deletion, short and long path forms.
#include <string.h>
#include "dosfs/dosfs.h"

LfnFindData FindData;

// Copies a path into a 260-byte buffer (source and buffer may be the same). A longer path is cut
// to 259 characters rather than written past the buffer's end.
static void CopyPath(char* buffer, const char* path) {
  size_t n = strlen(path);
  // Example: a 300-character path keeps its first 259 characters, and the terminator goes at index
  // 259.
  if (n > 259) n = 259;
  memmove(buffer, path, n);
  buffer[n] = 0;
}

// The caller's path as it goes to DOS: a copy, or an empty path when it is too long for DOS.
static void PathArgument(char* buffer, const char* path) {
  CopyPath(buffer, path);
  if (strlen(path) > 259) buffer[0] = 0;
}

int VolumeHasLongNames() {
  char fsName[16];
  WORD flags = 0, maxName, maxPath;
  // Only drive C is asked; a failed query counts as no long names.
  if (DosLfnVolumeInfo("C:\\", fsName, sizeof fsName, &flags, &maxName, &maxPath) != 0) return 0;
  return (flags & LFN_VOLUME_LONG_NAMES) ? 1 : 0;
}

int DosPathCall(const char* path, uint8_t function) {
  char buffer[260];
  PathArgument(buffer, path);
  sfx.errorNumber = 0;
  sfx.lastDosError = 0;
  WORD code = DOSERR_LFN_UNSUPPORTED;
  // The long-name form of the call is 0x7100 plus the DOS function, so 0x39 becomes 0x7139; only
  // the unsupported answer falls through to the plain function, and any other error is kept.
  if (LongNamesUnavailable() == 0) {
    code = DosPathFunction(0x7100 + function, buffer);
    if (code && code != DOSERR_LFN_UNSUPPORTED) sfx.lastDosError = code;
  }
  if (code == DOSERR_LFN_UNSUPPORTED) {
    code = DosPathFunction(function, buffer);
    if (code) sfx.lastDosError = code;
  }
  return MapDosError();
}

int DirChange(const char* path) { return DosPathCall(path, 0x3B); }

int DirCreate(const char* path) {
  int result = DosPathCall(path, 0x39);
  // MapDosError gives 13 for every code other than not-found and too-many-files, so such a refusal
  // counts as success here.
  if (sfx.errorNumber == 13) return 0;
  return result;
}

int DirChangeWithDrive(char* path) {
  size_t n = strlen(path);
  bool removed = n > 0 && path[n - 1] == '\\';
  if (removed) path[n - 1] = 0;
  // Clearing bit 0x20 upper-cases the drive letter, so 'c' and 'C' both select disk 2.
  DosSelectDisk((BYTE)((path[0] & ~0x20) - 'A'));
  int result = DirChange(path);
  // The trailing backslash is put back, so the caller's path is unchanged after the call.
  if (removed) path[n - 1] = '\\';
  return result;
}

int PathExists(const char* path) {
  char buffer[260];
  PathArgument(buffer, path);
  sfx.lastDosError = 0;
  WORD code = DOSERR_LFN_UNSUPPORTED;
  if (LongNamesUnavailable() == 0) {
    WORD handle;
    // The folder attribute in the search lets folders count as existing too.
    code = DosLfnFindFirst(buffer, DOSATTR_FOLDER, 0, 0, &FindData, &handle);
    if (code == 0) DosLfnFindClose(handle);
    else if (code != DOSERR_LFN_UNSUPPORTED) sfx.lastDosError = code;
  }
  if (code == DOSERR_LFN_UNSUPPORTED) {
    FindRecord record;
    // The plain search writes its record into the DTA, which is pointed at a local record and then
    // restored for other searches.
    void* previous = DosGetDta();
    DosSetDta(&record);
    code = DosFindFirst(buffer, 0);
    if (code) sfx.lastDosError = code;
    DosSetDta(previous);
    if (code == 0) {
      // The 8.3 name and size fill FindData as a long-name search would.
      FindData.sizeHigh = 0;
      FindData.sizeLow = record.size;
      memcpy(FindData.longName, record.name, sizeof record.name);
      memcpy(FindData.shortName, record.name, sizeof record.name);
    }
  }
  return MapDosError();
}

WORD FindFirst(const char* pattern, WORD mask, FindRecord* record) {
  // The DTA is set again on each call, since another search may have moved it between calls.
  DosSetDta(record);
  return DosFindFirst(pattern, mask);
}

WORD FindNext(FindRecord* record) {
  DosSetDta(record);
  return DosFindNext();
}

WORD FileDelete(const char* path) {
  // Attributes are cleared first, so a read-only file can be deleted.
  DosSetAttributes(path, 0);
  return DosDelete(path);
}

WORD DirRemove(char* path) {
  size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '\\') path[n - 1] = 0;
  return DosRemoveDir(path);
}

static void TruePath(char* destination, const char* source, BYTE subfunction) {
  char result[260];
  result[0] = 0;
  if (LongNamesUnavailable() == 0) DosLfnTruePath(subfunction, source, result);
  // When the long-name query gives nothing, the source path is copied unchanged.
  CopyPath(destination, result[0] ? result : source);
}

void PathShortName(char* destination, const char* source) { TruePath(destination, source, 1); }

void PathLongName(char* destination, const char* source) { TruePath(destination, source, 2); }

// Entry naming: turns a stored entry name into a safe target path under the extraction folder.
#include <string.h>
#include "extract/extract.h"
#include "dosfs/dosfs.h"
#include "startup/startup.h"

enum { PATH_MAX_CHARS = PATH_FIELD - 1 };

// Punctuation that short names cannot hold (control bytes, blank and 0x7F are judged apart).
static const char InvalidShortNamePunctuation[] = "\"*+,;<=>?[]|";

static BOOL IsSeparator(char c) { return c == '\\' || c == '/'; }

BOOL IsInvalidShortNameChar(uint8_t c) {
  if (c == '/') return FALSE;
  if (c <= 0x20 || c == 0x7F) return TRUE;
  return c < 0x80 && strchr(InvalidShortNamePunctuation, c) != 0;
}

void SanitizeShortName() {
  OemToAnsi(sfx.targetName, sfx.ansiName);
  for (char* p = sfx.ansiName; *p; p++) {
    if (*p == '/')
      *p = '\\';
    else if (IsInvalidShortNameChar((uint8_t)*p))
      *p = '_';
  }
  AnsiToOem(sfx.ansiName, sfx.targetName);
}

// Refuses, naming the entry, a name that cannot be written where it belongs.
static void RefuseEntryName(const char* name) {
  OemToAnsi(name, sfx.ansiName);
  wsprintf(sfx.scratchText, GetMessageText(MSG_CANT_CREATE), sfx.ansiName);
  FatalError(sfx.scratchText);
}

// True when the name, taken relative to the extraction folder, could reach outside it: it
// starts from a root or a server, names a drive, or has a component of dots only ("..").
static BOOL NameLeavesFolder(const char* name) {
  if (IsSeparator(name[0]) || strchr(name, ':')) return TRUE;
  const char* start = name;
  for (const char* p = name;; p++) {
    if (*p == 0 || IsSeparator(*p)) {
      size_t length = p - start;
      if (length >= 2 && strspn(start, ".") >= length) return TRUE;
      if (*p == 0) return FALSE;
      start = p + 1;
    }
  }
}

BOOL PrefixExtractFolder() {
  const char* name = sfx.targetName;
  size_t folderLength = strlen(sfx.extractFolder);
  if (folderLength && IsSeparator(name[0])) name++;
  if (NameLeavesFolder(name)) RefuseEntryName(sfx.targetName);
  if (folderLength) {
    char work[PATH_FIELD];
    BOOL addSeparator = !IsSeparator(sfx.extractFolder[folderLength - 1]);
    if (folderLength + addSeparator + strlen(name) > PATH_MAX_CHARS) RefuseEntryName(sfx.targetName);
    strcpy(work, sfx.extractFolder);
    if (addSeparator) strcat(work, "\\");
    strcat(work, name);
    strcpy(sfx.targetName, work);
  }
  for (char* p = sfx.targetName; *p; p++)
    if (*p == '/') *p = '\\';
  return TRUE;
}

BOOL CheckModuleInUse(const char* path) {
  char moduleName[PATH_FIELD];
  moduleName[0] = 0;
  HMODULE module = GetModuleHandle(path);
  if (module) GetModuleFileName(module, moduleName, PATH_FIELD);
  if (lstrcmpi(path, moduleName) != 0) return FALSE;
  wsprintf(sfx.scratchText, GetMessageText(MSG_IN_USE), path);
  if (MessageBox(sfx.mainDialog, sfx.scratchText, ProgramCaption, MB_OKCANCEL) == IDOK) return TRUE;
  ExtractAbort(1);
}

BOOL CreateParentFolders() {
  char work[PATH_FIELD];
  strcpy(work, sfx.targetName);
  char* folderEnd = BaseName(work);
  for (char* p = work + 1; p < folderEnd; p++) {
    if (!IsSeparator(*p) || IsSeparator(p[-1])) continue;
    *p = 0;
    BOOL bareDrive = p - work == 2 && work[1] == ':';
    if (PathExists(work) != 0 && !bareDrive && DirCreate(work) != 0) {
      OemToAnsi(work, sfx.ansiName);
      wsprintf(sfx.scratchText, GetMessageText(MSG_COULD_NOT_CREATE), sfx.ansiName);
      FatalError(sfx.scratchText);
    }
    *p = '\\';
  }
  return TRUE;
}

char* BaseName(char* path) {
  for (size_t i = strlen(path); i > 1;)
    if (IsSeparator(path[--i])) return path + i + 1;
  return path;
}

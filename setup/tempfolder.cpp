// The temporary extraction folder: its name reserved when the dialog opens, created on Setup.
#include "setup/setup.h"
#include "startup/startup.h"
#include "extract/extract.h"
#include "dosfs/dosfs.h"

// The Windows directory into extractFolder through a buffer of `size` bytes; its length, or 0
// with an empty path when it does not fit, so that the names appended later stay in the field.
static int WindowsDirectoryInto(UINT size) {
  UINT length = GetWindowsDirectory(sfx.extractFolder, size);
  if (length == 0 || length >= size) length = 0;
  sfx.extractFolder[length] = 0;
  return (int)length;
}

void ReserveTempName() {
  GetTempFileName(0, "TVSE", 0, sfx.extractFolder);
  if (FileDelete(sfx.extractFolder) == 0) return;
  // The reserved file cannot be removed: use the Windows directory's TEMP folder, which may
  // hold other files and so is never removed.
  sfx.keepFolder = 1;
  if (WindowsDirectoryInto(251)) lstrcat(sfx.extractFolder, GetMessageText(MSG_TEMP_SUFFIX));
}

BOOL CreateExtractFolder() {
  if (DirCreate(sfx.extractFolder) == 0) return TRUE;
  int length = WindowsDirectoryInto(PATH_FIELD - 9);   // '\' and an 8-character name follow
  if (length) {
    char* name = sfx.extractFolder + length;
    *name++ = '\\';
    for (UINT n = 0; n < 100; n++) {
      wsprintf(name, "TVT%05u", n);
      if (DirCreate(sfx.extractFolder) == 0) return TRUE;
    }
  }
  MessageBox(GetTopWindow(0), GetMessageText(MSG_NO_TEMP_FOLDER), ProgramCaption,
             MB_OK | MB_ICONSTOP);
  return FALSE;
}

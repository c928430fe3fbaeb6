// Removing the extraction folder with everything in it at the end of a run.
#include "setup/setup.h"
#include "ui/ui.h"
#include "startup/startup.h"
#include "extract/extract.h"
#include "dosfs/dosfs.h"

enum {
  SEARCH_HIDDEN_AND_FOLDERS = 0x12,
  ATTR_FOLDER = 0x10,
  DELETE_RETRY_MS = 1000,
  SHORTEST_REMOVABLE = 4,
  LEVEL_BUFFER = 262,
  LONGEST_REMOVABLE = LEVEL_BUFFER - 1 - 12 - 1,   // room for '\', an 8.3 name and the NUL
};

void RemoveExtractFolder() {
  sfx.commandRunning = 0;
  lstrcpy(sfx.scratchText, sfx.extractFolder);
  lstrcat(sfx.scratchText, "\\..");
  if (DirChangeWithDrive(sfx.scratchText) != 0) return;
  PathShortName(sfx.extractFolder, sfx.extractFolder);
  HWND status = GetDlgItem(sfx.mainDialog, ID_STATUS);
  if (status) {
    ShowWindow(status, SW_SHOW);
    SetWindowText(status, GetMessageText(MSG_DELETING));
    UpdateWindow(sfx.mainDialog);
    PumpMessages();
  }
  RemoveFolderTree(sfx.extractFolder);
}

// Deletes one file; a file that cannot be deleted is retried for a second while the dialog
// stays responsive. False when it stayed undeletable.
static BOOL DeleteWithRetry(const char* path) {
  if (FileDelete(path) == 0) return TRUE;
  DWORD start = GetTickCount();
  do {
    if (GetTickCount() - start >= DELETE_RETRY_MS) return FALSE;
    WaitTurn();
  } while (FileDelete(path) != 0);
  return TRUE;
}

BOOL RemoveFolderTree(char* path) {
  if (sfx.keepFolder) return FALSE;
  int length = path ? lstrlen(path) : 0;
  if (length < SHORTEST_REMOVABLE) {   // never walk a drive's root such as C:\ .
    MessageBox(sfx.mainDialog, GetMessageText(MSG_FOLDER_NOT_ENTERED), ProgramCaption, MB_OK);
    return FALSE;
  }
  if (length > LONGEST_REMOVABLE) return FALSE;   // its entries' paths would not fit

  char entry[LEVEL_BUFFER];
  FindRecord record;
  lstrcpy(entry, path);
  char* name = entry + length;
  if (name[-1] != '\\') *name++ = '\\';
  lstrcpy(name, "*.*");
  if (FindFirst(entry, SEARCH_HIDDEN_AND_FOLDERS, &record) == 0) {
    do {
      lstrcpy(name, record.name);
      if (record.attribute & ATTR_FOLDER) {
        if (record.name[0] != '.' && !RemoveFolderTree(entry)) DirRemove(entry);
      } else if (!DeleteWithRetry(entry)) {
        return FALSE;   // the rest of this folder stays
      }
    } while (FindNext(&record) == 0);
  }
  return DirRemove(path) == 0;
}

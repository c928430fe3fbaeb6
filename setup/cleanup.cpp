// Removing the extraction folder with everything in it at the end of a run.
#include "setup/setup.h"
#include "ui/ui.h"
#include "startup/startup.h"
#include "extract/extract.h"
#include "dosfs/dosfs.h"

enum {
  SEARCH_HIDDEN_AND_FOLDERS = 0x12,
  DELETE_RETRY_MS = 1000,
  SHORTEST_REMOVABLE = 4,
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

// Empties the current folder, entering each folder below it in turn, so that names stay short
// at any depth. False when something in it stayed; what stayed is named.
static BOOL RemoveContents() {
  FindRecord record;
  BOOL emptied = TRUE;
  if (FindFirst("*.*", SEARCH_HIDDEN_AND_FOLDERS, &record) == 0) {
    do {
      if (record.attribute & DOSATTR_FOLDER) {
        if (record.name[0] == '.') continue;
        BOOL inner = DirChange(record.name) == 0;
        if (inner) {
          inner = RemoveContents();
          DirChange("..");
        }
        if (DirRemove(record.name) != 0) {
          if (inner) DosTellLeftBehind(record.name);
          emptied = FALSE;
        }
      } else if (!DeleteWithRetry(record.name)) {
        DosTellLeftBehind(record.name);
        return FALSE;   // the rest of this folder stays
      }
    } while (FindNext(&record) == 0);
  }
  return emptied;
}

// Ends in the folder that holds `path`, as the removal at the end of a run expects.
BOOL RemoveFolderTree(char* path) {
  if (sfx.keepFolder) return FALSE;
  int length = path ? lstrlen(path) : 0;
  if (length < SHORTEST_REMOVABLE) {   // never walk a drive's root such as C:\ .
    MessageBox(sfx.mainDialog, GetMessageText(MSG_FOLDER_NOT_ENTERED), ProgramCaption, MB_OK);
    return FALSE;
  }
  if (DirChangeWithDrive(path) != 0) return FALSE;
  BOOL emptied = RemoveContents();
  DirChange("..");
  if (DirRemove(path) == 0) return TRUE;
  if (emptied) DosTellLeftBehind(path);
  return FALSE;
}

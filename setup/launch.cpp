// Starting the command in the extraction folder and waiting for it, its second module or Done.
#include "setup/setup.h"
#include "ui/ui.h"
#include "startup/startup.h"
#include "extract/extract.h"
#include "dosfs/dosfs.h"

enum { WAIT_SLICE_MS = 50, MODULE_SEARCH_MS = 10000 };

int PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return 1;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

// One turn of a waiting loop: handle what is queued, then sleep until input, a due timer, a
// started program's end or a short time, so that waiting costs no processor time.
void WaitTurn() {
  if (PumpMessages() == 0) WaitMessageTimeout(WAIT_SLICE_MS);
}

static void ShowLaunchError(const char* text, UINT icon) {
  MessageBox(sfx.mainDialog, text, ProgramCaption, MB_OK | icon);
}

// The second module named in the header: searched for up to 10 s, then once more with ".EXE",
// and waited for while it is loaded.
static void WaitForSecondModule() {
  char name[16];
  const char* wanted = HeaderWaitModule();
  int length = 0;
  while (length < 9 && wanted[length]) {   // at most 9 characters, even without a NUL
    name[length] = wanted[length];
    length++;
  }
  name[length] = 0;
  if (!length) return;

  DWORD start = GetTickCount();
  HMODULE module = 0;
  while (GetTickCount() - start < MODULE_SEARCH_MS) {
    module = GetModuleHandle(name);
    if (module || sfx.cancelRequested) break;
    WaitTurn();
  }
  if (!module) {
    lstrcat(name, ".EXE");
    module = GetModuleHandle(name);
  }
  if (module)
    while ((int16_t)GetModuleUsage(module) > 0 && !sfx.cancelRequested) WaitTurn();
}

LaunchOutcome LaunchAndWait() {
  if (!sfx.extractFolder[0] || DirChangeWithDrive(sfx.extractFolder) != 0) {
    ShowLaunchError(GetMessageText(MSG_FOLDER_NOT_ENTERED), 0);
    return FolderNotEntered;
  }

  UINT instance = 0;
  if (sfx.command[0]) instance = WinExec(sfx.command, SW_SHOWNORMAL);
  if (instance < 32) {
    if (!sfx.command[0]) {
      ShowLaunchError(GetMessageText(MSG_NO_COMMAND), MB_ICONSTOP);
    } else {
      wsprintf(sfx.scratchText, GetMessageText(MSG_COULD_NOT_RUN), sfx.command);
      ShowLaunchError(sfx.scratchText, MB_ICONSTOP);
    }
    sfx.keepFolder = 1;
    return NotStarted;
  }

  sfx.commandRunning = 1;
  sfx.cancelRequested = 0;
  while ((int16_t)GetModuleUsage(instance) > 0 && !sfx.cancelRequested) WaitTurn();

  if (sfx.waitMode) {
    SetDlgItemText(sfx.mainDialog, ID_SETUP, GetMessageText(MSG_DONE_LABEL));
    EnableWindow(GetDlgItem(sfx.mainDialog, ID_SETUP), TRUE);
    sfx.waitingForDone = 1;
    while (sfx.waitingForDone && !sfx.cancelRequested) WaitTurn();
    return DoneWaitOver;
  }
  if (HeaderFlags() & FLAG_WAIT_FOR_MODULE) WaitForSecondModule();
  return sfx.cancelRequested ? Cancelled : CommandEnded;
}

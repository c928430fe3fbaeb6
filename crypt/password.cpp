// The password prompt of a protected archive and the stored password.
#include <string.h>
#include "crypt/crypt.h"
#include "ui/ui.h"
#include "startup/startup.h"
#include "extract/extract.h"
#include "inflate/inflate.h"

enum { ID_PASSWORD_EDIT = 402, PASSWORD_BUFFER = 256 };

// Overwrites the stored password before its block is freed, so that it does not linger in
// memory the program no longer uses.
static void ReleasePassword() {
  if (!sfx.password) return;
  char* old = sfx.password;
  sfx.password = 0;
  volatile char* p = old;
  while (*p) *p++ = 0;
  HGLOBAL block = GlobalHandle(old);
  GlobalUnlock(block);
  GlobalFree(block);
}

static void AcceptPassword(HWND dialog) {
  char text[PASSWORD_BUFFER];
  GetDlgItemText(dialog, ID_PASSWORD_EDIT, text, PASSWORD_BUFFER - 1);
  size_t length = strlen(text);
  if (!length) return;
  ReleasePassword();
  HGLOBAL block = GlobalAlloc(GPTR, (DWORD)length + 1);
  if (block) sfx.password = (char*)GlobalLock(block);
  if (sfx.password) memcpy(sfx.password, text, length + 1);
  volatile char* p = text;
  while (length--) *p++ = 0;
  if (sfx.password) EndDialog(dialog, 1);
}

BOOL CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CentreDialog(dialog);
    return 1;
  }
  if (message == WM_COMMAND) {
    if (wParam == IDOK) AcceptPassword(dialog);
    else if (wParam == IDCANCEL) EndDialog(dialog, 0);
  }
  return 0;
}

uint8_t AskPassword(HWND owner) {
  if (!sfx.encrypted) return 1;
  uint8_t* area = (uint8_t*)LocalAlloc(LPTR, PACKED_PASSWORD_AREA);
  if (!area) FatalError(NoMemoryForResourcesText);
  uint8_t* packed = (uint8_t*)LocalAlloc(LPTR, PackedPasswordDialogSize);
  if (!packed) {
    LocalFree(area);   // a fatal end never returns here to release it
    FatalHeaderCorrupt();
  }
  memcpy(packed, PackedPasswordDialog, PackedPasswordDialogSize);

  // The template area and the copy are released by a fatal error inside the decode.
  InflateInMemory(packed, PackedPasswordDialogSize, area, PACKED_PASSWORD_AREA, TRUE);
  LocalFree(packed);

  int result = 0;
  HGLOBAL block = GlobalAlloc(GHND, PACKED_PASSWORD_AREA);
  void* dialogTemplate = block ? GlobalLock(block) : 0;
  if (dialogTemplate) {
    memcpy(dialogTemplate, area, PACKED_PASSWORD_AREA);
    result = DialogBoxIndirect(sfx.instance, block, owner, PasswordDlgProc);
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  sfx.outputPtr = 0;
  LocalFree(area);
  return (uint8_t)result;
}

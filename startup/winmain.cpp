// The main procedure: start-up, the modes from flags and command line, the main dialog, shutdown.
#include <string.h>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum {
  ERROR_MODE = SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS,
  WINDOWS95_VERSION = 0x5F03,
  TEMPLATE_BLOCK_SIZE = 1024,
  PREFIX_AREA = 500,
  PREFIX_LENGTH = 6,
};

typedef BOOL (*Ctl3dProc)(HINSTANCE);

static char* AllocTextBlock(DWORD size) { return (char*)GlobalLock(GlobalAlloc(GPTR, size)); }

static void FreeTextBlock(char** text) {
  HGLOBAL block = GlobalHandle(*text);
  if (block) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
  *text = 0;
}

void AllocTextBlocks() {
  sfx.messageText = AllocTextBlock(MESSAGE_TEXT_SIZE);
  sfx.aboutText = AllocTextBlock(ABOUT_TEXT_SIZE);
  sfx.customTitle = AllocTextBlock(CUSTOM_TITLE_SIZE);
  sfx.scratchText = AllocTextBlock(SCRATCH_TEXT_SIZE);
}

void FindOwnPath() {
  GetModuleFileName(sfx.instance, sfx.ownPath, PATH_FIELD);
  PathLongName(sfx.ownPath, sfx.ownPath);
  OemToAnsi(sfx.ownPath, sfx.ownPath);
}

// Wait mode is switched on by "WAIT"; automatic mode off by "NOAUTO" and on by "AUTO". Only
// the first option (after the first '-' or '/' anywhere in the line) is looked at.
void ParseCommandLine(LPSTR text) {
  char* option = text;
  while (*option && *option != '-' && *option != '/') option++;
  if (!*option) return;
  option++;
  if (strlen(option) < strlen(GetMessageText(MSG_WAIT))) return;
  for (char* p = option; *p && *p != ' '; p++) *p &= ~0x20;

  const char* keyword = GetMessageText(MSG_WAIT);
  if (strncmp(option, keyword, strlen(keyword)) == 0) {
    sfx.waitMode = 1;
    return;
  }
  keyword = GetMessageText(MSG_NOAUTO);
  if (strncmp(option, keyword, strlen(keyword)) == 0) {
    sfx.autoMode = 0;
    return;
  }
  keyword = GetMessageText(MSG_AUTO);
  if (strncmp(option, keyword, strlen(keyword)) == 0) sfx.autoMode = 1;
}

void Ctl3dSetup(BOOL enable, HINSTANCE instance) {
  if (sfx.windows95) return;
  if (!enable) {
    if (sfx.ctl3dRegistered) ((Ctl3dProc)sfx.ctl3dUnregister)(instance);
    return;
  }
  HINSTANCE library = LoadLibrary("CTL3DV2.DLL");
  if (library < 32) library = LoadLibrary("CTL3D.DLL");
  if (library < 32) return;
  sfx.ctl3dLibrary = library;
  FARPROC autoSubclass = GetProcAddress(library, "Ctl3dAutoSubclass");
  FARPROC registerProc = GetProcAddress(library, "Ctl3dRegister");
  sfx.ctl3dUnregister = GetProcAddress(library, "Ctl3dUnregister");
  if (autoSubclass && registerProc && sfx.ctl3dUnregister) {
    sfx.ctl3dRegistered = 1;
    ((Ctl3dProc)registerProc)(instance);
    ((Ctl3dProc)autoSubclass)(instance);
  } else {
    sfx.ctl3dLibrary = 0;
  }
}

// Prefixes the command with the folder of the running system's kind. The result is cut to the
// command field, so a command too long for the prefix loses its end rather than overflowing.
void ApplyPlatformPrefix() {
  DWORD version = GetVersion();
  BOOL system32 = (HIWORD(version) >> 8) > 6 || (GetWinFlags() & WF_WINNT);
  char area[PREFIX_AREA];
  memcpy(area, system32 ? "Win32\\" : "Win16\\", PREFIX_LENGTH);
  strncpy(area + PREFIX_LENGTH, sfx.command, COMMAND_FIELD);
  area[(int)PREFIX_LENGTH + COMMAND_FIELD - 1] = 0;
  memcpy(sfx.command, area, COMMAND_FIELD - 1);   // the area is longer: its first 199 bytes
  sfx.command[COMMAND_FIELD - 1] = 0;
}

static void SetModes(DWORD version, LPSTR cmdLine) {
  WORD flags = HeaderFlags();
  if (LOWORD(version) == WINDOWS95_VERSION) sfx.windows95 = 1;
  Ctl3dSetup((flags & FLAG_USE_CTL3D) != 0, sfx.instance);
  sfx.waitMode = (flags & FLAG_WAIT_MODE) ? 1 : 0;
  sfx.encrypted = (flags & FLAG_PASSWORD) ? 1 : 0;
  RegisterMeterClass(sfx.instance);
  if (flags & FLAG_AUTO) sfx.autoMode = 1;
  ParseCommandLine(cmdLine);
  if (flags & FLAG_PLATFORM_SUBDIR) ApplyPlatformPrefix();
}

// False when the user chose not to go on without long file names.
BOOL ConfirmLongNames() {
  if (!(HeaderFlags() & FLAG_WARN_NO_LFN) || VolumeHasLongNames()) return TRUE;
  return MessageBox(0, GetMessageText(MSG_NO_LONG_NAMES), ProgramCaption,
                    MB_YESNO | MB_ICONQUESTION) == IDYES;
}

static void RunMainDialog() {
  HGLOBAL block = GlobalAlloc(GHND, TEMPLATE_BLOCK_SIZE);
  void* dialogTemplate = block ? GlobalLock(block) : 0;
  if (dialogTemplate) {
    // The template runs to the end of the table area at most; the block takes 1024 bytes.
    WORD size = MESSAGE_AREA_SIZE - MessageOffsets[MSG_MAIN_DIALOG];
    memcpy(dialogTemplate, GetMessageText(MSG_MAIN_DIALOG), size < TEMPLATE_BLOCK_SIZE ? size : (WORD)TEMPLATE_BLOCK_SIZE);
    DialogBoxIndirect(sfx.instance, block, 0, MainDlgProc);
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
}

void ReleaseWorkBuffers() {
  uint8_t** blocks[3] = {&sfx.SlidingWindow, &sfx.InputBuffer, &sfx.OutputBuffer};
  for (int i = 0; i < 3; i++) {
    if (*blocks[i]) LocalFree(*blocks[i]);
    *blocks[i] = 0;
  }
  if (sfx.archiveHandle) {
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
  if (sfx.outputHandle) {
    FileClose(sfx.outputHandle);
    sfx.outputHandle = 0;
  }
}

static void Shutdown() {
  Ctl3dSetup(FALSE, sfx.instance);
  ReleaseWorkBuffers();
  FreeTextBlock(&sfx.messageText);
  FreeTextBlock(&sfx.aboutText);
  FreeTextBlock(&sfx.customTitle);
  FreeTextBlock(&sfx.scratchText);
}

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show) {
  sfx.instance = instance;
  SetErrorMode(ERROR_MODE);
  DWORD version = GetVersion();
  AllocTextBlocks();
  FindOwnPath();

  // A fatal error of the start-up lands here after its message box and ends the program;
  // the blocks are still handed back so that nothing outlives the run.
  sfx.activeCatch = &sfx.startupCatch;
  if (Catch(sfx.startupCatch)) {
    Shutdown();
    return 0;
  }
  OpenAndVerifySelf();
  SetModes(version, cmdLine);
  if (ConfirmLongNames()) RunMainDialog();
  Shutdown();
  return 0;
}

// --help, --list and --check: what the file is and holds, and whether it extracts, with nothing
// written or run. They use the stub's own start-up and extraction engine.
#include <stdio.h>
#include <string.h>

#include "crypt/crypt.h"
#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/display/display.h"
#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "entry/options.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"

enum {
  END_RECORD_SIZE = 22,
  CENTRAL_RECORD_SIZE = 46,
  CENTRAL_SIGNATURE = 0x02014B50,
  UTF8_BUFFER = 3 * PATH_FIELD,
};

// A line of the ANSI set on standard output in the locale's character set.
static void PutAnsi(const char* text) {
  char utf8[3 * ABOUT_TEXT_SIZE];
  DisplayText(text, utf8, sizeof utf8, DisplayUtf8());
  fprintf(stdout, "%s\n", utf8);
}

static const char kHelp[] =
    "  --list            list the entries\n"
    "  --check           test every entry in memory\n"
    "  --target DIR      extract into DIR (new or empty), keep it\n"
    "  --noexec          extract only, keep the folder\n"
    "  --keep            keep the folder\n"
    "  --unattended      no dialogs: default answers\n"
    "  --password-stdin  the password is a line of standard input\n"
    "  -- ARGS           more arguments for the command\n"
    "Exit status: the command's (128+N: signal N); 0 only when the job ran to its end;\n"
    "127 command not found, 126 not startable; 125 this file failed; 130 cancelled;\n"
    "2 wrong options\n";

static int ShowHelp() {
  const char* caption = (HeaderFlags() & FLAG_CUSTOM_TITLE) && sfx.customTitle[0] ? sfx.customTitle
                                                                                   : ProgramCaption;
  PutAnsi(caption);
  PutAnsi(sfx.messageText);
  PrintUsage(stdout);
  fprintf(stdout, "%s", kHelp);
  return 0;
}

static void ReadOrFail(void* destination, WORD count) {
  if (FileRead(sfx.archiveHandle, destination, count) != count) FatalError(GetMessageText(MSG_ZIP_DAMAGED));
}

// The central directory, which ends where the end record starts: size, date and time, name.
static int ListEntries() {
  uint8_t record[CENTRAL_RECORD_SIZE];
  uint32_t end = HeaderEndRecordOffset();
  if (!end || FileSeek(sfx.archiveHandle, (int32_t)end, 0) != (int32_t)end) FatalError(GetMessageText(MSG_ZIP_DAMAGED));
  ReadOrFail(record, END_RECORD_SIZE);
  WORD count = ReadLe16(record + 10);
  uint32_t size = ReadLe32(record + 12);
  if (size > end) FatalError(GetMessageText(MSG_ZIP_DAMAGED));
  FileSeek(sfx.archiveHandle, (int32_t)(end - size), 0);
  while (count--) {
    ReadOrFail(record, CENTRAL_RECORD_SIZE);
    if (ReadLe32(record) != CENTRAL_SIGNATURE) FatalError(GetMessageText(MSG_ZIP_DAMAGED));
    WORD length = ReadLe16(record + 28);
    ReadName(length, sfx.targetName);
    FileSeek(sfx.archiveHandle, ReadLe16(record + 30) + ReadLe16(record + 32), 1);
    // UTF-8 names (flagged or not) as they are, the others from code page 437, as extracted.
    char name[UTF8_BUFFER];
    if (!DosNameToHost(sfx.targetName, name, sizeof name)) name[0] = 0;
    WORD time = ReadLe16(record + 12), date = ReadLe16(record + 14);
    fprintf(stdout, "%10u  %04u-%02u-%02u %02u:%02u  %s\n", ReadLe32(record + 24), 1980 + (date >> 9),
                    (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, name);
  }
  return 0;
}

// Every entry through the extraction engine onto a drive that keeps nothing.
static int CheckEntries() {
  sfx.encrypted = (HeaderFlags() & FLAG_PASSWORD) ? 1 : 0;
  if (!AskPassword(0)) return RunExitStatus();
  DosMapNullDrive('Z');
  strcpy(sfx.extractFolder, "Z:\\");
  if (ExtractAll()) return EXIT_STUB_FAILURE;   // its message box said why
  fprintf(stdout, "%s: every entry is intact (%u bytes checked)\n", ProgramName, DosNullBytesWritten());
  return 0;
}

int RunInspection(RunAction action) {
  DisplayUseHeadless();   // message boxes go to standard error
  sfx.instance = STUB_INSTANCE;
  AllocTextBlocks();
  FindOwnPath();
  sfx.activeCatch = &sfx.startupCatch;
  if (Catch(sfx.startupCatch)) return EXIT_STUB_FAILURE;
  OpenAndVerifySelf();
  if (action == ACTION_HELP) return ShowHelp();
  if (action == ACTION_LIST) return ListEntries();
  return CheckEntries();
}

// Archive walker: reads the appended ZIP archive record after record, handles each local entry and
// gives entries made on Unix their modes from the central records.
#include <string.h>
#include "extract/extract.h"
#include "crypt/crypt.h"
#include "dosfs/dosfs.h"
#include "startup/startup.h"
#include "platform/dos/unixattr.h"

enum { LOCAL_HEADER_SIZE = 26, CENTRAL_RECORD_SIZE = 42, END_RECORD_SIZE = 18,
       DESCRIPTOR_SIZE = 16, ENTRY_NAME_MAX = PATH_FIELD - 1,
       MADE_ON_UNIX = 3 };

// The record kinds that follow "PK", in the order they are compared.
static const uint8_t RecordKinds[3][2] = {{0x03, 0x04}, {0x01, 0x02}, {0x05, 0x06}};

// Reads exactly count bytes of a record from the archive; anything less is a read error.
static void ReadRecord(void* destination, WORD count) {
  if (FileRead(sfx.archiveHandle, destination, count) != count) ReportReadError();
}

// Skips n bytes forward. A count beyond what a signed seek can carry goes to the end of the file,
// so that the next read is short instead of the walk moving backwards.
static void SkipBytes(uint32_t n) {
  if (n > 0x7FFFFFFFu)
    FileSeek(sfx.archiveHandle, 0, 2);
  else
    FileSeek(sfx.archiveHandle, (int32_t)n, 1);
}

void WalkArchive() {
  for (;;) {
    uint8_t signature[4];
    ReadRecord(signature, 4);
    int kind = 0;
    if (signature[0] == 'P' && signature[1] == 'K')
      while (kind < 3 && memcmp(signature + 2, RecordKinds[kind], 2) != 0) kind++;
    else
      kind = 3;
    if (kind == 0)
      ReadLocalEntry();
    else if (kind == 1)
      SkipCentralRecord();
    else if (kind == 2) {
      SkipEndRecord();
      return;
    } else
      FatalError(GetMessageText(MSG_BAD_HEADER));
  }
}

// Reads at most 260 name bytes into the 261-byte destination and passes over the rest.
void ReadName(WORD length, char* destination) {
  WORD kept = length > ENTRY_NAME_MAX ? (WORD)ENTRY_NAME_MAX : length;
  ReadRecord(destination, kept);
  destination[kept] = 0;
  if (length > kept) SkipBytes(length - kept);
}

static void ReadLocalHeader() {
  uint8_t b[LOCAL_HEADER_SIZE];
  ReadRecord(b, LOCAL_HEADER_SIZE);
  LocalHeader& h = sfx.localHeader;
  h.versionNeeded = ReadLe16(b + 0);
  h.gpFlags = ReadLe16(b + 2);
  h.method = ReadLe16(b + 4);
  h.modTime = ReadLe16(b + 6);
  h.modDate = ReadLe16(b + 8);
  h.crc32 = ReadLe32(b + 10);
  h.compressedSize = ReadLe32(b + 14);
  h.uncompressedSize = ReadLe32(b + 18);
  h.nameLength = ReadLe16(b + 22);
  h.extraLength = ReadLe16(b + 24);
}

// Refuses the entry named in targetName: a name too long for the name buffer, or a path that
// passes through a link or whose link would lead outside the extraction folder.
static void RefuseTarget() {
  OemToAnsi(sfx.targetName, sfx.ansiName);
  wsprintf(sfx.scratchText, GetMessageText(MSG_CANT_CREATE), sfx.ansiName);
  FatalError(sfx.scratchText);
}

// Turns the entry name into its full path.
static void NameTarget() {
  if (!VolumeHasLongNames()) SanitizeShortName();
  PrefixExtractFolder();
}

// The same; nothing is ever written through a link.
static void PlaceTarget() {
  NameTarget();
  if (UnixPathCrossesLink(sfx.extractFolder, sfx.targetName)) RefuseTarget();
}

// Gets the target ready; false when the user chose to skip this entry.
static BOOL PrepareTarget() {
  PlaceTarget();
  if (CheckModuleInUse(sfx.targetName)) return FALSE;
  CreateParentFolders();
  return TRUE;
}

static void VerifyPassword() {
  // An encrypted entry too short for its own encryption header is damaged.
  if (sfx.localHeader.compressedSize < ENCRYPTION_HEADER_SIZE) FatalError(GetMessageText(MSG_BAD_HEADER));
  if (!CheckPassword()) FatalError(GetMessageText(sfx.password ? 1 : 0));
}

void ReadLocalEntry() {
  ReadLocalHeader();
  sfx.encrypted = sfx.localHeader.gpFlags & 1;
  sfx.entryHasDescriptor = (sfx.localHeader.gpFlags >> 3) & 1;
  ReadName(sfx.localHeader.nameLength, sfx.targetName);
  SkipBytes(sfx.localHeader.extraLength);
  if (sfx.localHeader.nameLength > ENTRY_NAME_MAX) RefuseTarget();

  // A directory entry makes its folder, so that empty folders exist too; it has no data.
  WORD length = sfx.localHeader.nameLength;
  if (length && (sfx.targetName[length - 1] == '/' || sfx.targetName[length - 1] == '\\')) {
    PrepareTarget();
    return;
  }

  if (PrepareTarget()) {
    if (sfx.encrypted) VerifyPassword();
    ExtractEntryData();
  } else {
    SkipBytes(sfx.localHeader.compressedSize);
  }
  if (sfx.localHeader.gpFlags & 8) SkipBytes(DESCRIPTOR_SIZE);
}

// The central record of an entry made on Unix (the high byte of "version made by") gives the
// extracted entry its mode: the high word of the external attributes. In an archive laid out as
// usual every entry is on disk by then: files are written before they turn read-only, and links
// are made after everything else.
void SkipCentralRecord() {
  uint8_t b[CENTRAL_RECORD_SIZE];
  ReadRecord(b, CENTRAL_RECORD_SIZE);
  WORD length = ReadLe16(b + 24);
  ReadName(length, sfx.targetName);
  SkipBytes(ReadLe16(b + 26));
  SkipBytes(ReadLe16(b + 28));
  if (b[1] != MADE_ON_UNIX || length > ENTRY_NAME_MAX) return;
  NameTarget();   // the mode is never applied through a link
  if (!UnixApplyMode(sfx.extractFolder, sfx.targetName, ReadLe16(b + 36))) RefuseTarget();
}

void SkipEndRecord() {
  uint8_t b[END_RECORD_SIZE];
  ReadRecord(b, END_RECORD_SIZE);
  SkipBytes(ReadLe16(b + 16));
}

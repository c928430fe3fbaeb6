// The DOS services of the stand-in: one call per int 21h function, over POSIX files and folders.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/win16/win16.h"

// Every service returns 0 on success or the DOS error code real DOS gives in that situation.
constexpr WORD DOSERR_INVALID_FUNCTION = 1;
constexpr WORD DOSERR_FILE_NOT_FOUND = 2;
constexpr WORD DOSERR_PATH_NOT_FOUND = 3;
constexpr WORD DOSERR_TOO_MANY_FILES = 4;
constexpr WORD DOSERR_ACCESS_DENIED = 5;
constexpr WORD DOSERR_INVALID_HANDLE = 6;
constexpr WORD DOSERR_INVALID_ACCESS = 12;
constexpr WORD DOSERR_INVALID_DRIVE = 15;
constexpr WORD DOSERR_CURRENT_DIRECTORY = 16;
constexpr WORD DOSERR_NO_MORE_FILES = 18;
constexpr WORD DOSERR_SEEK = 25;
constexpr WORD DOSERR_FILE_EXISTS = 80;
constexpr WORD DOSERR_LFN_UNSUPPORTED = 0x7100;

// Attribute bits of files and search records.
enum {
  DOSATTR_READONLY = 0x01,
  DOSATTR_HIDDEN = 0x02,
  DOSATTR_SYSTEM = 0x04,
  DOSATTR_VOLUME = 0x08,
  DOSATTR_FOLDER = 0x10,
  DOSATTR_ARCHIVE = 0x20,
};

// Actions of the extended open (716Ch) and the volume flag that says long names work (71A0h).
enum {
  LFN_ACTION_OPEN = 0x0001,
  LFN_ACTION_TRUNCATE = 0x0002,
  LFN_ACTION_CREATE = 0x0010,
  LFN_VOLUME_LONG_NAMES = 0x4000,
};

// Byte offsets of the fields of the 43-byte search record that 4Eh/4Fh fill in the transfer area.
enum {
  DTA_ATTRIBUTE = 21,
  DTA_TIME = 22,
  DTA_DATE = 24,
  DTA_SIZE = 26,
  DTA_NAME = 30,
  DTA_SIZE_BYTES = 43,
};

// The record the long-filename find (714Eh) fills: 318 bytes.
struct LfnFindData {
  uint32_t attributes;
  uint64_t creationTime;
  uint64_t accessTime;
  uint64_t writeTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint8_t reserved[8];
  char longName[260];
  char shortName[14];
} __attribute__((packed));
static_assert(sizeof(LfnFindData) == 318, "LfnFindData is the 318-byte long-name find record");

// ---- Handles: 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 5701h, 716Ch ----
WORD DosCreate(const char* path, WORD attributes, WORD* handle);                  // 3Ch
WORD DosOpen(const char* path, BYTE mode, WORD* handle);                          // 3Dh
WORD DosClose(WORD handle);                                                       // 3Eh
WORD DosRead(WORD handle, void* buffer, WORD count, WORD* done);                  // 3Fh
WORD DosWrite(WORD handle, const void* buffer, WORD count, WORD* done);           // 40h
WORD DosSeek(WORD handle, int origin, int32_t offset, uint32_t* position);        // 42h
WORD DosSetFileTime(WORD handle, WORD time, WORD date);                           // 5701h
WORD DosLfnOpen(const char* path, WORD mode, WORD attributes, WORD action, WORD* handle,
                WORD* actionTaken);                                               // 716Ch

// ---- Folders, names and attributes: 39h, 3Ah, 3Bh, 41h, 4300h, 4301h and 7139h, 713Bh, 7160h ----
WORD DosRemoveDir(const char* path);                                              // 3Ah
WORD DosChangeDir(const char* path);                                              // 3Bh
WORD DosDelete(const char* path);                                                 // 41h
WORD DosGetAttributes(const char* path, WORD* attributes);                        // 4300h
WORD DosSetAttributes(const char* path, WORD attributes);                         // 4301h
WORD DosLfnMakeDir(const char* path);                                             // 7139h
WORD DosLfnChangeDir(const char* path);                                           // 713Bh
// 7160h: subfunction 0 full path, 1 short path, 2 long path; result gets at most 260 bytes.
WORD DosLfnTruePath(BYTE subfunction, const char* path, char* result);
// 71A0h: flags and limits of the volume whose root is given ("C:\").
WORD DosLfnVolumeInfo(const char* root, char* fsName, WORD fsNameSize, WORD* flags,
                      WORD* maxName, WORD* maxPath);
// The path services by function number (39h, 3Ah, 3Bh, 41h, 7139h, 713Ah, 713Bh, 7141h).
WORD DosPathFunction(WORD function, const char* path);

// ---- Drives: 0Eh, 19h ----
BYTE DosSelectDisk(BYTE drive);   // 0 = A:; returns the number of drive letters
BYTE DosGetCurrentDisk();

// ---- Searches: 1Ah, 2Fh, 4Eh, 4Fh and 714Eh, 71A1h ----
void DosSetDta(void* area);                                                       // 1Ah
void* DosGetDta();                                                                // 2Fh
WORD DosFindFirst(const char* pattern, WORD attributes);                          // 4Eh
WORD DosFindNext();                                                               // 4Fh
WORD DosLfnFindFirst(const char* pattern, WORD allowed, WORD required, WORD dateFormat,
                     LfnFindData* data, WORD* searchHandle);                      // 714Eh
WORD DosLfnFindClose(WORD searchHandle);                                          // 71A1h

// ---- System profiles ----
enum SystemProfile { PROFILE_WIN31, PROFILE_WIN95, PROFILE_WINNT };
void DosSetProfile(SystemProfile profile);
SystemProfile DosGetProfile();

// ---- Set-up and helpers for the rest of the stand-in, the tools and the tests ----
// Drive table back to C: = "/", current drive C:, its folder the host's current directory, all
// handles and searches closed, faults and undeletable files cleared, profile WIN95. The file
// services' long-name answer is theirs: callers that use them call DosFsResetCache too.
void DosReset();
void DosMapDrive(char letter, const char* hostFolder);
// A drive whose root is a folder the process holds open, reached as /proc/self/fd/N: the path
// is kept as it is, never resolved to the folder's names. Mapping the same path again leaves the
// drive and its current folder as they are.
void DosMapHeldFolder(char letter, const char* path);
// A drive whose folders always exist, whose files can be created and written (the bytes are
// discarded and counted) and time-stamped: lets the building tool test an archive for real.
void DosMapNullDrive(char letter);
uint32_t DosNullBytesWritten();
// DOS path (OEM, relative to the current drive and folder, short names resolved) to host path;
// false for a path DOS would refuse or a buffer too small.
bool DosPathToHost(const char* dosPath, char* hostPath, size_t size);
// The same for an entry that exists: *st gets its status as stat() gives it (a link followed),
// from the look-up itself where it can; false when there is no such entry.
bool DosPathToHostEntry(const char* dosPath, char* hostPath, size_t size, struct stat* st);
// Host path to DOS path in long form (OEM where the name has an OEM form); false when no drive
// holds it or the buffer is too small.
bool HostPathToDos(const char* hostPath, char* dosPath, size_t size);
// Finds `name` (host characters) in host folder `folder` as DOS looks names up: the exact name,
// else one that differs in letter case only, through the folder's index (read once for many
// look-ups). True with the host's own name put in `name`, which holds NAME_MAX + 1 bytes.
bool DosFindHostName(const char* folder, char* name);

// Tells on standard error that the file or folder `dosPath` (relative to the current folder,
// or full) could not be deleted and stays, by its host path: "... left behind: /tmp/x/FILE".
void DosTellLeftBehind(const char* dosPath);

// Fault injection, n counted from the call (1 = the next call): that read or write fails with
// access denied, or that write writes only half the bytes asked, as on a full disk.
void DosFailNthRead(int n);
void DosFailNthWrite(int n);
void DosShortNthWrite(int n);
// 41h and 3Ah answer access denied for this host file or folder while on.
void DosSetUndeletable(const char* hostPath, bool on);

// ---- Code pages 437 (OEM) and 1252 (ANSI): the upper 128 bytes ----
extern const uint16_t Cp437Unicode[128];
extern const uint8_t OemToAnsiTable[128];
extern const uint8_t AnsiToOemTable[128];
// One UTF-8 character at s: its length (0 for an invalid sequence) and *code.
int DecodeUtf8(const uint8_t* s, uint32_t* code);
// Valid UTF-8 with at least one character beyond ASCII: how names outside code page 437 are kept.
bool IsMultiByteUtf8(const char* s);

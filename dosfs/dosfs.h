// DOS file services: file handles and error codes, path services and long-filename support.
#pragma once
#include "startup/sfx_state.h"
#include "platform/dos/dos.h"

enum {
  OPEN_READ = 0x0000,
  OPEN_WRITE = 0x0001,
  OPEN_READWRITE = 0x0002,
  OPEN_APPEND = 0x0008,
  OPEN_CREATE = 0x0100,
  OPEN_TRUNCATE = 0x0200,
  OPEN_EXCLUSIVE = 0x0400,
  OPEN_TEXT = 0x4000,
  OPEN_BINARY = 0x8000,
};

// The 43-byte DOS search record.
struct FindRecord {
  uint8_t reserved[21];
  uint8_t attribute;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[13];
} __attribute__((packed));
static_assert(sizeof(FindRecord) == 43, "FindRecord is the 43-byte DOS search record");

// File handles and error codes.
int FileOpen(const char* name, WORD flags);
int FileRead(int handle, void* buffer, WORD count);
int FileWrite(int handle, const void* buffer, WORD count);
int32_t FileSeek(int handle, int32_t offset, int origin);
int FileClose(int handle);
WORD FileSetTime(int handle, WORD date, WORD time);
int MapDosError();
int LongNamesUnavailable();
// Forgets the cached answer of LongNamesUnavailable, so the next call asks the system again.
void DosFsResetCache();

// Path services.
int VolumeHasLongNames();
int DosPathCall(const char* path, uint8_t function);
int DirChange(const char* path);
int DirCreate(const char* path);
int DirChangeWithDrive(char* path);
int PathExists(const char* path);
WORD FindFirst(const char* pattern, WORD mask, FindRecord* record);
WORD FindNext(FindRecord* record);
WORD FileDelete(const char* path);
WORD DirRemove(char* path);
void PathShortName(char* destination, const char* source);
void PathLongName(char* destination, const char* source);

// What the last long-name search of PathExists found (nothing in the program reads it).
extern LfnFindData FindData;

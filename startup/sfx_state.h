// The stub's one process-wide state record, its file records and the shared constants.
#pragma once
#include <stdint.h>
#include "platform/win16/win16.h"

// ---- Stub header (lives verbatim in the stub's initialised data; see startup/header.cpp) ----
enum {
  SFX_HEADER_SIZE = 42,
  SFX_HDR_SIGNATURE = 0,
  SFX_HDR_STUB_CRC = 8,
  SFX_HDR_STUB_SIZE = 12,
  SFX_HDR_CONFIG_OFFSET = 16,
  SFX_HDR_END_RECORD_OFFSET = 20,
  SFX_HDR_TOTAL_SIZE = 24,
  SFX_HDR_FLAGS = 28,
  SFX_HDR_RESERVED = 30,
  SFX_HDR_WAIT_MODULE = 32,
};
extern uint8_t SfxHeader[SFX_HEADER_SIZE];

// Little-endian field readers over any byte block.
inline uint16_t ReadLe16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint32_t HeaderStubCrc() { return ReadLe32(SfxHeader + SFX_HDR_STUB_CRC); }
inline uint32_t HeaderStubSize() { return ReadLe32(SfxHeader + SFX_HDR_STUB_SIZE); }
inline uint32_t HeaderConfigOffset() { return ReadLe32(SfxHeader + SFX_HDR_CONFIG_OFFSET); }
inline uint32_t HeaderEndRecordOffset() { return ReadLe32(SfxHeader + SFX_HDR_END_RECORD_OFFSET); }
inline uint32_t HeaderTotalSize() { return ReadLe32(SfxHeader + SFX_HDR_TOTAL_SIZE); }
inline uint16_t HeaderFlags() { return ReadLe16(SfxHeader + SFX_HDR_FLAGS); }
inline const char* HeaderWaitModule() { return (const char*)(SfxHeader + SFX_HDR_WAIT_MODULE); }

// ---- SfxFlags ----
enum {
  FLAG_USE_CTL3D = 0x0001,
  FLAG_WAIT_FOR_MODULE = 0x0004,
  FLAG_WARN_NO_LFN = 0x0008,
  FLAG_CUSTOM_TITLE = 0x0010,
  FLAG_WAIT_MODE = 0x0040,
  FLAG_PASSWORD = 0x0100,
  FLAG_AUTO = 0x0200,
  FLAG_PLATFORM_SUBDIR = 0x0400,
  FLAG_INFO_BUTTON = 0x2000,
  FLAG_NO_BANNER = 0x4000,
};

// ---- Sizes of the fixed blocks and text fields ----
enum {
  IO_BLOCK_SIZE = 2068,        // InputBuffer / OutputBuffer allocation
  IO_CHUNK = 2048,             // bytes of each I/O block in use
  WINDOW_BLOCK_SIZE = 32776,   // SlidingWindow allocation
  WINDOW_SIZE = 32768,         // bytes of the window in use
  PATH_FIELD = 261,            // ownPath, targetName, ansiName, extractFolder
  COMMAND_FIELD = 200,
  MESSAGE_TEXT_SIZE = 256,
  ABOUT_TEXT_SIZE = 516,
  CUSTOM_TITLE_SIZE = 65,
  SCRATCH_TEXT_SIZE = 500,
  MESSAGE_AREA_SIZE = 3438,
  CONFIG_MAX_STORED = 1500,
  CONFIG_MAX_INFLATED = 3584,
};

// The 26 bytes that follow a local file header signature.
struct LocalHeader {
  uint16_t versionNeeded;
  uint16_t gpFlags;
  uint16_t method;
  uint16_t modTime;
  uint16_t modDate;
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
};

// What LaunchAndWait tells the Setup command.
enum LaunchOutcome { FolderNotEntered, NotStarted, DoneWaitOver, Cancelled, CommandEnded };

struct SfxState {
  // Program start and shutdown
  HINSTANCE instance;
  char ownPath[PATH_FIELD];
  char* scratchText;            // 500 bytes
  char* messageText;            // 256 bytes
  char* aboutText;              // 516 bytes
  char* customTitle;            // 65 bytes
  char command[COMMAND_FIELD];
  HICON icon;
  WORD autoMode;
  WORD waitMode;
  WORD encrypted;
  WORD windows95;
  WORD ctl3dRegistered;
  HMODULE ctl3dLibrary;
  FARPROC ctl3dUnregister;
  CATCHBUF startupCatch;        // the start-up catch point
  CATCHBUF* activeCatch;        // the innermost catch point ExtractAbort lands on

  // Self-check, buffers and CRC
  int16_t archiveHandle;        // 0 when not open
  uint8_t* SlidingWindow;
  uint8_t* InputBuffer;
  uint8_t* OutputBuffer;
  uint32_t* Crc32Table;
  uint32_t runningCrc;

  // Message table
  char* messageBase;

  // Archive walk and entry data
  LocalHeader localHeader;
  WORD entryHasDescriptor;
  char targetName[PATH_FIELD];
  char ansiName[PATH_FIELD];
  uint8_t* inputPtr;
  WORD inputLeft;
  uint8_t* outputPtr;
  WORD outputCount;
  int16_t outputHandle;         // 0 when not open
  uint32_t bytesDone;
  uint32_t bytesShown;
  WORD extracting;
  CATCHBUF passCatch;           // the catch point of an extraction pass

  // Inflater
  uint32_t bitBuffer;
  WORD bitCount;
  WORD windowPos;
  WORD lastByte;
  WORD memoryMode;
  uint8_t* memoryLimit;         // memory mode: end of the destination area (decode stops there)
  WORD endFetches;              // fetches of this stream that found the input used up

  // Decryption
  uint32_t key0, key1, key2;
  char* password;               // NUL-terminated, its own block; 0 when none

  // Main dialog
  HWND mainDialog;
  WORD meterVisible;
  WORD meterTimer;
  uint8_t cancelRequested;
  WORD waitingForDone;
  WORD commandRunning;

  // Temporary folder
  char extractFolder[PATH_FIELD];
  WORD keepFolder;

  // DOS file services
  WORD lastDosError;
  WORD errorNumber;
};

extern SfxState sfx;

// Shared helpers of the whole stub (startup/crc32.cpp).
void BuildCrc32Table();
void Crc32Update(const uint8_t* buffer, WORD count);

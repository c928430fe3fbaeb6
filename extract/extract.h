// Extraction engine: archive walk, entry naming, entry data pipeline, run control, fatal errors.
#pragma once
#include "startup/sfx_state.h"
#include "inflate/seam.h"   // NextInputByte, FlushOutput, FatalError, NotEnoughMemoryText, NoteMemoryDecodeBlocks

// Fatal errors and the abort exit.
[[noreturn]] void ExtractAbort(int code);
[[noreturn]] void FatalHeaderCorrupt();
[[noreturn]] void ReportReadError();
extern const char HeaderCorruptText[];
extern const char NoMemoryForResourcesText[];
extern const char ProgramCaption[];   // "Tarvix Self-Extractor"

// Archive walker.
void WalkArchive();
void ReadLocalEntry();
void SkipCentralRecord();
void SkipEndRecord();
void ReadName(WORD length, char* destination);

// Entry naming and target preparation.
void SanitizeShortName();
BOOL IsInvalidShortNameChar(uint8_t c);
BOOL PrefixExtractFolder();
BOOL CheckModuleInUse(const char* path);
BOOL CreateParentFolders();
char* BaseName(char* path);

// Entry data pipeline.
void ExtractEntryData();
void CreateOutputFile();
WORD RefillInput();
void SetOutputFileTime();

// Extraction run control.
int ExtractAll();
void CheckWrite(int result);
BOOL PollAbort();
void ShowUnzippingStatus();
void FormatUnzippingText(char* destination);
void SetCursorShape(LPCSTR cursorId);

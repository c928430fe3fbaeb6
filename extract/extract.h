// Extraction engine: archive walk, entry naming, entry data pipeline, run control, fatal errors.
#pragma once
#include "startup/sfx_state.h"

// Fatal errors and the abort exit.
[[noreturn]] void ExtractAbort(int code);
[[noreturn]] void FatalError(const char* text);
[[noreturn]] void FatalHeaderCorrupt();
[[noreturn]] void ReportReadError();
extern const char HeaderCorruptText[];
extern const char NotEnoughMemoryText[];
extern const char NoMemoryForResourcesText[];
extern const char ProgramCaption[];   // "Tarvix Self-Extractor"
// Notes the blocks of an in-memory decode (compressed copy, output area; LocalAlloc blocks, 0 for
// none) that FatalError releases when it interrupts that decode. The caller clears the note (0, 0)
// when the decode has ended normally.
void NoteMemoryDecodeBlocks(HLOCAL compressedCopy, HLOCAL output);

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
int NextInputByte(WORD* variable);
WORD RefillInput();
void FlushOutput();
void SetOutputFileTime();

// Extraction run control.
int ExtractAll();
void CheckWrite(int result);
BOOL PollAbort();
void ShowUnzippingStatus();
void FormatUnzippingText(char* destination);
void SetCursorShape(LPCSTR cursorId);

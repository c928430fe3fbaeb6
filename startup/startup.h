// Start-up and configuration: self-check, configuration record, main procedure, message table.
#pragma once
#include "startup/sfx_state.h"
#include "message_ids.h"   // generated from startup/messages.txt: MSG_*

// Self-check of the program's own file (header.cpp / selfcheck.cpp).
BOOL OpenAndVerifySelf();
void OpenOwnFile();
void VerifyStubCrc(uint32_t size, uint32_t expectedCrc, const uint8_t* signature);
void AllocIoBuffers();

// Configuration record.
void ReadConfig();

// Main procedure and its helpers.
int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int show);
void ParseCommandLine(LPSTR text);
void Ctl3dSetup(BOOL enable, HINSTANCE instance);
void ReleaseWorkBuffers();
// The first steps of the start: the text blocks, and the program's own path in sfx.ownPath.
void AllocTextBlocks();
void FindOwnPath();
// Steps of the main procedure: the Win32\ or Win16\ prefix of the command, and the question
// asked when drive C: has no long file names (false: the user chose to stop).
void ApplyPlatformPrefix();
BOOL ConfirmLongNames();

// Embedded message table and dialog templates.
enum { PACKED_PASSWORD_AREA = 600 };
extern const uint8_t PackedMessages[];
extern const WORD PackedMessagesSize;
extern const uint8_t PackedPasswordDialog[];
extern const WORD PackedPasswordDialogSize;
extern const WORD MessageOffsets[49];
void LoadMessageTable();
char* GetMessageText(int index);

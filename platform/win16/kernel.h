// Extensions of the KERNEL and GDI stand-in that tests use: fault injection and private folders.
#pragma once
#include "platform/win16/internal.h"

// Makes the n-th global or local allocation from now fail (1 = the next one); 0 turns it off.
void KernelFailNthAlloc(int n);
void KernelResetMemory();

// Points the temporary-file folder and the Windows folder at these host folders (0 keeps the
// per-user default). The folders must still pass the privacy check to be used.
void KernelSetFolders(const char* tempHost, const char* windowsHost);

// Makes the next WinExec return this value without starting anything (0 turns it off), so that
// tests can reach the boundary between failure codes (below 32) and instance handles.
void KernelForceExecResult(UINT result);

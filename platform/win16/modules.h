// The module records, shared by the module calls (kernel.cpp) and the program starts
// (kernel_exec.cpp).
#pragma once
#include <sys/types.h>
#include "platform/win16/internal.h"

// Handles below 32 stand for this process's own instance (the process start hands one to
// WinMain); every other module handle is MODULE_BASE plus a record index.
enum { MODULE_BASE = 0x0400, MAX_MODULES = 32, HOST_PATH = 512 };
enum ModuleKind { MODULE_FREE, MODULE_CHILD, MODULE_FOUND };

struct ModuleRecord {
  ModuleKind kind;
  pid_t pid;
  bool ended;                   // a child that has been reaped
  unsigned long long started;   // process start time, so a reused pid is not taken for it
  char path[HOST_PATH];         // host path of the program file
};

// Records (kernel.cpp).
ModuleRecord* KernelNewModule();   // a free record, emptied (those of programs gone are reused); 0 none
HINSTANCE KernelModuleHandle(const ModuleRecord* m);
const char* KernelBaseName(const char* path);   // after the last '/', '\\' or ':'

// The command started last (kernel_exec.cpp).
void KernelChildEnded(pid_t pid);    // a child was reaped: the command's gives the terminal back
void KernelCommandGone(pid_t pid);   // it and all it left behind have ended: signals are ours again
void KernelResetExec();              // tests: no forced WinExec result, no command

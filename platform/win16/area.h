// The run's private area, its signals and its started command, as the stand-in's files share them.
#pragma once
#include <sys/types.h>

// ---- The private area (temp.cpp) ----
// Removes the area with everything in it, or keeps it and says on standard error where it is,
// as the run's options and the command's fate ask. Runs at exit and on the signal path.
void AreaFinish();
// The signal path: removes everything the run wrote (in --target's folder too) and the area.
void AreaRemoveWritten();
// Kernel resets for tests: the area is closed and removed, the next use makes a new one.
void AreaReset();
// The host path an area path stands for ("/proc/self/fd/N/x" -> the real folder's path + "/x").
void AreaRealPath(const char* host, char* real, unsigned size);

// ---- Processes (kernel.cpp) ----
// True while the process runs and is the one that started at `started` (clock ticks after boot).
bool KernelProcessAlive(pid_t pid, unsigned long long started);
unsigned long long KernelProcessStart(pid_t pid);

// ---- The started command (kernel_exec.cpp) ----
// The process group of the command started last while any of its processes runs; else 0.
pid_t KernelCommandGroup();
// The host folder the failed or still running command was started in ("" when none).
const char* KernelCommandFolder();
// Wakes a wait of the message loop (async-signal-safe).
void KernelWake();

// ---- Signals (signals.cpp) ----
// Catches SIGINT, SIGTERM and SIGHUP from now on: while the command runs they go to its process
// group, otherwise the run stops at the next safe point, removes what it wrote and ends.
void RunSignalsInstall();
// A safe point of the run: the message loop calls it before it looks for a message.
void RunSafePoint();
// Set by the terminal display: puts the terminal back as it was; called on the signal path
// before the run ends (never from inside a signal handler).
extern void (*RunRestoreTerminal)();

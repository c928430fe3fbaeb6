// The self-extracting file's own options: what the entry takes out of the command line before
// the stub's own parser sees it, the exit status a run ends with, and the inspecting actions.
#pragma once
#include <stdio.h>

enum { STUB_INSTANCE = 1 };   // the instance handle WinMain gets

enum RunAction { ACTION_RUN, ACTION_HELP, ACTION_LIST, ACTION_CHECK, ACTION_USAGE_ERROR };

// The program's name as the user called it, for messages.
extern const char* ProgramName;

// Takes our --options (and their values) out of argv, keeping the other words in order;
// fills TheRunMode. On a usage error the reason and the usage are on standard error and
// nothing has been done.
RunAction TakeOptions(int* argc, char** argv);
void PrintUsage(FILE* out);

// The exit status of a run of WinMain, from what the stand-ins saw; says on standard error why
// an unattended run that gave up stopped.
int RunExitStatus();

// --help, --list and --check: the self-check, then the action; their exit status.
int RunInspection(RunAction action);

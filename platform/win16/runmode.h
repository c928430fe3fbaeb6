// What the program's own command-line options ask of the stand-ins, and what the stand-ins saw
// of the run that the program's exit status is made from. The entry fills the options before
// WinMain; the parts of the platform they concern read them. Nothing of the stub's own
// procedures reads or writes this record.
#pragma once
#include <signal.h>

// The exit statuses of a self-extracting file, besides a command's own status.
enum RunExitStatus {
  EXIT_USAGE = 2,            // our own options were wrong: nothing was done
  EXIT_STUB_FAILURE = 125,   // the stub's own failure (damaged file, extraction, folder, password)
  EXIT_NOT_EXECUTABLE = 126, // the command was found but could not be started
  EXIT_NOT_FOUND = 127,      // the command was not found
  EXIT_CANCELLED = 130,      // the user cancelled
  EXIT_SIGNAL_BASE = 128     // a process ended by signal N: 128 + N
};

struct RunMode {
  // Options (set by the entry; zero: the default behaviour).
  const char* target;        // --target DIR: extract into this host folder and keep it
  bool keep;                 // --keep: run as usual, keep the extraction folder
  bool noexec;               // --noexec: extract, start nothing, keep the folder
  bool unattended;           // --unattended: the unattended rules even at a terminal
  bool passwordStdin;        // --password-stdin: the password is one line of standard input
  char** extraArgs;          // -- ARGS: added to the command's arguments, each kept whole
  int extraCount;
  // Observations (set by the stand-ins during the run).
  int commandStatus;         // the waited command's exit status as a shell reports it; -1 none
  int execStatus;            // WinExec started nothing: EXIT_NOT_FOUND or EXIT_NOT_EXECUTABLE; 0 none
  bool cancelled;            // a dialog was ended by its Cancel command (the user's, or Close)
  bool stopBoxShown;         // a message box with the stop icon told of a failure
  bool unanswered;           // an unattended run had to cancel a dialog nobody could answer
  const char* lastBoxText;   // the text the last message box was given, and its answer
  int lastBoxAnswer;
  volatile sig_atomic_t signal;   // the signal (SIGINT, SIGTERM, SIGHUP) that ends the run; 0 none
};

extern RunMode TheRunMode;

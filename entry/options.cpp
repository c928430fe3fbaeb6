// Our own options on the self-extracting file: --words taken out before the stub's parser.
#include "entry/options.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/win16/runmode.h"

const char* ProgramName = "";

// Our options, in the order of RunAction after ACTION_RUN, then --target, then the switches.
// One text, not a table of pointers, so that the program image needs no relocations for it.
static const char kOptionNames[] =
    "help\0list\0check\0target\0noexec\0keep\0unattended\0password-stdin\0";
enum { TARGET_OPTION = 3, NOEXEC_OPTION };
// Where each switch (--noexec and on) is kept in the run record.
static const uint8_t kSwitchFields[] = {offsetof(RunMode, noexec), offsetof(RunMode, keep),
                                        offsetof(RunMode, unattended), offsetof(RunMode, passwordStdin)};

void PrintUsage(FILE* out) {
  fprintf(out,
          "usage: %s [--help | --list | --check] [--target DIR] [--noexec] [--keep]\n"
          "       [--unattended] [--password-stdin] [-auto | -noauto | -wait] [-- ARGS...]\n",
          ProgramName);
}

// The reason is `option value problem`, on one line.
static RunAction UsageError(const char* option, const char* value, const char* problem) {
  fprintf(stderr, "%s: %s%s%s\n", ProgramName, option, value, problem);
  PrintUsage(stderr);
  return ACTION_USAGE_ERROR;
}

// The folder --target names: made when missing, else it must be an empty folder. The record
// keeps its full path, so that a later change of the current folder does not move it.
static const char* PrepareTarget(char* folder) {
  // The missing folders of the path first, then the folder itself.
  for (char* p = folder + 1; *p; p++)
    if (*p == '/') {
      *p = 0;
      mkdir(folder, 0777);
      *p = '/';
    }
  if (mkdir(folder, 0777) != 0) {
    if (errno != EEXIST) return ": cannot be made";
    DIR* dir = opendir(folder);
    if (!dir) return errno == ENOTDIR ? ": is not a folder" : ": cannot be read";
    int entries = 0;
    while (struct dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) entries++;
    closedir(dir);
    if (entries) return ": is not empty";
  }
  static char full[PATH_MAX];
  TheRunMode.target = realpath(folder, full) ? full : folder;
  return 0;
}

RunAction TakeOptions(int* argc, char** argv) {
  if (*argc < 1) return ACTION_RUN;   // started without even a program name
  const char* base = strrchr(argv[0], '/');
  ProgramName = base ? base + 1 : argv[0];
  RunAction action = ACTION_RUN;
  char* target = 0;
  int kept = 1;
  for (int i = 1; i < *argc; i++) {
    const char* word = argv[i];
    if (word[0] != '-' || word[1] != '-') {
      argv[kept++] = argv[i];
      continue;
    }
    if (!word[2]) {   // "--": the rest goes to the command
      TheRunMode.extraArgs = argv + i + 1;
      TheRunMode.extraCount = *argc - i - 1;
      break;
    }
    int option = 0;
    const char* name = kOptionNames;
    for (; *name && strcmp(word + 2, name); name += strlen(name) + 1) option++;
    switch (*name ? option : -1) {
      case -1: return UsageError(word, "", ": unknown option");
      case TARGET_OPTION:
        if (++i == *argc || !argv[i][0]) return UsageError(word, "", " needs a folder");
        target = argv[i];
        break;
      default:
        if (option > TARGET_OPTION)
          ((bool*)&TheRunMode)[kSwitchFields[option - NOEXEC_OPTION]] = true;
        else if (action == ACTION_RUN)
          action = (RunAction)(ACTION_HELP + option);
    }
  }
  *argc = kept;
  argv[kept] = 0;
  if (action == ACTION_RUN && target) {
    const char* problem = PrepareTarget(target);
    if (problem) return UsageError("--target ", target, problem);
  }
  return action;
}

// Starting programs: WinExec finds the program, plans how it is started and starts it in a
// process group of its own, never through a shell; the command started last (its group, its
// folder, the terminal) and the child-ended event.
#include <alloca.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "platform/display/display.h"
#include "platform/dos/dos.h"
#include "platform/win16/area.h"
#include "platform/win16/kernel.h"
#include "platform/win16/modules.h"
#include "platform/win16/runmode.h"

enum { MAX_ARGS = 64 };

// ---- The command started last ----

// Its process group (signals go there), the folder it was started in, and whether it was given
// the terminal.
static volatile pid_t commandGroup;
static char commandFolder[HOST_PATH];
static bool commandHasTerminal;

pid_t KernelCommandGroup() { return commandGroup; }

const char* KernelCommandFolder() {
  return commandGroup && kill(-commandGroup, 0) != 0 ? "" : commandFolder;
}

// The terminal goes back to our own process group once the command has ended.
static void TakeTerminalBack() {
  if (!commandHasTerminal) return;
  commandHasTerminal = false;
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  signal(SIGTTOU, SIG_DFL);
}

void KernelChildEnded(pid_t pid) {
  if (pid == commandGroup) TakeTerminalBack();
  DisplayHandOver(false);   // the terminal is ours again: the display takes it back
}

void KernelCommandGone(pid_t pid) {
  if (pid != commandGroup) return;
  commandGroup = 0;   // all gone: signals are ours again
  commandFolder[0] = 0;
}

// ---- The child-ended event ----

static int childPipe[2] = {-1, -1};

static void OnChildSignal(int) {
  int saved = errno;
  char b = 1;
  if (write(childPipe[1], &b, 1) < 0) {
  }   // a full pipe already says it
  errno = saved;
}

static void WatchChildren() {
  if (childPipe[0] >= 0) return;
  if (pipe2(childPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    childPipe[0] = childPipe[1] = -1;
    return;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnChildSignal;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, 0);
}

int KernelChildEventFd() { return childPipe[0]; }

void KernelWake() {
  char b = 1;
  if (childPipe[1] >= 0 && write(childPipe[1], &b, 1) < 0) {
  }
}

void KernelDrainChildEvents() {
  char buffer[64];
  if (childPipe[0] >= 0)
    while (read(childPipe[0], buffer, sizeof buffer) > 0) {
    }
}

#ifndef TVSE_STUB_IMAGE
static UINT forcedExecResult;   // test hook: the next WinExec's result, 0 when off

void KernelResetExec() {
  forcedExecResult = 0;
  commandGroup = 0;
  commandFolder[0] = 0;
}

// Test hook: the next WinExec gives `result` without starting anything.
void KernelForceExecResult(UINT result) { forcedExecResult = result; }
#endif

// ---- WinExec ----

// WinExec's results below 32, as Windows gives them.
enum { EXEC_NO_MEMORY = 0, EXEC_FILE_NOT_FOUND = 2, EXEC_PATH_NOT_FOUND = 3,
       EXEC_ACCESS_DENIED = 5, EXEC_BAD_FORMAT = 11 };

// Splits a command line at blanks; double quotes group blanks into one argument and are
// dropped. Writes the arguments into `store`; false when they do not fit.
static int SplitCommandLine(const char* line, char* store, size_t size, char** argv, int max) {
  int argc = 0;
  size_t used = 0;
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    if (argc == max - 1) return -1;
    argv[argc++] = store + used;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
      if (*p == '"') {
        quoted = !quoted;
        continue;
      }
      if (used + 1 >= size) return -1;
      store[used++] = *p;
    }
    store[used++] = 0;
  }
  argv[argc] = 0;
  return argc;
}

// Finds `name` in host folder `folder` without regard to case, as DOS finds names (the exact
// name wins); only a regular file, or a link to one, is taken.
static bool FindInFolder(const char* folder, const char* name, char* path, size_t size) {
  char found[NAME_MAX + 1];
  struct stat st;
  if (strlen(name) > NAME_MAX) return false;
  strcpy(found, name);
  return DosFindHostName(folder[0] ? folder : "/", found) &&
         snprintf(path, size, "%s/%s", folder, found) < (int)size && stat(path, &st) == 0 &&
         S_ISREG(st.st_mode);
}

// As FindInFolder, and a name without an extension may also have ".EXE" added.
static bool FindProgramIn(const char* folder, const char* name, char* path, size_t size) {
  if (FindInFolder(folder, name, path, size)) return true;
  if (strchr(KernelBaseName(name), '.')) return false;
  char withExe[NAME_MAX + 1];
  if (snprintf(withExe, sizeof withExe, "%s.EXE", name) >= (int)sizeof withExe) return false;
  return FindInFolder(folder, withExe, path, size);
}

static void SplitFolder(const char* hostPath, char* folder, size_t size, const char** name) {
  const char* slash = strrchr(hostPath, '/');
  size_t n = slash ? (size_t)(slash - hostPath) : 0;
  if (n >= size) n = size - 1;
  memcpy(folder, hostPath, n);
  folder[n] = 0;
  *name = slash ? slash + 1 : hostPath;
}

// Looks the program up: a name with a folder part through the DOS paths; a plain name in the
// current folder first, then in every folder of PATH. Returns 0 or a WinExec error.
static UINT LocateProgram(const char* program, char* path, size_t size) {
  char host[HOST_PATH], folder[HOST_PATH];
  const char* name;
  if (!DosPathToHost(program, host, sizeof host)) return EXEC_PATH_NOT_FOUND;
  SplitFolder(host, folder, sizeof folder, &name);
  struct stat st;
  if (strpbrk(program, "\\/:")) {
    if (stat(folder[0] ? folder : "/", &st) != 0 || !S_ISDIR(st.st_mode)) return EXEC_PATH_NOT_FOUND;
    return FindProgramIn(folder, name, path, size) ? 0 : EXEC_FILE_NOT_FOUND;
  }
  if (FindProgramIn(folder, name, path, size)) return 0;
  const char* list = getenv("PATH");
  for (const char* p = list ? list : ""; *p;) {
    const char* end = strchr(p, ':');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    if (n && n < sizeof folder) {
      memcpy(folder, p, n);
      folder[n] = 0;
      if (FindProgramIn(folder, program, path, size)) return 0;
    }
    p += n + (end ? 1 : 0);
  }
  return EXEC_FILE_NOT_FOUND;
}

// A little-endian field of `n` bytes.
static uint64_t Field(const unsigned char* p, int n) {
  uint64_t v = 0;
  while (n--) v = (v << 8) | p[n];
  return v;
}

// How a program file is started: directly, through its ELF interpreter, or through the
// interpreter of its #! line. Fills `prefix` with the arguments that go before the program's.
static UINT PlanStart(const char* path, char* store, size_t size, char** prefix, int* count) {
  unsigned char head[256];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? EXEC_ACCESS_DENIED : EXEC_FILE_NOT_FOUND;
  ssize_t n = read(fd, head, sizeof head);
  *count = 0;
  bool executable = access(path, X_OK) == 0;
  if (n >= 2 && head[0] == '#' && head[1] == '!') {
    close(fd);
    if (executable) return 0;   // the system reads the #! line itself
    // #!interpreter [one argument], as the system reads it.
    size_t i = 2, used = 0;
    while (i < (size_t)n && (head[i] == ' ' || head[i] == '\t')) i++;
    prefix[(*count)++] = store;
    while (i < (size_t)n && head[i] != ' ' && head[i] != '\t' && head[i] != '\n' && used + 1 < size)
      store[used++] = (char)head[i++];
    store[used++] = 0;
    while (i < (size_t)n && (head[i] == ' ' || head[i] == '\t')) i++;
    size_t argEnd = i;
    while (argEnd < (size_t)n && head[argEnd] != '\n') argEnd++;
    while (argEnd > i && (head[argEnd - 1] == ' ' || head[argEnd - 1] == '\t' || head[argEnd - 1] == '\r'))
      argEnd--;
    if (argEnd > i && used + (argEnd - i) + 1 < size) {
      prefix[(*count)++] = store + used;
      memcpy(store + used, head + i, argEnd - i);
      used += argEnd - i;
      store[used++] = 0;
    }
    if (argEnd >= (size_t)n && n == (ssize_t)sizeof head) return EXEC_BAD_FORMAT;   // no line end
    return store[0] == '/' ? 0 : EXEC_BAD_FORMAT;
  }
  bool elf = n >= 64 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  if (!elf) {
    close(fd);
    return EXEC_BAD_FORMAT;
  }
  if (executable) {
    close(fd);
    return 0;
  }
  // An ELF program without its execute bit runs through the interpreter it names (PT_INTERP).
  bool is64 = head[4] == 2, little = head[5] == 1;
  if (!little) {
    close(fd);
    return EXEC_BAD_FORMAT;
  }
  uint64_t phoff = is64 ? Field(head + 32, 8) : Field(head + 28, 4);
  unsigned phentsize = (unsigned)Field(head + (is64 ? 54 : 42), 2);
  unsigned phnum = (unsigned)Field(head + (is64 ? 56 : 44), 2);
  UINT result = EXEC_ACCESS_DENIED;   // a static program cannot be started without the bit
  unsigned need = is64 ? 56 : 32;
  for (unsigned i = 0; i < phnum && phentsize >= need; i++) {
    unsigned char ph[56];
    if (pread(fd, ph, need, (off_t)(phoff + (uint64_t)i * phentsize)) != (ssize_t)need) break;
    if (Field(ph, 4) != 3) continue;   // PT_INTERP
    uint64_t off = is64 ? Field(ph + 8, 8) : Field(ph + 4, 4);
    uint64_t len = is64 ? Field(ph + 32, 8) : Field(ph + 16, 4);
    if (len == 0 || len >= size / 2 || pread(fd, store, len, (off_t)off) != (ssize_t)len) {
      result = EXEC_BAD_FORMAT;
      break;
    }
    store[len] = 0;
    char* argv0 = store + len + 1;
    prefix[0] = store;
    prefix[1] = (char*)"--argv0";
    prefix[2] = argv0;
    snprintf(argv0, size - len - 1, "%s", path);
    *count = 3;
    result = 0;
    break;
  }
  close(fd);
  return result;
}

static UINT ErrnoResult(int error) {
  switch (error) {
    case ENOENT: return EXEC_FILE_NOT_FOUND;
    case ENOTDIR: return EXEC_PATH_NOT_FOUND;
    case EACCES: case EPERM: case ETXTBSY: return EXEC_ACCESS_DENIED;
    case ENOMEM: case E2BIG: case EAGAIN: return EXEC_NO_MEMORY;
  }
  return EXEC_BAD_FORMAT;
}

// Starts a host program, never through a shell. `show` is not used: programs show themselves.
static UINT StartProgram(LPCSTR commandLine) {
  static char words[4096], plan[HOST_PATH * 2];
  char* args[MAX_ARGS];
#ifndef TVSE_STUB_IMAGE
  if (forcedExecResult) {
    UINT result = forcedExecResult;
    forcedExecResult = 0;
    return result;
  }
#endif
  if (!commandLine) return EXEC_FILE_NOT_FOUND;
  if (TheRunMode.noexec) return MODULE_BASE + MAX_MODULES;   // started nothing: no program in use
  int argc = SplitCommandLine(commandLine, words, sizeof words, args, MAX_ARGS);
  if (argc < 0) return EXEC_NO_MEMORY;
  if (argc == 0) return EXEC_FILE_NOT_FOUND;

  ModuleRecord* m = KernelNewModule();
  if (!m) return EXEC_NO_MEMORY;
  char cwd[HOST_PATH];
  bool haveCwd = DosPathToHost(".", cwd, sizeof cwd);
  UINT error = LocateProgram(args[0], m->path, sizeof m->path);
  char* prefix[3];
  int prefixCount = 0;
  if (!error) error = PlanStart(m->path, plan, sizeof plan, prefix, &prefixCount);
  if (error) {
    if (haveCwd) snprintf(commandFolder, sizeof commandFolder, "%s", cwd);
    commandGroup = 0;
    return error;
  }

  // The full argument list: [interpreter and its arguments] program arguments... and the
  // run's own extra arguments, each kept whole. A program below the folder it starts in is
  // named from there: the run's own folders are reached through a handle that the new program
  // does not have.
  static char program[HOST_PATH + 2];
  size_t cwdLength = haveCwd ? strlen(cwd) : 0;
  if (cwdLength && !strncmp(m->path, cwd, cwdLength) && m->path[cwdLength] == '/')
    snprintf(program, sizeof program, ".%s", m->path + cwdLength);
  else
    AreaRealPath(m->path, program, sizeof program);
  char** argv = (char**)alloca((MAX_ARGS + 4 + TheRunMode.extraCount) * sizeof(char*));
  int n = 0;
  for (int i = 0; i < prefixCount; i++) argv[n++] = prefixCount == 3 && i == 2 ? program : prefix[i];
  argv[n++] = program;
  for (int i = 1; i < argc; i++) argv[n++] = args[i];
  for (int i = 0; i < TheRunMode.extraCount; i++) argv[n++] = TheRunMode.extraArgs[i];
  argv[n] = 0;

  WatchChildren();
  RunSignalsInstall();
  prctl(PR_SET_CHILD_SUBREAPER, 1);   // what the command leaves running stays ours to wait for
  bool terminal = tcgetpgrp(STDIN_FILENO) == getpgrp();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return EXEC_NO_MEMORY;
  DisplayHandOver(true);   // the command has the terminal while it runs
  pid_t pid = fork();
  if (pid < 0) {
    DisplayHandOver(false);
    close(report[0]);
    close(report[1]);
    return EXEC_NO_MEMORY;
  }
  if (pid == 0) {
    // The child: the DOS current folder becomes its folder, signals as a new program has them,
    // our own descriptors closed; exec failure goes back through the report pipe.
    // Its own process group, in the terminal's foreground when we had it.
    setpgid(0, 0);
    if (terminal) {
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, 0);
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (haveCwd && chdir(cwd) != 0) {
    }
    close_range(3, report[1] - 1, 0);
    close_range(report[1] + 1, ~0u, 0);
    execv(argv[0], argv);
    int error = errno;
    if (write(report[1], &error, sizeof error) < 0) {
    }
    _exit(127);
  }
  setpgid(pid, pid);
  commandGroup = pid;
  commandHasTerminal = terminal;
  if (haveCwd) snprintf(commandFolder, sizeof commandFolder, "%s", cwd);
  close(report[1]);
  int childError = 0;
  ssize_t got;
  do got = read(report[0], &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == (ssize_t)sizeof childError) {
    waitpid(pid, 0, 0);
    TakeTerminalBack();
    commandGroup = 0;
    DisplayHandOver(false);
    return ErrnoResult(childError);
  }
  m->kind = MODULE_CHILD;
  m->pid = pid;
  m->started = KernelProcessStart(pid);
  return KernelModuleHandle(m);
}

// A start that failed goes into the run record as the exit status it makes.
UINT WinExec(LPCSTR commandLine, UINT show) {
  UINT result = StartProgram(commandLine);
  if (result < 32)
    TheRunMode.execStatus = result == EXEC_FILE_NOT_FOUND || result == EXEC_PATH_NOT_FOUND
                                ? EXIT_NOT_FOUND : EXIT_NOT_EXECUTABLE;
  return result;
}

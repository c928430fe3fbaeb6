// Module records of the KERNEL stand-in: the programs we started and the processes found by name
// or path (GetModuleUsage, GetModuleHandle, GetModuleFileName), LoadLibrary, GetProcAddress, Throw.
#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/dos/dos.h"
#include "platform/win16/area.h"
#include "platform/win16/kernel.h"
#include "platform/win16/modules.h"
#include "platform/win16/runmode.h"

void Throw(CATCHBUF& buf, int code) {
  longjmp(buf, code);
}

// ---- Module records: programs we started and processes found by name or path ----

static ModuleRecord modules[MAX_MODULES];

// Reads /proc/<pid>/stat: the state letter and the start time; false when the process is gone.
static bool ProcessStat(pid_t pid, char* state, unsigned long long* started) {
  char name[64], text[1024];
  snprintf(name, sizeof name, "/proc/%d/stat", (int)pid);
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  const char* p = strrchr(text, ')');   // the command name may hold blanks and parentheses
  if (!p || p[1] != ' ') return false;
  *state = p[2];
  p += 2;
  for (int field = 3; field < 22 && p; field++) {   // field 22 is the start time
    p = strchr(p, ' ');
    if (p) p++;
  }
  *started = p ? strtoull(p, 0, 10) : 0;
  return true;
}

static bool ProcessAlive(pid_t pid, unsigned long long started) {
  char state;
  unsigned long long now;
  return ProcessStat(pid, &state, &now) && state != 'Z' && state != 'X' && now == started;
}

bool KernelProcessAlive(pid_t pid, unsigned long long started) { return pid > 0 && ProcessAlive(pid, started); }

unsigned long long KernelProcessStart(pid_t pid) {
  char state;
  unsigned long long started = 0;
  ProcessStat(pid, &state, &started);
  return started;
}

static ModuleRecord* RecordOf(HINSTANCE handle) {
  unsigned i = (unsigned)handle - MODULE_BASE;
  return i < MAX_MODULES && modules[i].kind != MODULE_FREE ? &modules[i] : 0;
}

// Reaps a child that has ended; true while it runs.
static bool ChildRunning(ModuleRecord* m) {
  if (m->ended) return false;
  int status;
  pid_t r = waitpid(m->pid, &status, WNOHANG);
  if (r == 0) return true;
  m->ended = true;   // reaped now, or reaped by someone else (no longer our child)
  if (r == m->pid)
    TheRunMode.commandStatus = WIFSIGNALED(status) ? EXIT_SIGNAL_BASE + WTERMSIG(status)
                                                   : WEXITSTATUS(status);
  KernelChildEnded(m->pid);
  return false;
}

// True while a process that command `group` left behind in its process group runs: as the
// reaper of our children's descendants we get those whose parent has gone; the ones that ended
// are reaped here.
static bool DescendantsRunning(pid_t group) {
  pid_t r;
  while ((r = waitpid(-group, 0, WNOHANG)) > 0) {
  }
  return r == 0;
}

static bool RecordAlive(ModuleRecord* m) {
  if (m->kind == MODULE_CHILD) return ChildRunning(m);
  return ProcessAlive(m->pid, m->started);
}

// A free record; records of programs that are gone are reused first.
ModuleRecord* KernelNewModule() {
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < MAX_MODULES; i++) {
      ModuleRecord* m = &modules[i];
      if (m->kind == MODULE_FREE || (pass == 1 && !RecordAlive(m))) {
        memset(m, 0, sizeof *m);
        return m;
      }
    }
  return 0;
}

HINSTANCE KernelModuleHandle(const ModuleRecord* m) {
  return (HINSTANCE)(MODULE_BASE + (m - modules));
}

// A program we started is in use until it and every process it left behind have ended.
int GetModuleUsage(HINSTANCE instance) {
  RunSafePoint();
  if (instance && instance < 32) return 1;   // this process
  ModuleRecord* m = RecordOf(instance);
  if (!m) return 0;
  if (RecordAlive(m)) return 1;
  if (m->kind != MODULE_CHILD || !m->pid) return 0;
  if (DescendantsRunning(m->pid)) return 1;
  KernelCommandGone(m->pid);
  return 0;
}

#ifndef TVSE_STUB_IMAGE
void KernelReset() {
  TheRunMode.commandStatus = -1;
  for (int i = 0; i < MAX_MODULES; i++) {
    ModuleRecord* m = &modules[i];
    if (m->kind == MODULE_CHILD && !m->ended) {
      kill(m->pid, SIGKILL);
      waitpid(m->pid, 0, 0);
    }
    m->kind = MODULE_FREE;
  }
  KernelDrainChildEvents();
  KernelResetMemory();
  KernelSetFolders(0, 0);
  AreaReset();
  KernelResetExec();
}
#endif

// ---- Names ----

const char* KernelBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

// Module names compare without case and without a final ".EXE".
static bool SameModule(const char* candidate, const char* wanted) {
  int a = (int)strlen(candidate), b = (int)strlen(wanted);
  if (a > 4 && strcasecmp(candidate + a - 4, ".exe") == 0) a -= 4;
  if (b > 4 && strcasecmp(wanted + b - 4, ".exe") == 0) b -= 4;
  return a == b && a > 0 && strncasecmp(candidate, wanted, a) == 0;
}

static bool ReadLink(const char* link, char* target, size_t size) {
  ssize_t n = readlink(link, target, size - 1);
  if (n <= 0) return false;
  target[n] = 0;
  size_t len = (size_t)n;
  const char* gone = " (deleted)";
  if (len > strlen(gone) && strcmp(target + len - strlen(gone), gone) == 0)
    target[len - strlen(gone)] = 0;
  return true;
}

// The file an argument names, made absolute from the process's own current folder.
static bool ArgumentPath(pid_t pid, const char* arg, char* path, size_t size) {
  if (arg[0] == '/') return snprintf(path, size, "%s", arg) < (int)size;
  char link[64], cwd[HOST_PATH];
  snprintf(link, sizeof link, "/proc/%d/cwd", (int)pid);
  if (!ReadLink(link, cwd, sizeof cwd)) return false;
  return snprintf(path, size, "%s/%s", cwd, arg) < (int)size;
}

// Does process `pid` run a program of module name `wanted`? Looks at its executable, its first
// argument (a loader may set it to the program it runs) and, for an interpreter, the script: the
// first of the next two arguments that is no option and names a file. On a match `path` gets the
// program file.
static bool ProcessIsModule(pid_t pid, const char* wanted, char* path, size_t size) {
  char link[64], exe[HOST_PATH], args[2048];
  snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
  if (ReadLink(link, exe, sizeof exe) && SameModule(KernelBaseName(exe), wanted))
    return snprintf(path, size, "%s", exe) < (int)size;

  snprintf(link, sizeof link, "/proc/%d/cmdline", (int)pid);
  int fd = open(link, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, args, sizeof args - 1);
  close(fd);
  if (n <= 0) return false;
  args[n] = 0;
  const char* arg = args;
  for (int i = 0; i < 3 && arg < args + n; i++, arg += strlen(arg) + 1) {
    if (i > 0 && arg[0] == '-') continue;
    struct stat st;
    if (SameModule(KernelBaseName(arg), wanted) && ArgumentPath(pid, arg, path, size) &&
        stat(path, &st) == 0 && S_ISREG(st.st_mode))
      return true;
    if (i > 0) break;
  }
  return false;
}

static ModuleRecord* RecordFound(pid_t pid, const char* path) {
  for (int i = 0; i < MAX_MODULES; i++)
    if (modules[i].kind != MODULE_FREE && modules[i].pid == pid && RecordAlive(&modules[i]))
      return &modules[i];
  char state;
  unsigned long long started;
  if (!ProcessStat(pid, &state, &started) || state == 'Z') return 0;
  ModuleRecord* m = KernelNewModule();
  if (!m) return 0;
  m->kind = MODULE_FOUND;
  m->pid = pid;
  m->started = started;
  snprintf(m->path, sizeof m->path, "%s", path);
  return m;
}

// Walks the running processes; `match` decides for each and fills the program's path.
typedef bool (*ProcessMatch)(pid_t pid, char* path, const void* wanted);

static HMODULE FindProcess(ProcessMatch match, const void* wanted) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  HMODULE found = 0;
  char path[HOST_PATH];
  while (struct dirent* e = readdir(proc)) {
    char* end;
    long pid = strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    char state;
    unsigned long long started;
    if (!ProcessStat((pid_t)pid, &state, &started) || state == 'Z') continue;
    if (!match((pid_t)pid, path, wanted)) continue;
    ModuleRecord* m = RecordFound((pid_t)pid, path);
    if (m) {
      found = KernelModuleHandle(m);
      break;
    }
  }
  closedir(proc);
  return found;
}

struct FileIdentity {
  const char* host;
  dev_t dev;
  ino_t ino;
};

static bool RunsFile(pid_t pid, char* path, const void* wanted) {
  const FileIdentity* file = (const FileIdentity*)wanted;
  char link[64];
  struct stat exe;
  snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
  if (stat(link, &exe) != 0 || exe.st_dev != file->dev || exe.st_ino != file->ino) return false;
  return snprintf(path, HOST_PATH, "%s", file->host) < HOST_PATH;
}

static bool RunsModule(pid_t pid, char* path, const void* wanted) {
  return ProcessIsModule(pid, (const char*)wanted, path, HOST_PATH);
}

// A module by name (a running program) or by the DOS path of its file (a loaded executable).
HMODULE GetModuleHandle(LPCSTR name) {
  if (!name || !name[0]) return 0;
  bool isPath = strpbrk(name, "\\/:") != 0;
  if (isPath) {
    char host[HOST_PATH];
    struct stat file;
    if (!DosPathToHostEntry(name, host, sizeof host, &file)) return 0;
    for (int i = 0; i < MAX_MODULES; i++) {   // our own programs, also those run by a loader
      struct stat own;
      ModuleRecord* m = &modules[i];
      if (m->kind == MODULE_CHILD && stat(m->path, &own) == 0 && own.st_dev == file.st_dev &&
          own.st_ino == file.st_ino && RecordAlive(m))
        return KernelModuleHandle(m);
    }
    FileIdentity identity = {host, file.st_dev, file.st_ino};
    return FindProcess(RunsFile, &identity);
  }
  for (int i = 0; i < MAX_MODULES; i++) {
    ModuleRecord* m = &modules[i];
    if (m->kind == MODULE_CHILD && SameModule(KernelBaseName(m->path), name) && RecordAlive(m))
      return KernelModuleHandle(m);
  }
  return FindProcess(RunsModule, name);
}

int GetModuleFileName(HINSTANCE module, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  char host[HOST_PATH], dos[HOST_PATH];
  if (module < 32) {
    if (!ReadLink("/proc/self/exe", host, sizeof host)) return 0;
  } else {
    ModuleRecord* m = RecordOf(module);
    if (!m) return 0;
    snprintf(host, sizeof host, "%s", m->path);
  }
  if (!HostPathToDos(host, dos, sizeof dos)) return 0;
  int n = (int)strlen(dos);
  if (n > size - 1) n = size - 1;
  memcpy(buffer, dos, n);
  buffer[n] = 0;
  return n;
}

// No 3-D controls library, nor any other, exists here.
HINSTANCE LoadLibrary(LPCSTR name) { return 2; }

FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) { return 0; }

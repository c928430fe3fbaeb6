// The run's private area, and GetTempFileName and GetWindowsDirectory inside it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "platform/dos/dos.h"
#include "platform/win16/area.h"
#include "platform/win16/kernel.h"
#include "platform/win16/runmode.h"

// Each run works in a folder of its own, "run-XXXXXXXX", made new inside the user's folder
// "tvse-UID" of the base: $TMPDIR when set, else /var/tmp (meant for large temporary data), else
// /tmp. The user's folder must be a real folder of ours closed to everyone else; every folder
// below it is made new by us (mode 0700) and used only through the handle we hold: the stand-in
// reaches the run's folder as /proc/self/fd/N, so nobody who can rename folders above it can
// redirect what we write. DOS sees the two folders below it as the roots of drives of their own,
// T: and W:, which also keeps the paths the program walks short. The run's folder holds "owner"
// (the run's process and start time), so that a later run of the same user removes it once its
// run is gone, "temp" (temporary names) and "windows" (the Windows directory). Options: --keep
// and --noexec extract into the Windows directory's TEMP folder, which the program never removes;
// --target makes that TEMP a link to the folder asked for.
enum { HOST_PATH = 512, TEMP_NAME_MAX = 144 };

#ifndef TVSE_STUB_IMAGE   // tests may put the two folders elsewhere
static char tempOverride[HOST_PATH];
static char windowsOverride[HOST_PATH];

void KernelSetFolders(const char* tempHost, const char* windowsHost) {
  snprintf(tempOverride, sizeof tempOverride, "%s", tempHost ? tempHost : "");
  snprintf(windowsOverride, sizeof windowsOverride, "%s", windowsHost ? windowsHost : "");
}
#else
static const char tempOverride[1] = "", windowsOverride[1] = "";
#endif

struct Area {
  int base;                 // the user's folder
  int run;                  // the run's folder
  char name[16];            // the run folder's name in the user's folder
  char real[HOST_PATH];     // the run folder's host path, for messages
  bool madeTarget;          // --target's folder was made by us
};
static Area area = {-1, -1, "", "", false};

static bool IsPrivate(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

static int OpenFolder(int at, const char* name) {
  return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens folder `name` of `at`, made new when `make`; -1 unless it is a private folder of ours.
static int OpenPrivate(int at, const char* name, bool make) {
  if (make && mkdirat(at, name, 0700) != 0) return -1;
  int fd = OpenFolder(at, name);
  if (fd >= 0 && !IsPrivate(fd)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Removes the entries of open folder `fd` and everything below them, never following a link.
static bool EmptyFolder(int fd) {
  fchmod(fd, 0700);   // a folder extracted read-only still gives up its entries
  DIR* dir = fdopendir(fd);
  if (!dir) return false;
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (!strcmp(name, ".") || !strcmp(name, "..") || unlinkat(fd, name, 0) == 0) continue;
    int sub = OpenFolder(fd, name);
    ok = sub >= 0 && EmptyFolder(sub) && unlinkat(fd, name, AT_REMOVEDIR) == 0 && ok;
  }
  closedir(dir);
  return ok;
}

static bool RemoveTreeAt(int at, const char* name) {
  int fd = OpenFolder(at, name);
  return fd >= 0 && EmptyFolder(fd) && unlinkat(at, name, AT_REMOVEDIR) == 0;
}

// A run folder whose owner is gone (its record names a process that no longer runs) is
// removed; one without a record (being made, or kept for the user) is left alone.
static void CollectLeftovers(int base) {
  DIR* dir = fdopendir(openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (struct dirent* e = dir ? readdir(dir) : 0) {
    if (strncmp(e->d_name, "run-", 4)) continue;
    int run = OpenPrivate(base, e->d_name, false);
    int record = openat(run, "owner", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    char text[64] = "";
    if (record >= 0 && read(record, text, sizeof text - 1) > 0) {
      char* end;
      pid_t pid = (pid_t)strtol(text, &end, 10);
      if (!KernelProcessAlive(pid, strtoull(end, 0, 10))) RemoveTreeAt(base, e->d_name);
    }
    close(record);
    close(run);
  }
  if (dir) closedir(dir);
}

static int OpenBase() {
  const char* parent = getenv("TMPDIR");
  if (!parent || parent[0] != '/') parent = access("/var/tmp", W_OK | X_OK) == 0 ? "/var/tmp" : "/tmp";
  int at = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char name[32];
  snprintf(name, sizeof name, "tvse-%u", (unsigned)geteuid());
  mkdirat(at, name, 0700);   // the user's folder may be there from an earlier run
  int base = OpenPrivate(at, name, false);
  close(at);
  return base;
}

// The run's folder, made on first use; checked again at every use.
static bool AreaReady() {
  if (area.run >= 0) return IsPrivate(area.run);
  int base = OpenBase();
  if (base < 0) return false;
  RunSignalsInstall();
  CollectLeftovers(base);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned seed = (unsigned)now.tv_nsec ^ ((unsigned)getpid() << 12);
  int run = -1;
  for (int attempt = 0; attempt < 100 && run < 0; attempt++, seed = seed * 1103515245u + 12345u) {
    snprintf(area.name, sizeof area.name, "run-%08x", seed);
    run = OpenPrivate(base, area.name, true);
  }
  char text[64];
  int n = snprintf(text, sizeof text, "%d %llu\n", (int)getpid(), KernelProcessStart(getpid()));
  int record = openat(run, "owner", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = record >= 0 && write(record, text, n) == n;
  close(record);
  if (!ok) {
    if (run >= 0) RemoveTreeAt(base, area.name);
    close(run);
    close(base);
    return false;
  }
  snprintf(text, sizeof text, "/proc/self/fd/%d", run);
  n = (int)readlink(text, area.real, sizeof area.real - 1);
  area.real[n > 0 ? n : 0] = 0;
  area.base = base;
  area.run = run;
  atexit(AreaFinish);
  return true;
}

void AreaRealPath(const char* host, char* real, unsigned size) {
  char prefix[40];
  int n = snprintf(prefix, sizeof prefix, "/proc/self/fd/%d", area.run);
  bool inArea = area.run >= 0 && !strncmp(host, prefix, n);
  snprintf(real, size, "%s%s", inArea ? area.real : "", host + (inArea ? n : 0));
}

// Folder `leaf` of the run's folder, made on first use, private, and named through the handle
// (/proc/self/fd/N/leaf), never by the folder's other names. DOS sees it as the root of a drive
// named by its first letter: T: for "temp", W: for "windows". With --target the Windows
// directory's TEMP is a link to the folder asked for, made when missing.
static bool AreaFolder(const char* leaf, char* host, char* dos, size_t dosSize) {
  if (!AreaReady()) return false;
  int fd = OpenPrivate(area.run, leaf, false);
  if (fd < 0) fd = OpenPrivate(area.run, leaf, true);
  if (fd < 0) return false;
  if (*leaf == 'w' && TheRunMode.target) {
    char real[HOST_PATH];
    if (mkdir(TheRunMode.target, 0777) == 0) area.madeTarget = true;
    if (realpath(TheRunMode.target, real)) symlinkat(real, fd, "TEMP");
  }
  close(fd);
  char drive = *leaf & ~0x20;
  snprintf(host, HOST_PATH, "/proc/self/fd/%d/%s", area.run, leaf);
  DosMapHeldFolder(drive, host);
  snprintf(dos, dosSize, "%c:", drive);
  return true;
}

static bool Folder(const char* override, const char* leaf, char* host, char* dos, size_t dosSize) {
  if (!override[0]) return AreaFolder(leaf, host, dos, dosSize);
#ifdef TVSE_STUB_IMAGE
  return false;
#endif
  snprintf(host, HOST_PATH, "%s", override);
  int fd = open(host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = IsPrivate(fd) && HostPathToDos(host, dos, dosSize);
  close(fd);
  return ok;
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  char host[HOST_PATH], dos[HOST_PATH];
  if (!Folder(windowsOverride, "windows", host, dos, sizeof dos)) return 0;
  UINT length = (UINT)strlen(dos);
  if (!buffer || length + 1 > size) return length + 1;   // the size the buffer would need
  memcpy(buffer, dos, length + 1);
  return length;
}

// "PPPXXXX.TMP": the first three characters of the prefix and four hexadecimal digits, in the
// private temporary folder. With `unique` 0 a free number is chosen and the file is created
// (empty, exclusively) to reserve the name; otherwise the name is only formed. Returns the
// number used, or 0 with an empty name when the folder is not usable, or when the run's options
// ask for a folder that is kept (the program then extracts into the Windows directory's TEMP).
int GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  char folder[HOST_PATH], dos[HOST_PATH], name[TEMP_NAME_MAX + 16];
  tempFileName[0] = 0;
  if (!tempOverride[0] && (TheRunMode.keep || TheRunMode.noexec || TheRunMode.target)) return 0;
  if (!Folder(tempOverride, "temp", folder, dos, sizeof dos)) return 0;
  int at = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  UINT number = unique;
  if (!number) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    number = (UINT)((now.tv_nsec / 1000) ^ getpid());
  }
  for (int attempt = 0; attempt < 0x10000 && at >= 0; attempt++, number++) {
    number &= 0xFFFF;
    if (!number) number = 1;
    int length = snprintf(name, sizeof name, "%s\\%.3s%04X.TMP", dos, prefix ? prefix : "", number);
    if (length >= TEMP_NAME_MAX) break;
    const char* file = strrchr(name, '\\') + 1;
    int fd = unique ? 0 : openat(at, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd > 0) close(fd);
    if (fd >= 0) {
      strcpy(tempFileName, name);
      break;
    }
    if (errno != EEXIST) break;
  }
  close(at);
  return tempFileName[0] ? (int)number : 0;
}

// ---- The end of the run ----

static void Finish(bool removeAll) {
  if (area.run < 0) return;
  char path[HOST_PATH];
  const char* left = KernelCommandFolder();   // the command could not start, or still runs
  if (TheRunMode.keep || TheRunMode.noexec) {
    snprintf(path, sizeof path, "/proc/self/fd/%d/windows/TEMP", area.run);
    left = path;
  }
  if (removeAll || TheRunMode.target) left = "";
  if (!*left && RemoveTreeAt(area.base, area.name)) {
  } else {
    unlinkat(area.run, "owner", 0);   // kept for the user: no later run takes it for a leftover
    char real[HOST_PATH];
    AreaRealPath(*left ? left : area.real, real, sizeof real);
    fprintf(stderr, "Tarvix Self-Extractor: files left in %s\n", real);
  }
  close(area.run);
  close(area.base);
  area.run = area.base = -1;
}

void AreaFinish() { Finish(false); }

// On the signal path: what was written goes, in the target folder too.
void AreaRemoveWritten() {
  if (area.run >= 0 && TheRunMode.target) {
    EmptyFolder(openat(area.run, "windows/TEMP", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (area.madeTarget) rmdir(TheRunMode.target);
  }
  Finish(true);
}

#ifndef TVSE_STUB_IMAGE
void AreaReset() {
  if (area.run >= 0) RemoveTreeAt(area.base, area.name);
  close(area.run);
  close(area.base);
  area.run = area.base = -1;
}
#endif

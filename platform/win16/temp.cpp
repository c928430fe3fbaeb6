// GetTempFileName and GetWindowsDirectory over private per-user folders.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "platform/dos/dos.h"
#include "platform/win16/kernel.h"

// Our folders live under $XDG_RUNTIME_DIR/tvse or else $HOME/.cache/tvse, never directly in a
// shared folder: another user who could create our temporary names first could plant files or
// links where we extract. Each folder we use must be a real folder (not a link), owned by us,
// and closed to everyone else (mode 0700 or stricter).
enum { HOST_PATH = 512, TEMP_NAME_MAX = 144 };

static char tempOverride[HOST_PATH];
static char windowsOverride[HOST_PATH];

void KernelSetFolders(const char* tempHost, const char* windowsHost) {
  snprintf(tempOverride, sizeof tempOverride, "%s", tempHost ? tempHost : "");
  snprintf(windowsOverride, sizeof windowsOverride, "%s", windowsHost ? windowsHost : "");
}

static bool IsPrivateFolder(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// Makes `path` a private folder when it is missing; true when it is private afterwards.
static bool MakePrivateFolder(const char* path) {
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

// The per-user base folder (created when missing) with `leaf` below it.
static bool DefaultFolder(const char* leaf, char* path, size_t size) {
  char base[HOST_PATH];
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    if (snprintf(base, sizeof base, "%s/tvse", runtime) >= (int)sizeof base) return false;
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') {
      struct passwd* pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : 0;
    }
    if (!home || home[0] != '/') return false;
    char cache[HOST_PATH];
    if (snprintf(cache, sizeof cache, "%s/.cache", home) >= (int)sizeof cache) return false;
    if (mkdir(cache, 0700) != 0 && errno != EEXIST) return false;
    if (snprintf(base, sizeof base, "%s/tvse", cache) >= (int)sizeof base) return false;
  }
  if (!MakePrivateFolder(base)) return false;
  if (snprintf(path, size, "%s/%s", base, leaf) >= (int)size) return false;
  return MakePrivateFolder(path);
}

static bool Folder(const char* override, const char* leaf, char* path, size_t size) {
  if (override[0]) {
    if (snprintf(path, size, "%s", override) >= (int)size) return false;
    return IsPrivateFolder(path);
  }
  return DefaultFolder(leaf, path, size);
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  char host[HOST_PATH], dos[HOST_PATH];
  if (!Folder(windowsOverride, "windows", host, sizeof host) ||
      !HostPathToDos(host, dos, sizeof dos))
    return 0;
  UINT length = (UINT)strlen(dos);
  if (!buffer || length + 1 > size) return length + 1;   // the size the buffer would need
  memcpy(buffer, dos, length + 1);
  return length;
}

// "PPPXXXX.TMP": the first three characters of the prefix and four hexadecimal digits, in the
// private temporary folder. With `unique` 0 a free number is chosen and the file is created
// (empty, exclusively) to reserve the name; otherwise the name is only formed. Returns the
// number used, or 0 with an empty name when the folder is not usable.
int GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  char folder[HOST_PATH], host[HOST_PATH], dos[HOST_PATH], stem[4];
  tempFileName[0] = 0;
  if (!Folder(tempOverride, "temp", folder, sizeof folder)) return 0;
  int n = 0;
  for (; prefix && prefix[n] && n < 3; n++) stem[n] = prefix[n];
  stem[n] = 0;

  UINT number = unique;
  if (!number) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    number = (UINT)((now.tv_nsec / 1000) ^ getpid());
  }
  for (int attempt = 0; attempt < 0x10000; attempt++) {
    if (!number) number = 1;
    if (snprintf(host, sizeof host, "%s/%s%04X.TMP", folder, stem, (unsigned)number) >= (int)sizeof host)
      return 0;
    if (!HostPathToDos(host, dos, sizeof dos) || strlen(dos) >= TEMP_NAME_MAX) return 0;
    if (unique) break;
    int fd = open(host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      break;
    }
    if (errno != EEXIST) return 0;
    number = (UINT)(number + 1);
    if (attempt == 0xFFFF) return 0;
  }
  strcpy(tempFileName, dos);
  return number;
}

// Host calls on host paths, for the calls made for every entry. A path below a folder the
// process holds open (the run's folder is reached as /proc/self/fd/N/...) goes to the call
// relative to that handle: the same entry, but the kernel no longer walks the process's handle
// table for every call.
#include <fcntl.h>
#include <string.h>
#include "platform/dos/internal.h"

int DosHostAt(const char* path, const char** rest) {
  static const char held[] = "/proc/self/fd/";
  *rest = path;
  if (strncmp(path, held, sizeof held - 1)) return AT_FDCWD;
  const char* p = path + sizeof held - 1;
  int fd = 0;
  while (*p >= '0' && *p <= '9' && fd < 1 << 20) fd = fd * 10 + *p++ - '0';
  if (p == path + sizeof held - 1 || *p != '/') return AT_FDCWD;
  while (*p == '/') p++;
  if (!*p) return AT_FDCWD;   // the folder itself: left to the kernel's own reading of the link
  *rest = p;
  return fd;
}

int DosHostStat(const char* path, struct stat* st, int flags) {
  const char* rest;
  int at = DosHostAt(path, &rest);
  return fstatat(at, rest, st, flags);
}

int DosHostOpen(const char* path, int flags, mode_t mode) {
  const char* rest;
  int at = DosHostAt(path, &rest);
  return openat(at, rest, flags, mode);
}

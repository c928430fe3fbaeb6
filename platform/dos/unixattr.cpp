// What entries made on Unix become on the host: permission bits, symbolic links, and paths that
// cross a link.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/dos/internal.h"
#include "platform/dos/unixattr.h"

enum { TYPE_MASK = 0170000, TYPE_LINK = 0120000, PERMISSION_BITS = 0777 };

static ResolvedPath rootPath, entryPath;
static char rootText[DOS_PATH_MAX + 1];   // the DOS text rootPath was resolved from
static unsigned rootGeneration;
static mode_t processMask;   // the umask, read with the folder: once a pass

// Resolves the folder (the current one when empty) and the entry; the length of the folder's
// host path, or 0 when the entry does not lie below it. Only the folder's host path is used (as
// the start the entry's own path must have), so a folder given as a whole path keeps it while
// no resolved folder is forgotten: every entry of a pass shares one folder.
static size_t ResolveBelow(const char* root, const char* path) {
  if (!root[0] || root[1] != ':' || !rootPath.valid || strcmp(root, rootText) ||
      rootGeneration != DosFolderGeneration()) {
    DosResolve(*root ? root : ".", RESOLVE_LFN, &rootPath);
    rootGeneration = DosFolderGeneration();
    strncpy(rootText, root, DOS_PATH_MAX);
    umask(processMask = umask(0));
  }
  DosResolve(path, RESOLVE_LFN, &entryPath);
  size_t n = strlen(rootPath.host);
  if (!rootPath.valid || !entryPath.valid || strncmp(entryPath.host, rootPath.host, n) ||
      entryPath.host[n] != '/' || !entryPath.host[n + 1])
    return 0;
  return n + 1;
}

// The resolution tells where the last link on the path ends; one below the root is crossed. A
// remembered folder's record of its links stays true: a link made here takes a file's place,
// never a folder's.
static BOOL CrossesLink(size_t below) {
  return !entryPath.isNull && (!below || entryPath.linkEnd >= below);
}

BOOL UnixPathCrossesLink(const char* root, const char* path) {
  return CrossesLink(ResolveBelow(root, path));
}

// True when a relative target, read from the link's own folder `below` (its path below the
// root), stays inside the root. ".." is taken only at the start, where it climbs real folders;
// after a name it could climb out of a link's target, so it is refused there.
static BOOL TargetStaysInside(const char* below, const char* target) {
  int depth = 0;
  for (const char* p = below; *p; p++) depth += *p == '/';
  if (*target == '/') return FALSE;
  BOOL named = FALSE;
  for (const char* p = target; *p;) {
    size_t n = strcspn(p, "/");
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (named || depth-- == 0) return FALSE;
    } else if (n > 1 || (n == 1 && *p != '.')) {
      named = TRUE;
    }
    p += n;
    if (*p) p++;
  }
  return TRUE;
}

// Replaces the extracted file at entryPath, which holds the link's target, by the link. A target
// cut at a NUL or at the buffer's end is the one checked and made.
static BOOL MakeLink(const char* below) {
  char* host = entryPath.host;
  char target[HOST_PATH_MAX];
  int fd = open(host, O_RDONLY | O_NOFOLLOW);
  ssize_t got = read(fd, target, sizeof target - 1);
  close(fd);
  if (got <= 0) return FALSE;
  target[got] = 0;
  return TargetStaysInside(below, target) && unlink(host) == 0 && symlink(target, host) == 0;
}

BOOL UnixApplyMode(const char* root, const char* path, WORD mode) {
  size_t below = ResolveBelow(root, path);
  if (CrossesLink(below)) return FALSE;
  if (!mode || entryPath.isNull || !entryPath.lastFound) return TRUE;
  const struct stat& st = entryPath.lastStat;
  if ((mode & TYPE_MASK) == TYPE_LINK) return S_ISREG(st.st_mode) && MakeLink(entryPath.host + below);
  mode_t bits = mode & PERMISSION_BITS & ~processMask;
  if (S_ISDIR(st.st_mode)) bits |= S_IRWXU;
  // Most files were made with the bits they are to have: those are left as they are.
  if (S_ISLNK(st.st_mode) || !((st.st_mode ^ bits) & 07777)) return TRUE;
  const char* rest;
  int at = DosHostAt(entryPath.host, &rest);
  fchmodat(at, rest, bits, 0);
  return TRUE;
}

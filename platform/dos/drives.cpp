// Drives, current folders and the system profile; DOS paths resolved to host paths and back.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "platform/dos/internal.h"

DosDrive dosDrives[26];
int dosCurrentDrive;
static bool ready;
static SystemProfile profile = PROFILE_WIN95;

void DosSetProfile(SystemProfile newProfile) { profile = newProfile; }
SystemProfile DosGetProfile() { return profile; }
bool DosLongNamesOff() { return profile == PROFILE_WIN31; }

// Replaces a string of the drive table by a copy of `text` (none when 0); false when no memory
// is left, the old string then kept.
static bool Replace(char** field, const char* text) {
  char* copy = 0;
  if (text && !(copy = strdup(text))) return false;
  free(*field);
  *field = copy;
  return true;
}

static void SetDrive(int drive, const char* root, bool isNull) {
  DosDrive* d = &dosDrives[drive];
  Replace(&d->root, root);
  Replace(&d->folder, root ? "" : 0);
  d->isNull = isNull;
  DosForgetFolders();
}

// Resolved folders of relative paths depend on the current folder: they are forgotten.
bool DosSetFolder(DosDrive* d, const char* folder) {
  DosForgetFolders();
  return Replace(&d->folder, folder);
}

// The drive table as a process starts: C: is the host root, its folder the host's current one.
static void StartDrives() {
  ready = true;
  for (int i = 0; i < 26; i++) SetDrive(i, 0, false);
  SetDrive(2, "", false);
  char cwd[HOST_PATH_MAX];
  if (getcwd(cwd, sizeof cwd) && cwd[0] == '/') DosSetFolder(&dosDrives[2], cwd + 1);
  dosCurrentDrive = 2;
}

void DosReset() {
  StartDrives();
  profile = PROFILE_WIN95;
  DosCloseAllHandles();
  DosCloseAllSearches();
  DosClearFaults();
  DosForgetAliases();
  DosIndexFlush();
}

void DosEnsureReady() {
  if (!ready) StartDrives();
}

// The host's current directory follows the current drive's folder, so a started program
// inherits it.
void DosFollowCurrentFolder() {
  DosDrive* d = &dosDrives[dosCurrentDrive];
  char path[HOST_PATH_MAX];
  if (!d->isNull && d->root && DosJoinPath(path, d->root, d->folder))
    if (chdir(path) != 0) {}
}

const char* DosBelowRoot(const DosDrive* d, const char* host) {
  if (!d->root || d->isNull) return 0;
  size_t n = strlen(d->root);
  const char* below = host + n;   // "" at the root, else "/NAME..."
  return strncmp(host, d->root, n) || (*below && *below++ != '/') ? 0 : below;
}

bool DosJoinPath(char* path, const char* folder, const char* name) {
  return (size_t)snprintf(path, HOST_PATH_MAX, "%s/%s", folder, name) < HOST_PATH_MAX;
}

const char* DosParentFolder(ResolvedPath* r) {
  r->host[r->lastStart - 1] = 0;
  return r->lastStart > 1 ? r->host : "/";
}

int DosDriveIndex(char letter) {
  int drive = (letter & ~0x20) - 'A';
  return drive >= 0 && drive < 26 ? drive : -1;
}

void DosMapHeldFolder(char letter, const char* path) {
  DosEnsureReady();
  int drive = DosDriveIndex(letter);
  if (drive < 0 || (dosDrives[drive].root && !strcmp(dosDrives[drive].root, path))) return;
  SetDrive(drive, path, false);
}

void DosMapDrive(char letter, const char* hostFolder) {
  DosEnsureReady();
  int drive = DosDriveIndex(letter);
  if (drive < 0) return;
  char canonical[PATH_MAX];
  const char* root = realpath(hostFolder, canonical) ? canonical : hostFolder;
  char trimmed[HOST_PATH_MAX];
  snprintf(trimmed, sizeof trimmed, "%s", root);
  size_t n = strlen(trimmed);
  while (n && trimmed[n - 1] == '/') trimmed[--n] = 0;
  SetDrive(drive, trimmed, false);
  if (drive == dosCurrentDrive) DosFollowCurrentFolder();
}

void DosMapNullDrive(char letter) {
  DosEnsureReady();
  int drive = DosDriveIndex(letter);
  if (drive >= 0) SetDrive(drive, "", true);
}

BYTE DosSelectDisk(BYTE drive) {
  DosEnsureReady();
  if (drive < 26 && dosDrives[drive].root) {
    dosCurrentDrive = drive;
    DosFollowCurrentFolder();
  }
  return 26;
}

BYTE DosGetCurrentDisk() {
  DosEnsureReady();
  return (BYTE)dosCurrentDrive;
}

WORD DosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DOSERR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_FILES;
    case EBADF: return DOSERR_INVALID_HANDLE;
    default: return DOSERR_ACCESS_DENIED;
  }
}

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Appends "/name" to the host path; false when it would not fit.
static bool AppendName(ResolvedPath* out, size_t* length, const char* name) {
  size_t n = strlen(name);
  if (*length + 1 + n >= sizeof out->host) return false;
  out->host[(*length)++] = '/';
  memcpy(out->host + *length, name, n + 1);
  *length += n;
  return true;
}

// Resolves with the memory of resolved folders when `memory` is set: the folder part of the
// path then costs nothing when it was resolved before. A remembered folder that is gone sets
// *stale, and the caller resolves again without it.
static WORD Resolve(const char* dosPath, int options, ResolvedPath* out, bool memory,
                    bool* stale) {
  out->valid = false;
  out->lastFound = false;
  out->linkEnd = 0;
  out->lastDos[0] = 0;
  size_t n = strlen(dosPath);
  if (n == 0 || n > DOS_PATH_MAX) return DOSERR_PATH_NOT_FOUND;
  const char* p = dosPath;
  int drive = dosCurrentDrive;
  if (dosPath[1] == ':') {
    drive = DosDriveIndex(dosPath[0]);
    if (drive < 0) return DOSERR_PATH_NOT_FOUND;
    p += 2;
  }
  DosDrive* d = &dosDrives[drive];
  if (!d->root) return DOSERR_PATH_NOT_FOUND;

  // Characters DOS refuses anywhere; wildcards only in the last name of a search pattern; a
  // trailing separator only on a root, or for the long-name services.
  const char* lastName = p;
  const char* wild = 0;
  const char* q = p;
  for (; *q; q++) {
    uint8_t c = (uint8_t)*q;
    if (c < 0x20 || strchr("<>|\":", c)) return DOSERR_PATH_NOT_FOUND;
    if ((c == '*' || c == '?') && !wild) wild = q;
    if (IsSeparator(c) && q[1]) lastName = q + 1;
  }
  if (wild && (!(options & RESOLVE_WILDCARDS) || wild < lastName)) return DOSERR_PATH_NOT_FOUND;
  if (!(options & RESOLVE_LFN) && q - p > 1 && IsSeparator(q[-1])) return DOSERR_PATH_NOT_FOUND;

  out->drive = drive;
  out->isNull = d->isNull;
  size_t length;
  size_t folderPart = (size_t)(lastName - dosPath);
  // A pattern or a dot name as the last name is not looked up in the folder, which alone shows
  // that a remembered folder is still there: such paths are resolved in full.
  size_t known = memory && lastName > p && !d->isNull && !wild && lastName[0] != '.'
                     ? DosKnownFolder(drive, dosPath, folderPart, out, &length)
                     : 0;
  bool remembered = known > 0;
  if (remembered) {
    p = dosPath + known;
  } else {
    length = strlen(d->root);
    memcpy(out->host, d->root, length + 1);
    out->rootLength = length;
    if (!IsSeparator(*p) && d->folder[0] && !AppendName(out, &length, d->folder))
      return DOSERR_PATH_NOT_FOUND;
  }

  WORD state = 0;
  bool folderSeen = !remembered;
  char hostName[HOST_PATH_MAX];
  while (*p) {
    if (IsSeparator(*p)) {
      p++;
      continue;
    }
    const char* start = p;
    if (start == lastName && known < folderPart && !state && !d->isNull && lastName > dosPath)
      DosRememberFolder(drive, dosPath, folderPart, out, length);
    while (*p && !IsSeparator(*p)) p++;
    size_t nameLength = (size_t)(p - start);
    if (nameLength > NAME_MAX) return DOSERR_PATH_NOT_FOUND;
    if (start[0] == '.' && nameLength <= 2 && start[nameLength - 1] == '.') {
      if (nameLength == 1) continue;   // "."
      // "..": one folder up, never above the drive's root.
      if (length == out->rootLength) return DOSERR_PATH_NOT_FOUND;
      if (state) state = DOSERR_PATH_NOT_FOUND;
      out->lastDos[0] = 0;
      out->lastFound = false;
      while (length > out->rootLength && out->host[--length] != '/') {}
      out->host[length] = 0;
      if (out->linkEnd > length) out->linkEnd = length;   // a link may still lie on the path
      continue;
    }
    // DOS ignores dots and blanks at the end of a name: "README." is "README".
    while (nameLength && (start[nameLength - 1] == '.' || start[nameLength - 1] == ' '))
      nameLength--;
    if (!nameLength) return DOSERR_PATH_NOT_FOUND;
    char* name = out->lastDos;
    memcpy(name, start, nameLength);
    name[nameLength] = 0;
    if (!DosNameToHost(name, hostName, sizeof hostName)) return DOSERR_PATH_NOT_FOUND;
    out->lastFound = false;
    if (state) {
      state = DOSERR_PATH_NOT_FOUND;
    } else if (!d->isNull && !DosHasWildcards(name)) {
      int r = DosFindInFolder(length ? out->host : "/", hostName, &out->lastStat);
      if (r <= 0) state = r < 0 ? DOSERR_PATH_NOT_FOUND : DOSERR_FILE_NOT_FOUND;
      out->lastFound = r > 0;
      folderSeen = folderSeen || r >= 0;
    }
    if (!AppendName(out, &length, hostName)) return DOSERR_PATH_NOT_FOUND;
    if (out->lastFound && S_ISLNK(out->lastStat.st_mode)) out->linkEnd = length;
  }
  // The look-up after a remembered folder shows whether that folder is still there; when it
  // cannot be read now it may be gone, and the path is resolved afresh.
  if (remembered && !folderSeen) {
    *stale = true;
    return DOSERR_PATH_NOT_FOUND;
  }
  out->lastStart = length;
  if (length > out->rootLength)
    while (out->host[out->lastStart - 1] != '/') out->lastStart--;
  else
    out->lastDos[0] = 0;
  if (length == 0) {
    strcpy(out->host, "/");
    out->lastStart = 1;
  }
  out->valid = true;
  return state;
}

WORD DosResolve(const char* dosPath, int options, ResolvedPath* out) {
  DosEnsureReady();
  bool stale = false;
  WORD state = Resolve(dosPath, options, out, true, &stale);
  if (stale) {
    DosForgetFolders();
    state = Resolve(dosPath, options, out, false, &stale);
  }
  return state;
}

bool DosNoteResolved(ResolvedPath* r, bool added, struct stat* folderStat) {
  bool noted = DosIndexNote(DosParentFolder(r), r->host + r->lastStart, added, folderStat);
  r->host[r->lastStart - 1] = '/';
  return noted;
}

static ResolvedPath hostForm;

bool DosPathToHost(const char* dosPath, char* hostPath, size_t size) {
  DosResolve(dosPath, RESOLVE_LFN, &hostForm);
  if (!hostForm.valid || hostForm.isNull || strlen(hostForm.host) >= size) return false;
  strcpy(hostPath, hostForm.host);
  return true;
}

bool DosPathToHostEntry(const char* dosPath, char* hostPath, size_t size, struct stat* st) {
  if (!DosPathToHost(dosPath, hostPath, size) || !hostForm.lastFound) return false;
  *st = hostForm.lastStat;
  return !S_ISLNK(st->st_mode) || DosHostStat(hostPath, st, 0) == 0;
}

// A host name DOS can take as it is: none of the characters it refuses, no dot or blank at the end.
static bool DosCanTakeName(const char* name) {
  for (const uint8_t* p = (const uint8_t*)name; *p; p++)
    if (*p < 0x20 || strchr("<>|\":*?\\", *p)) return false;
  char last = name[strlen(name) - 1];
  return last != '.' && last != ' ';
}

bool DosFormOfHost(int drive, char* host, size_t rootLength, bool shortNames, char* dos,
                   size_t size) {
  if (size < 4) return false;
  memcpy(dos, "A:\\", 4);
  dos[0] = (char)(dos[0] + drive);
  size_t length = 3;
  for (char* name = host + rootLength; *name;) {
    if (*name == '/') {
      name++;
      continue;
    }
    char* end = name + strcspn(name, "/");
    char saved = *end;
    *end = 0;
    // A name longer than the host takes can be in a path that does not exist: it never fits.
    char form[NAME_MAX + 1];
    bool converted = true;
    // A name DOS would refuse is given by its 8.3 alias, which DOS can resolve.
    if (shortNames || !DosCanTakeName(name)) {
      name[-1] = 0;
      DosShortName(name - 1 > host ? host : "/", name, form);
      name[-1] = '/';
    } else {
      converted = HostNameToDos(name, form, sizeof form);
    }
    *end = saved;
    size_t n = converted ? strlen(form) : size;
    if (length + (length > 3) + n >= size) return false;
    if (length > 3) dos[length++] = '\\';
    memcpy(dos + length, form, n + 1);
    length += n;
    name = end;
  }
  return true;
}

bool HostPathToDos(const char* hostPath, char* dosPath, size_t size) {
  DosEnsureReady();
  char path[PATH_MAX + 1], cwd[PATH_MAX];
  // A path that does not exist (yet) is taken as it is, below the current folder if relative.
  if (!realpath(hostPath, path)) {
    if (hostPath[0] == '/' && strlen(hostPath) < sizeof path) strcpy(path, hostPath);
    else if (!getcwd(cwd, sizeof cwd) || !DosJoinPath(path, cwd, hostPath)) return false;
  }
  // The drive whose root holds the path most closely.
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < 26; i++) {
    const char* below = DosBelowRoot(&dosDrives[i], path);
    size_t n = (size_t)(below - path);
    if (below && (best < 0 || n > bestLength)) {
      best = i;
      bestLength = n;
    }
  }
  // A path longer than DOS takes in its long form may still fit with 8.3 names.
  size_t longest = size < DOS_PATH_MAX + 1 ? size : DOS_PATH_MAX + 1;
  return best >= 0 && (DosFormOfHost(best, path, bestLength, false, dosPath, longest) ||
                       DosFormOfHost(best, path, bestLength, true, dosPath, size));
}

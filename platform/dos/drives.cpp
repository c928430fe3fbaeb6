// Drives, current folders and the system profile; DOS paths resolved to host paths and back.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "dosfs/dosfs.h"
#include "platform/dos/internal.h"

DosDrive dosDrives[26];
int dosCurrentDrive;
static bool ready;
static SystemProfile profile = PROFILE_WIN95;

void DosSetProfile(SystemProfile newProfile) { profile = newProfile; }
SystemProfile DosGetProfile() { return profile; }
bool DosLongNamesOff() { return profile == PROFILE_WIN31; }

static void SetDrive(int drive, const char* root, bool isNull) {
  DosDrive* d = &dosDrives[drive];
  free(d->root);
  free(d->folder);
  d->root = root ? strdup(root) : 0;
  d->folder = root ? strdup("") : 0;
  d->isNull = isNull;
}

static void SetFolder(DosDrive* d, const char* folder) {
  char* copy = strdup(folder);
  if (!copy) return;
  free(d->folder);
  d->folder = copy;
}

// The drive table as a process starts: C: is the host root, its folder the host's current one.
static void StartDrives() {
  ready = true;
  for (int i = 0; i < 26; i++) SetDrive(i, 0, false);
  SetDrive(2, "", false);
  char cwd[HOST_PATH_MAX];
  if (getcwd(cwd, sizeof cwd) && cwd[0] == '/') SetFolder(&dosDrives[2], cwd + 1);
  dosCurrentDrive = 2;
}

void DosReset() {
  StartDrives();
  profile = PROFILE_WIN95;
  DosCloseAllHandles();
  DosCloseAllSearches();
  DosClearFaults();
  DosForgetAliases();
  DosFsResetCache();   // the file services ask about long names afresh, as in a new process
}

void DosEnsureReady() {
  if (!ready) StartDrives();
}

// The host's current directory follows the current drive's folder, so a started program
// inherits it.
void DosFollowCurrentFolder() {
  DosDrive* d = &dosDrives[dosCurrentDrive];
  char path[HOST_PATH_MAX];
  if (d->isNull || !d->root) return;
  if ((size_t)snprintf(path, sizeof path, "%s/%s", d->root, d->folder) < sizeof path)
    if (chdir(path) != 0) {}
}

static int DriveIndex(char letter) {
  int drive = (letter & ~0x20) - 'A';
  return drive >= 0 && drive < 26 ? drive : -1;
}

void DosMapDrive(char letter, const char* hostFolder) {
  DosEnsureReady();
  int drive = DriveIndex(letter);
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
  int drive = DriveIndex(letter);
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

WORD DosResolve(const char* dosPath, int options, ResolvedPath* out) {
  DosEnsureReady();
  out->valid = false;
  out->lastDos[0] = 0;
  size_t n = strlen(dosPath);
  if (n == 0 || n > DOS_PATH_MAX) return DOSERR_PATH_NOT_FOUND;
  const char* p = dosPath;
  int drive = dosCurrentDrive;
  if (n >= 2 && dosPath[1] == ':') {
    drive = DriveIndex(dosPath[0]);
    if (drive < 0) return DOSERR_PATH_NOT_FOUND;
    p += 2;
  }
  DosDrive* d = &dosDrives[drive];
  if (!d->root) return DOSERR_PATH_NOT_FOUND;

  // Characters DOS refuses anywhere; wildcards only in the last name of a search pattern.
  const char* lastName = p;
  for (const char* q = p; *q; q++)
    if (IsSeparator(*q) && q[1]) lastName = q + 1;
  for (const char* q = p; *q; q++) {
    uint8_t c = (uint8_t)*q;
    if (c < 0x20 || strchr("<>|\":", c)) return DOSERR_PATH_NOT_FOUND;
    if ((c == '*' || c == '?') && (!(options & RESOLVE_WILDCARDS) || q < lastName))
      return DOSERR_PATH_NOT_FOUND;
  }
  // The plain services refuse a trailing separator except on a root.
  size_t rest = strlen(p);
  if (!(options & RESOLVE_LFN) && rest > 1 && IsSeparator(p[rest - 1]))
    return DOSERR_PATH_NOT_FOUND;

  out->drive = drive;
  out->isNull = d->isNull;
  size_t length = strlen(d->root);
  memcpy(out->host, d->root, length + 1);
  out->rootLength = length;
  if (!IsSeparator(*p) && d->folder[0] && !AppendName(out, &length, d->folder))
    return DOSERR_PATH_NOT_FOUND;

  WORD state = 0;
  char name[HOST_PATH_MAX], hostName[HOST_PATH_MAX], found[NAME_MAX + 1];
  while (*p) {
    if (IsSeparator(*p)) {
      p++;
      continue;
    }
    const char* start = p;
    while (*p && !IsSeparator(*p)) p++;
    size_t nameLength = (size_t)(p - start);
    if (nameLength > NAME_MAX) return DOSERR_PATH_NOT_FOUND;
    memcpy(name, start, nameLength);
    name[nameLength] = 0;
    if (!strcmp(name, ".")) continue;
    if (strcmp(name, "..")) {
      // DOS ignores dots and blanks at the end of a name: "README." is "README".
      while (nameLength && (name[nameLength - 1] == '.' || name[nameLength - 1] == ' '))
        name[--nameLength] = 0;
      if (!nameLength) return DOSERR_PATH_NOT_FOUND;
    } else {
      if (length == out->rootLength) return DOSERR_PATH_NOT_FOUND;
      if (state) state = DOSERR_PATH_NOT_FOUND;
      out->lastDos[0] = 0;
      while (length > out->rootLength && out->host[--length] != '/') {}
      out->host[length] = 0;
      continue;
    }
    if (!DosNameToHost(name, hostName, sizeof hostName)) return DOSERR_PATH_NOT_FOUND;
    const char* append = hostName;
    if (state) {
      state = DOSERR_PATH_NOT_FOUND;
    } else if (!d->isNull && !DosHasWildcards(name)) {
      int r = DosFindInFolder(length ? out->host : "/", hostName, found, sizeof found);
      if (r > 0) append = found;
      else state = r < 0 ? DOSERR_PATH_NOT_FOUND : DOSERR_FILE_NOT_FOUND;
    }
    memcpy(out->lastDos, name, nameLength + 1);
    if (!AppendName(out, &length, append)) return DOSERR_PATH_NOT_FOUND;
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

bool DosPathToHost(const char* dosPath, char* hostPath, size_t size) {
  static ResolvedPath r;
  DosResolve(dosPath, RESOLVE_LFN, &r);
  if (!r.valid || r.isNull || strlen(r.host) >= size) return false;
  strcpy(hostPath, r.host);
  return true;
}

bool HostPathToDos(const char* hostPath, char* dosPath, size_t size) {
  DosEnsureReady();
  char path[PATH_MAX + 1], cwd[PATH_MAX];
  if (!realpath(hostPath, path)) {
    if (hostPath[0] == '/') snprintf(path, sizeof path, "%s", hostPath);
    else if (getcwd(cwd, sizeof cwd)) snprintf(path, sizeof path, "%s/%s", cwd, hostPath);
    else return false;
  }
  // The drive whose root holds the path most closely.
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < 26; i++) {
    const char* root = dosDrives[i].root;
    if (!root || dosDrives[i].isNull) continue;
    size_t n = strlen(root);
    if (strncmp(path, root, n) == 0 && (path[n] == '/' || path[n] == 0) &&
        (best < 0 || n > bestLength)) {
      best = i;
      bestLength = n;
    }
  }
  if (best < 0 || size < 4) return false;
  size_t length = 0;
  dosPath[length++] = (char)('A' + best);
  dosPath[length++] = ':';
  dosPath[length++] = '\\';
  dosPath[length] = 0;
  char* rest = path + bestLength;
  for (char* name = strtok(rest, "/"); name; name = strtok(0, "/")) {
    if (length > 3) dosPath[length++] = '\\';
    if (length >= size || !HostNameToDos(name, dosPath + length, size - length)) return false;
    length += strlen(dosPath + length);
  }
  return true;
}

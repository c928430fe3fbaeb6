// DOS folder, delete, attribute and name services over host folders, plain and long-name.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/dos/internal.h"

// Every service below overwrites this one resolution, and ForgetDeleted reads what it left, so
// ForgetDeleted runs only right after the service's own DosResolve and before any other.
static ResolvedPath resolved;

// The result is the folder bit or the archive bit, never both; for example a folder ".cache" with
// mode 0555 gives folder, read-only and hidden.
WORD DosAttributesOf(const char* name, const struct stat* st) {
  WORD attributes = S_ISDIR(st->st_mode) ? DOSATTR_FOLDER : DOSATTR_ARCHIVE;
  if (!S_ISLNK(st->st_mode) && !(st->st_mode & S_IWUSR)) attributes |= DOSATTR_READONLY;
  if (name[0] == '.') attributes |= DOSATTR_HIDDEN;
  return attributes;
}

// A root has no last name, so lastStart sits at or past the end of the host path.
static bool IsRoot(const ResolvedPath* r) { return r->lastStart >= strlen(r->host); }

// The status of the resolved entry without following a symbolic link: the look-up's when it
// has one.
static int StatusOf(const ResolvedPath* r, struct stat* st) {
  if (r->lastFound) {
    *st = r->lastStat;
    return 0;
  }
  // AT_SYMLINK_NOFOLLOW gives a link's own status, so Delete unlinks the link and DosSetAttributes
  // can see that it is one.
  return DosHostStat(r->host, st, AT_SYMLINK_NOFOLLOW);
}

// Forgets the alias of the entry just deleted from its folder, and the name in its index.
static void ForgetDeleted() {
  struct stat folder;
  // When the parent folder is indexed, this removes the name and gives the folder's fresh status;
  // otherwise the folder is stat'd below, and if that fails the alias is kept.
  bool known = DosNoteResolved(&resolved, false, &folder);
  const char* name = resolved.host + resolved.lastStart;
  // This cuts resolved.host before the last name, so it runs after DosNoteResolved has used the
  // whole path; name still points at the last name.
  const char* parent = DosParentFolder(&resolved);
  if (known || DosHostStat(parent, &folder, 0) == 0) DosForgetAlias(&folder, name);
}

static WORD MakeDir(const char* path, int options) {
  WORD state = DosResolve(path, options, &resolved);
  // Only state 2, with the folders present and the name missing, goes on to create.
  if (state == DOSERR_PATH_NOT_FOUND) return state;
  if (resolved.isNull) return 0;
  if (state == 0) return DOSERR_ACCESS_DENIED;   // the name exists, or it is a root
  // The 0777 mode is narrowed by the process umask.
  if (mkdir(resolved.host, 0777) != 0) return DosErrorFromErrno(errno);
  struct stat folder;
  // This keeps the parent's index and stamp current; the status is not needed.
  DosNoteResolved(&resolved, true, &folder);
  return 0;
}

// True when the host folder is the current folder of a drive.
static bool IsCurrentFolder(const char* host) {
  // A folder that is current on any drive is refused, not only one on the current drive.
  for (const DosDrive& d : dosDrives) {
    const char* below = DosBelowRoot(&d, host);
    if (below && !strcmp(below, d.folder)) return true;
  }
  return false;
}

static WORD RemoveDir(const char* path, int options) {
  WORD state = DosResolve(path, options, &resolved);
  // Any nonzero state, including a missing last name, becomes path not found.
  if (state) return DOSERR_PATH_NOT_FOUND;
  if (resolved.isNull) return 0;
  if (IsCurrentFolder(resolved.host)) return DOSERR_CURRENT_DIRECTORY;
  struct stat st;
  if (StatusOf(&resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return DOSERR_PATH_NOT_FOUND;
  if (IsRoot(&resolved) || DosIsUndeletable(&st)) return DOSERR_ACCESS_DENIED;
  if (rmdir(resolved.host) != 0)
    return errno == ENOTEMPTY || errno == EEXIST ? DOSERR_ACCESS_DENIED : DosErrorFromErrno(errno);
  // The indexes of the folder and of everything below it go first; every remembered folder is then
  // dropped, since its host path may lie below; then the aliases keyed on the removed folder's
  // status; and last its name in the parent.
  DosIndexForgetTree(resolved.host);
  DosForgetFolders();
  DosForgetAlias(&st, 0);
  ForgetDeleted();
  return 0;
}

static WORD ChangeDir(const char* path, int options) {
  WORD state = DosResolve(path, options, &resolved);
  if (state) return DOSERR_PATH_NOT_FOUND;
  struct stat st;
  if (!resolved.isNull && (DosHostStat(resolved.host, &st, 0) != 0 || !S_ISDIR(st.st_mode)))
    return DOSERR_PATH_NOT_FOUND;
  const char* below = resolved.host + resolved.rootLength;
  while (*below == '/') below++;
  if (!DosSetFolder(&dosDrives[resolved.drive], below)) return DOSERR_ACCESS_DENIED;
  if (resolved.drive == dosCurrentDrive) DosFollowCurrentFolder();
  return 0;
}

// A symbolic link is deleted itself, never what it points to.
static WORD Delete(const char* path, int options) {
  WORD state = DosResolve(path, options, &resolved);
  // The resolve state is passed through as the error.
  if (state) return state;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  struct stat st;
  if (IsRoot(&resolved) || StatusOf(&resolved, &st) != 0) return DOSERR_ACCESS_DENIED;
  WORD attributes = DosAttributesOf(resolved.host + resolved.lastStart, &st);
  // A link passes this test, because DosAttributesOf never marks a link read-only.
  if ((attributes & (DOSATTR_FOLDER | DOSATTR_READONLY)) || DosIsUndeletable(&st))
    return DOSERR_ACCESS_DENIED;
  const char* rest;
  int at = DosHostAt(resolved.host, &rest);
  // With flags 0, unlinkat removes the name itself, so a link goes and its target stays.
  if (unlinkat(at, rest, 0) != 0) return DosErrorFromErrno(errno);
  ForgetDeleted();
  return 0;
}

void DosTellLeftBehind(const char* dosPath) {
  DosResolve(dosPath, RESOLVE_LFN, &resolved);
  // The state is not checked; valid and not null decide whether the host path is shown.
  fprintf(stderr, "Tarvix Self-Extractor: left behind: %s\n",
          resolved.valid && !resolved.isNull ? resolved.host : dosPath);
}

WORD DosRemoveDir(const char* path) { return RemoveDir(path, 0); }
WORD DosChangeDir(const char* path) { return ChangeDir(path, 0); }
WORD DosDelete(const char* path) { return Delete(path, 0); }

WORD DosLfnMakeDir(const char* path) {
  return DosLongNamesOff() ? DOSERR_LFN_UNSUPPORTED : MakeDir(path, RESOLVE_LFN);
}

WORD DosLfnChangeDir(const char* path) {
  return DosLongNamesOff() ? DOSERR_LFN_UNSUPPORTED : ChangeDir(path, RESOLVE_LFN);
}

WORD DosPathFunction(WORD function, const char* path) {
  if (function >= 0x7100 && DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  // The low byte picks the service; for example 0x713A removes a folder with long names, and 0x3A
  // does the same without them.
  int options = function >= 0x7100 ? RESOLVE_LFN : 0;
  switch (function & 0xFF) {
    case 0x39: return MakeDir(path, options);
    case 0x3A: return RemoveDir(path, options);
    case 0x3B: return ChangeDir(path, options);
    case 0x41: return Delete(path, options);
    default: return DOSERR_INVALID_FUNCTION;
  }
}

WORD DosGetAttributes(const char* path, WORD* attributes) {
  WORD state = DosResolve(path, 0, &resolved);
  if (state) return state;
  struct stat st;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  // errno comes from the host stat only when the look-up gave no status; a found entry always
  // succeeds here.
  if (StatusOf(&resolved, &st) != 0) return DosErrorFromErrno(errno);
  *attributes = IsRoot(&resolved) ? (WORD)DOSATTR_FOLDER
                                   : DosAttributesOf(resolved.host + resolved.lastStart, &st);
  return 0;
}

// Only the read-only bit has a host form (the owner's write permission); hidden follows the
// name. A symbolic link is left alone so that nothing outside is changed through it.
WORD DosSetAttributes(const char* path, WORD attributes) {
  WORD state = DosResolve(path, 0, &resolved);
  if (state) return state;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  // The folder and volume bits cannot be set through this call.
  if (attributes & (DOSATTR_FOLDER | DOSATTR_VOLUME)) return DOSERR_ACCESS_DENIED;
  struct stat st;
  if (StatusOf(&resolved, &st) != 0) return DosErrorFromErrno(errno);
  if (S_ISLNK(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears every write bit, while clearing it restores only the owner's; for
  // example 0644 becomes 0444, and then 0644 again.
  mode = (attributes & DOSATTR_READONLY) ? mode & ~0222 : mode | S_IWUSR;
  // chmod runs only when the mode actually changes.
  if (mode != (st.st_mode & 07777) && chmod(resolved.host, mode) != 0)
    return DosErrorFromErrno(errno);
  return 0;
}

// Builds "X:\NAME\NAME" from the resolved host path, each name short (subfunction 1) or long.
WORD DosLfnTruePath(BYTE subfunction, const char* path, char* result) {
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  // Subfunctions 0 and 2 give long names and 1 gives short names.
  if (subfunction > 2) return DOSERR_INVALID_FUNCTION;
  WORD state = DosResolve(path, RESOLVE_LFN, &resolved);
  if (state) return state;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  char out[DOS_PATH_MAX + 1];
  if (!DosFormOfHost(resolved.drive, resolved.host, resolved.rootLength, subfunction == 1, out,
                     sizeof out))
    return DOSERR_PATH_NOT_FOUND;
  strcpy(result, out);
  return 0;
}

WORD DosLfnVolumeInfo(const char* root, char* fsName, WORD fsNameSize, WORD* flags,
                      WORD* maxName, WORD* maxPath) {
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  DosEnsureReady();
  int drive = DosDriveIndex(root[0]);
  // The drive must have a letter, a colon after it and a host root.
  if (drive < 0 || root[1] != ':' || !dosDrives[drive].root) return DOSERR_INVALID_DRIVE;
  if (fsName && fsNameSize)
    snprintf(fsName, fsNameSize, "%s", DosGetProfile() == PROFILE_WINNT ? "NTFS" : "FAT");
  *flags = LFN_VOLUME_LONG_NAMES | 0x0002;   // long names, case kept
  // maxName and maxPath may be null, but flags must be given.
  if (maxName) *maxName = 255;
  if (maxPath) *maxPath = 260;
  return 0;
}

// What the files of the DOS stand-in share: the drive table, path resolution and name helpers.
#pragma once
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include "platform/dos/dos.h"

enum { HOST_PATH_MAX = 4096, DOS_PATH_MAX = 259, SHORT_NAME_SIZE = 13 };

struct DosDrive {
  char* root;     // host folder of the drive's root, no trailing '/' (the host root is "")
  char* folder;   // current folder, relative to root, host names joined by '/' ("" = root)
  bool isNull;    // the discarding drive
};
extern DosDrive dosDrives[26];
extern int dosCurrentDrive;
void DosEnsureReady();
bool DosLongNamesOff();   // the Windows 3.1 profile: every 71xxh answers 7100h
void DosFollowCurrentFolder();
int DosDriveIndex(char letter);                          // 0 for 'A' or 'a', -1 for no letter
bool DosSetFolder(DosDrive* d, const char* folder);      // false when no memory is left
// The part of a host path below drive d's root ("" at the root, else "NAME/..."); 0 when the
// path does not lie there or d is not a drive of host folders.
const char* DosBelowRoot(const DosDrive* d, const char* host);

// A DOS path resolved against the drive table and the host's folders.
struct ResolvedPath {
  int drive;
  bool isNull;
  bool valid;                // the path is one DOS accepts (whether or not it exists)
  size_t rootLength;         // host[rootLength...] is the part below the drive's root
  size_t lastStart;          // host[lastStart...] is the last name; == length for a root
  char host[HOST_PATH_MAX];  // the host path (aliases and letter case resolved)
  char lastDos[NAME_MAX + 1];  // the last name as given (for pattern matching), "" for a root
  bool lastFound;            // lastStat holds the status of the last name (it exists)
  struct stat lastStat;
  // host[0, linkEnd) ends with the last name on the path that was found to be a symbolic link,
  // 0 for none. A remembered folder gives what its own look-ups found when it was resolved.
  size_t linkEnd;
};
enum { RESOLVE_LFN = 1, RESOLVE_WILDCARDS = 2 };
// 0: everything exists; 2: all folders exist, the last name does not; 3: a folder is missing
// or the path is one DOS refuses (empty, too long, forbidden characters, unmapped drive).
WORD DosResolve(const char* dosPath, int options, ResolvedPath* out);
// Cuts the resolved host path before its last name and gives the folder that holds that name.
const char* DosParentFolder(ResolvedPath* r);
// "folder/name" into a HOST_PATH_MAX buffer; false when it does not fit.
bool DosJoinPath(char* path, const char* folder, const char* name);
// "X:\NAME\NAME" of drive `drive` for the host path below its root (host[rootLength...]),
// each name in its long DOS form or as its 8.3 name; false when it does not fit in `size`.
bool DosFormOfHost(int drive, char* host, size_t rootLength, bool shortNames, char* dos,
                   size_t size);
WORD DosErrorFromErrno(int error);

// Host calls on host paths (hostcall.cpp), as fstatat and openat; a path below a
// folder held open (/proc/self/fd/N/...) is taken relative to that handle.
int DosHostAt(const char* path, const char** rest);   // the handle (or AT_FDCWD) and the rest
int DosHostStat(const char* path, struct stat* st, int flags);   // flags: AT_SYMLINK_NOFOLLOW or 0
int DosHostOpen(const char* path, int flags, mode_t mode);

// Names.
bool DosNameToHost(const char* dosName, char* host, size_t size);     // OEM or UTF-8 -> UTF-8
bool HostNameToDos(const char* hostName, char* dos, size_t size);     // UTF-8 -> OEM or UTF-8
bool DosNamesEqual(const char* a, const char* b);                     // case-insensitive, UTF-8
bool DosHasWildcards(const char* name);
bool DosIsDotName(const char* name);                                  // "." or ".."
bool DosWildcardMatch(const char* pattern, const char* name);         // '*' and '?', any case
bool DosShortMatch(const char* pattern, const char* shortName);       // 4Eh style, 8.3 fields
// The 8.3 name by which plain services see `name` in the host folder `folder`.
void DosShortName(const char* folder, const char* name, char* shortName);
// The same for a folder whose status the caller has.
void DosShortNameIn(const struct stat* folderStat, const char* folder, const char* name,
                    char* shortName);
// Finds a name (already in host characters; the long name or an 8.3 alias, any case) in the
// host folder `folder` and puts the host's own name of it in its place (the buffer holds at
// least NAME_MAX + 1 bytes): 1 found (*found gets its status), 0 not found, -1 the folder
// cannot be read.
int DosFindInFolder(const char* folder, char* hostName, struct stat* found);
uint32_t DosNameHash(const char* name);   // equal for names DosNamesEqual takes as one

// Tables of names by hash (index.cpp): the folder indexes and the alias records. A slot's name
// is 0 when free and a mark of the table's when deleted; the table owns no names.
struct NameSlot {
  char* name;
  uint32_t hash;
};
struct NameTable {
  NameSlot* slots;
  uint32_t capacity, used, live;   // capacity: a power of two or 0
};
bool DosTableAdd(NameTable* t, char* name, uint32_t hash);        // false when no memory is left
NameSlot* DosTableNext(NameTable* t, uint32_t hash, NameSlot* after);   // after 0: the first
void DosTableRemove(NameTable* t, NameSlot* s);
NameSlot* DosTableLive(NameTable* t, uint32_t i);   // slot i when it holds a name, else 0
// Frees the block of every name (it starts `offset` bytes before the name) and the slots.
void DosTableClear(NameTable* t, size_t offset);

// Folder name indexes and resolved folders (index.cpp).
struct FolderIndex;
// The index of a host folder, read when first asked for and again when the folder changed
// other than by the stand-in; 0 when the folder cannot be read. *folderStat: its status.
FolderIndex* DosFolderIndex(const char* folder, struct stat* folderStat);
const char* DosIndexFind(FolderIndex* index, const char* name);   // any case; 0 for none
bool DosIndexReread(FolderIndex* index);   // false (index dropped) when unreadable
// The stand-in added or deleted `name` in host folder `folder` itself; true when *folderStat
// got the folder's status afterwards.
bool DosIndexNote(const char* folder, const char* name, bool added, struct stat* folderStat);
bool DosNoteResolved(ResolvedPath* r, bool added, struct stat* folderStat);   // for r's last name
// The entry a search handed out last: its 8.3 name leads to it without another look-up.
void DosNoteFound(const char* folder, const char* name, const char* shortName);
// The last path (folder/name as asked, in host characters) that DosFindInFolder missed, and its
// folder's status then; true while the same path is asked again and the folder is unchanged
// (one status call). The stand-in's own changes of any folder forget it.
void DosIndexNoteMiss(const char* path, const struct stat* folderStat);
bool DosIndexStillMissing(const char* path, const char* folder);
bool DosSameStamp(const struct stat* a, const struct stat* b);   // a folder left unchanged
void DosIndexForgetTree(const char* folder);   // the folder is gone: it and all below
void DosIndexFlush();                          // every index and every resolved folder
void DosForgetFolders();                       // every resolved folder
unsigned DosFolderGeneration();   // changes whenever the resolved folders are forgotten
// The remembered folder whose DOS text is the longest start of dos[0, n) (texts end with a
// separator): its host path into out->host (and its rootLength and linkEnd), *length its
// length; the length of the text matched, 0 when none is remembered.
size_t DosKnownFolder(int drive, const char* dos, size_t n, ResolvedPath* out, size_t* length);
void DosRememberFolder(int drive, const char* dos, size_t n, const ResolvedPath* r,
                       size_t length);
void DosForgetAliases();
// Drops the alias of one name of a host folder (of every name when `name` is 0) once DOS has
// deleted it, so that a new entry of that name, or a folder on the same inode, starts afresh.
void DosForgetAlias(const struct stat* folder, const char* name);
// The attributes DOS shows for a host entry: folder or archive, read-only when the owner may
// not write, hidden when the name starts with '.'. A symbolic link shows as a plain file.
WORD DosAttributesOf(const char* name, const struct stat* st);

// Searches and handles, for DosReset.
void DosCloseAllHandles();
void DosCloseAllSearches();
void DosClearFaults();
bool DosIsUndeletable(const struct stat* st);   // set by DosSetUndeletable

// DOS searches: the transfer area, find first and next (4Eh, 4Fh) and the long-name find.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include "platform/dos/internal.h"

// Each search keeps its matches in a slot of this table; the record's reserved bytes name the
// slot and its serial number, so nested searches with their own records never mix.
enum { SEARCH_SLOTS = 32, SEARCH_MARK = 0xA5, SEARCH_DONE = 0xFF };

struct SearchEntry {
  char* name;
  char shortName[SHORT_NAME_SIZE];
};
struct Search {
  bool used;
  bool longNames;
  uint32_t serial;
  uint32_t lastUse;
  WORD mask;
  char* folder;
  SearchEntry* entries;
  int count, next;
};
static Search searches[SEARCH_SLOTS];
static uint32_t serialCounter;
static uint8_t defaultArea[128];
static uint8_t* transferArea = defaultArea;
static ResolvedPath resolved;

void DosSetDta(void* area) { transferArea = area ? (uint8_t*)area : defaultArea; }
void* DosGetDta() { return transferArea; }

static void FreeSearch(Search* s) {
  for (int i = 0; i < s->count; i++) free(s->entries[i].name);
  free(s->entries);
  free(s->folder);
  memset(s, 0, sizeof *s);
}

void DosCloseAllSearches() {
  for (Search& s : searches) FreeSearch(&s);
  transferArea = defaultArea;
}

// A free slot, else the one used longest ago (a plain search has no close call).
static Search* NewSearch() {
  Search* chosen = &searches[0];
  for (Search& s : searches) {
    if (!s.used) { chosen = &s; break; }
    if (s.lastUse < chosen->lastUse) chosen = &s;
  }
  FreeSearch(chosen);
  chosen->used = true;
  chosen->serial = chosen->lastUse = ++serialCounter;
  return chosen;
}

static bool AddEntry(Search* s, const char* name, const char* shortName) {
  if (s->count % 16 == 0) {
    SearchEntry* grown = (SearchEntry*)realloc(s->entries, (s->count + 16) * sizeof(SearchEntry));
    if (!grown) return false;
    s->entries = grown;
  }
  SearchEntry* e = &s->entries[s->count];
  if (!(e->name = strdup(name))) return false;
  snprintf(e->shortName, sizeof e->shortName, "%s", shortName);
  s->count++;
  return true;
}

static void PackDosTime(time_t when, WORD* date, WORD* time) {
  struct tm t;
  localtime_r(&when, &t);
  if (t.tm_year < 80) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  if (t.tm_year > 80 + 127) t.tm_year = 80 + 127;
  *date = (WORD)((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  *time = (WORD)(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

static void Put16(uint8_t* p, WORD v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }

static void FillArea(const Search* s, int slot, WORD attributes, const struct stat* st,
                     const char* shortName) {
  uint8_t* a = transferArea;
  memset(a, 0, DTA_SIZE_BYTES);
  a[0] = SEARCH_MARK;
  a[1] = (uint8_t)slot;
  memcpy(a + 2, &s->serial, 4);
  a[DTA_ATTRIBUTE] = (uint8_t)attributes;
  WORD date, time;
  PackDosTime(st->st_mtime, &date, &time);
  Put16(a + DTA_TIME, time);
  Put16(a + DTA_DATE, date);
  uint32_t size = (attributes & DOSATTR_FOLDER) ? 0
                  : st->st_size > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)st->st_size;
  for (int i = 0; i < 4; i++) a[DTA_SIZE + i] = (uint8_t)(size >> (8 * i));
  snprintf((char*)a + DTA_NAME, SHORT_NAME_SIZE, "%s", shortName);
}

// True when the entry's hidden, system and folder bits are all among those allowed.
static bool Allowed(WORD attributes, WORD mask) {
  return !(attributes & (DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_FOLDER) & ~mask);
}

// Moves the search to its next entry that still exists and passes the mask; 18 at the end.
static WORD NextEntry(Search* s) {
  char path[HOST_PATH_MAX];
  struct stat st;
  s->lastUse = ++serialCounter;
  while (s->next < s->count) {
    SearchEntry* e = &s->entries[s->next++];
    snprintf(path, sizeof path, "%s/%s", s->folder, e->name);
    if (lstat(path, &st) != 0) continue;
    bool dots = !strcmp(e->name, ".") || !strcmp(e->name, "..");
    WORD attributes = dots ? (WORD)DOSATTR_FOLDER : DosAttributesOf(e->name, &st);
    if (!Allowed(attributes, s->mask)) continue;
    FillArea(s, (int)(s - searches), attributes, &st, e->shortName);
    return 0;
  }
  FreeSearch(s);
  return DOSERR_NO_MORE_FILES;
}

// The folder part of a resolved path, and the path of its last name.
static const char* FolderOf(ResolvedPath* r) {
  r->host[r->lastStart - 1] = 0;
  return r->lastStart > 1 ? r->host : "/";
}

// With a name without wildcards the search finds that one entry, long or short name alike;
// with wildcards it matches the 8.3 names of the folder, as DOS does.
WORD DosFindFirst(const char* pattern, WORD attributes) {
  WORD state = DosResolve(pattern, RESOLVE_WILDCARDS, &resolved);
  if (state == DOSERR_PATH_NOT_FOUND) return state;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  if (!resolved.lastDos[0]) return DOSERR_PATH_NOT_FOUND;
  bool wild = DosHasWildcards(resolved.lastDos);
  if (!wild && state) return state;
  char name[NAME_MAX + 1];
  snprintf(name, sizeof name, "%s", resolved.host + resolved.lastStart);
  const char* folder = FolderOf(&resolved);
  Search* s = NewSearch();
  s->mask = attributes;
  if (!(s->folder = strdup(folder))) return DOSERR_NO_MORE_FILES;
  char shortName[SHORT_NAME_SIZE];
  if (!wild) {
    DosShortName(folder, name, shortName);
    AddEntry(s, name, shortName);
    return NextEntry(s) ? DOSERR_FILE_NOT_FOUND : 0;
  }
  struct dirent** list;
  int count = scandir(folder, &list, 0, alphasort);
  if (count < 0) {
    FreeSearch(s);
    return DOSERR_PATH_NOT_FOUND;
  }
  // "." and ".." stand first in every folder but a drive's root.
  bool isRoot = strlen(folder) <= resolved.rootLength || !strcmp(folder, "/");
  if (!isRoot && DosShortMatch(resolved.lastDos, "????????")) {
    AddEntry(s, ".", ".");
    AddEntry(s, "..", "..");
  }
  for (int i = 0; i < count; i++) {
    const char* entry = list[i]->d_name;
    if (strcmp(entry, ".") && strcmp(entry, "..")) {
      DosShortName(folder, entry, shortName);
      if (DosShortMatch(resolved.lastDos, shortName)) AddEntry(s, entry, shortName);
    }
    free(list[i]);
  }
  free(list);
  return NextEntry(s);
}

WORD DosFindNext() {
  uint8_t* a = transferArea;
  uint32_t serial;
  memcpy(&serial, a + 2, 4);
  if (a[0] != SEARCH_MARK || a[1] >= SEARCH_SLOTS) return DOSERR_NO_MORE_FILES;
  Search* s = &searches[a[1]];
  if (!s->used || s->longNames || s->serial != serial) return DOSERR_NO_MORE_FILES;
  return NextEntry(s);
}

static uint64_t FileTime(time_t when) {
  return ((uint64_t)when + 11644473600ull) * 10000000ull;
}

// The long-name find: the first entry whose long or short name matches, with the allowed
// (hidden, system, folder) and required attribute masks. The search stays open until 71A1h.
WORD DosLfnFindFirst(const char* pattern, WORD allowed, WORD required, WORD dateFormat,
                     LfnFindData* data, WORD* searchHandle) {
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  WORD state = DosResolve(pattern, RESOLVE_LFN | RESOLVE_WILDCARDS, &resolved);
  if (state == DOSERR_PATH_NOT_FOUND) return state;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  if (!resolved.lastDos[0]) return DOSERR_PATH_NOT_FOUND;
  bool wild = DosHasWildcards(resolved.lastDos);
  if (!wild && state) return state;
  char want[NAME_MAX * 3 + 1], name[NAME_MAX + 1], shortName[SHORT_NAME_SIZE];
  char path[HOST_PATH_MAX];
  if (!DosNameToHost(resolved.lastDos, want, sizeof want)) return DOSERR_FILE_NOT_FOUND;
  snprintf(name, sizeof name, "%s", resolved.host + resolved.lastStart);
  const char* folder = FolderOf(&resolved);
  DIR* dir = wild ? opendir(folder) : 0;
  if (wild && !dir) return DOSERR_PATH_NOT_FOUND;
  WORD error = DOSERR_FILE_NOT_FOUND;
  for (;;) {
    if (wild) {
      struct dirent* e = readdir(dir);
      if (!e) break;
      snprintf(name, sizeof name, "%s", e->d_name);
      if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
    }
    DosShortName(folder, name, shortName);
    struct stat st;
    bool fits = (size_t)snprintf(path, sizeof path, "%s/%s", folder, name) < sizeof path;
    bool matches = !wild || DosWildcardMatch(want, name) ||
                   DosWildcardMatch(resolved.lastDos, shortName);
    if (fits && matches && lstat(path, &st) == 0) {
      WORD attributes = DosAttributesOf(name, &st);
      if (Allowed(attributes, allowed) && (attributes & required) == required) {
        memset(data, 0, sizeof *data);
        data->attributes = attributes;
        if (dateFormat == 1) {
          WORD date, time;
          PackDosTime(st.st_mtime, &date, &time);
          data->writeTime = (uint32_t)date << 16 | time;
        } else {
          data->writeTime = FileTime(st.st_mtime);
          data->accessTime = FileTime(st.st_atime);
          data->creationTime = FileTime(st.st_ctime);
        }
        data->sizeHigh = (uint32_t)((uint64_t)st.st_size >> 32);
        data->sizeLow = (uint32_t)st.st_size;
        if (!HostNameToDos(name, data->longName, sizeof data->longName))
          snprintf(data->longName, sizeof data->longName, "%s", shortName);
        snprintf(data->shortName, sizeof data->shortName, "%s", shortName);
        Search* s = NewSearch();
        s->longNames = true;
        *searchHandle = (WORD)(s - searches + 1);
        error = 0;
        break;
      }
    }
    if (!wild) break;
  }
  if (dir) closedir(dir);
  return error;
}

WORD DosLfnFindClose(WORD searchHandle) {
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  if (searchHandle < 1 || searchHandle > SEARCH_SLOTS) return DOSERR_INVALID_HANDLE;
  Search* s = &searches[searchHandle - 1];
  if (!s->used || !s->longNames) return DOSERR_INVALID_HANDLE;
  FreeSearch(s);
  return 0;
}

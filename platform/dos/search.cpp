// DOS searches: the transfer area, find first and next (4Eh, 4Fh) and the long-name find.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include "platform/dos/internal.h"

// Each search keeps its matches in a slot of this table; the record's reserved bytes name the
// slot and its serial number, so nested searches with their own records never mix. The table
// grows as searches nest (a walk of a deep tree keeps one open per level); only past
// SEARCH_SLOTS_MAX unfinished searches is the one used longest ago given up.
enum { SEARCH_GROWTH = 32, SEARCH_SLOTS_MAX = 4096, SEARCH_MARK = 0xA5, DTA_SLOT_HIGH = 6 };

struct SearchEntry {
  char* name;
  char shortName[SHORT_NAME_SIZE];
};
struct Search {
  bool used;
  bool longNames;
  WORD allowed, required;   // attribute masks every entry found must pass
  uint32_t serial;
  uint32_t lastUse;
  char* folder;
  SearchEntry* entries;
  int count, next;
  bool firstKnown;   // `first` is the status of the first entry (taken by the path look-up)
  struct stat first;
};
static Search* searches;
static int searchSlots;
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
  for (int i = 0; i < searchSlots; i++) FreeSearch(&searches[i]);
  transferArea = defaultArea;
}

// A free slot, else a new one, else the one used longest ago (a plain search has no close
// call); 0 when there is no memory for a first slot.
static Search* NewSearch() {
  Search* chosen = 0;
  for (int i = 0; i < searchSlots && !chosen; i++)
    if (!searches[i].used) chosen = &searches[i];
  if (!chosen && searchSlots < SEARCH_SLOTS_MAX) {
    Search* grown = (Search*)realloc(searches, (searchSlots + SEARCH_GROWTH) * sizeof(Search));
    if (grown) {
      memset(grown + searchSlots, 0, SEARCH_GROWTH * sizeof(Search));
      searches = grown;
      chosen = &searches[searchSlots];
      searchSlots += SEARCH_GROWTH;
    }
  }
  for (int i = 0; i < searchSlots && !chosen; i++)
    if (!chosen || searches[i].lastUse < chosen->lastUse) chosen = &searches[i];
  if (!chosen) return 0;
  FreeSearch(chosen);
  chosen->used = true;
  chosen->serial = chosen->lastUse = ++serialCounter;
  return chosen;
}

// Short names are at most 12 characters, so they always fit their field.
static void AddEntry(Search* s, const char* name, const char* shortName) {
  if (s->count % 16 == 0) {
    SearchEntry* grown = (SearchEntry*)realloc(s->entries, (s->count + 16) * sizeof(SearchEntry));
    if (!grown) return;
    s->entries = grown;
  }
  SearchEntry* e = &s->entries[s->count];
  if (!(e->name = strdup(name))) return;
  strcpy(e->shortName, shortName);
  s->count++;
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

// Starts a search for the last name of `pattern`. Without wildcards it holds that one entry,
// long or short name alike; with wildcards every entry of the folder whose 8.3 name matches
// (or, for the long-name find, whose long name matches), in name order.
static WORD StartSearch(const char* pattern, int options, WORD allowed, WORD required,
                        Search** started) {
  WORD state = DosResolve(pattern, options | RESOLVE_WILDCARDS, &resolved);
  if (state == DOSERR_PATH_NOT_FOUND) return state;
  if (resolved.isNull) return DOSERR_FILE_NOT_FOUND;
  const char* lastDos = resolved.lastDos;
  if (!lastDos[0]) return DOSERR_PATH_NOT_FOUND;
  bool wild = DosHasWildcards(lastDos);
  if (!wild && state) return state;
  bool longNames = options & RESOLVE_LFN;
  // A name of at most NAME_MAX bytes takes at most three times as many in UTF-8.
  char want[NAME_MAX * 3 + 1], shortName[SHORT_NAME_SIZE];
  DosNameToHost(lastDos, want, sizeof want);
  const char* name = resolved.host + resolved.lastStart;
  const char* folder = DosParentFolder(&resolved);
  Search* s = NewSearch();
  if (!s) return DOSERR_NO_MORE_FILES;
  s->longNames = longNames;
  s->allowed = allowed;
  s->required = required;
  *started = s;
  if (!(s->folder = strdup(folder))) return DOSERR_NO_MORE_FILES;
  if (!wild) {
    DosShortName(folder, name, shortName);
    AddEntry(s, name, shortName);
    s->firstKnown = resolved.lastFound;
    s->first = resolved.lastStat;
    return 0;
  }
  struct stat folderStat;
  if (DosHostStat(folder, &folderStat, 0) != 0) {
    FreeSearch(s);
    return DOSERR_PATH_NOT_FOUND;
  }
  struct dirent** list;
  int count = scandir(folder, &list, 0, alphasort);
  if (count < 0) {
    FreeSearch(s);
    return DOSERR_PATH_NOT_FOUND;
  }
  // "." and ".." stand first in every folder but a drive's root, for the plain find.
  bool isRoot = resolved.lastStart - 1 <= resolved.rootLength;
  if (!longNames && !isRoot && DosShortMatch(lastDos, "????????")) {
    AddEntry(s, ".", ".");
    AddEntry(s, "..", "..");
  }
  for (int i = 0; i < count; i++) {
    const char* entry = list[i]->d_name;
    if (!DosIsDotName(entry)) {
      DosShortNameIn(&folderStat, folder, entry, shortName);
      bool matches = longNames ? DosWildcardMatch(want, entry) ||
                                     DosWildcardMatch(lastDos, shortName)
                               : DosShortMatch(lastDos, shortName);
      if (matches) AddEntry(s, entry, shortName);
    }
    free(list[i]);
  }
  free(list);
  return 0;
}

// Moves the search to its next entry that still exists and whose hidden, system and folder
// bits are all allowed and required bits all set; 0 at the end, the search then closed.
static SearchEntry* NextEntry(Search* s, struct stat* st, WORD* attributes) {
  char path[HOST_PATH_MAX];
  s->lastUse = ++serialCounter;
  while (s->next < s->count) {
    bool known = s->next == 0 && s->firstKnown;
    SearchEntry* e = &s->entries[s->next++];
    if (known) *st = s->first;
    else if (!DosJoinPath(path, s->folder, e->name) || DosHostStat(path, st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    WORD a = DosIsDotName(e->name) ? (WORD)DOSATTR_FOLDER : DosAttributesOf(e->name, st);
    *attributes = a;
    if (!(a & (DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_FOLDER) & ~s->allowed) &&
        (a & s->required) == s->required)
      return e;
  }
  FreeSearch(s);
  return 0;
}

// The next entry of a plain search into the search record of the transfer area; 18 at the end.
static WORD FillNext(Search* s) {
  struct stat st;
  WORD attributes, date, time;
  SearchEntry* e = NextEntry(s, &st, &attributes);
  if (!e) return DOSERR_NO_MORE_FILES;
  uint8_t* a = transferArea;
  memset(a, 0, DTA_SIZE_BYTES);
  a[0] = SEARCH_MARK;
  a[1] = (uint8_t)(s - searches);
  a[DTA_SLOT_HIGH] = (uint8_t)((s - searches) >> 8);
  memcpy(a + 2, &s->serial, 4);
  a[DTA_ATTRIBUTE] = (uint8_t)attributes;
  PackDosTime(st.st_mtime, &date, &time);
  Put16(a + DTA_TIME, time);
  Put16(a + DTA_DATE, date);
  uint32_t size = (attributes & DOSATTR_FOLDER) ? 0
                  : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)st.st_size;
  Put16(a + DTA_SIZE, (WORD)size);
  Put16(a + DTA_SIZE + 2, (WORD)(size >> 16));
  strcpy((char*)a + DTA_NAME, e->shortName);
  DosNoteFound(s->folder, e->name, e->shortName);
  return 0;
}

WORD DosFindFirst(const char* pattern, WORD attributes) {
  Search* s;
  WORD error = StartSearch(pattern, 0, attributes, 0, &s);
  if (error) return error;
  error = FillNext(s);
  // A name without wildcards that is not there (or not allowed) is not found.
  return error && !DosHasWildcards(resolved.lastDos) ? DOSERR_FILE_NOT_FOUND : error;
}

WORD DosFindNext() {
  uint8_t* a = transferArea;
  uint32_t serial;
  memcpy(&serial, a + 2, 4);
  int slot = a[1] | a[DTA_SLOT_HIGH] << 8;
  if (a[0] != SEARCH_MARK || slot >= searchSlots) return DOSERR_NO_MORE_FILES;
  Search* s = &searches[slot];
  if (!s->used || s->longNames || s->serial != serial) return DOSERR_NO_MORE_FILES;
  return FillNext(s);
}

static uint64_t FileTime(time_t when) {
  return ((uint64_t)when + 11644473600ull) * 10000000ull;
}

// The long-name find: the first entry whose long or short name matches, with the allowed
// (hidden, system, folder) and required attribute masks. The search stays open until 71A1h.
WORD DosLfnFindFirst(const char* pattern, WORD allowed, WORD required, WORD dateFormat,
                     LfnFindData* data, WORD* searchHandle) {
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  Search* s;
  WORD error = StartSearch(pattern, RESOLVE_LFN, allowed, required, &s);
  if (error) return error;
  struct stat st;
  WORD attributes;
  SearchEntry* e = NextEntry(s, &st, &attributes);
  if (!e) return DOSERR_FILE_NOT_FOUND;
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
  // A host name is at most NAME_MAX bytes and its DOS form no longer: it fits.
  HostNameToDos(e->name, data->longName, sizeof data->longName);
  strcpy(data->shortName, e->shortName);
  *searchHandle = (WORD)(s - searches + 1);
  return 0;
}

WORD DosLfnFindClose(WORD searchHandle) {
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  if (searchHandle < 1 || searchHandle > searchSlots) return DOSERR_INVALID_HANDLE;
  Search* s = &searches[searchHandle - 1];
  if (!s->used || !s->longNames) return DOSERR_INVALID_HANDLE;
  FreeSearch(s);
  return 0;
}

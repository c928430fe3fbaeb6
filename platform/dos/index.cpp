// Folder name indexes (case-blind look-up without a folder read) and the memory of resolved folders.
//
// An index holds the names of one host folder, read once, and the folder's status when read.
// The stand-in keeps it current as it creates and deletes entries itself (and takes the new
// status right after); a change by anyone else shows in the folder's time stamps or size, and
// the folder is read again. Names the index gives are checked against the host before they
// are used, so it never hands out a name that is gone. The host's time stamps are as fine as
// its clock tick: a new name that another process adds within the same tick as a change of
// the stand-in's own, without changing the folder's size, stays unseen until the folder
// changes again.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include "platform/dos/internal.h"

struct FolderIndex {
  char* path;   // host path of the folder, 0 for an unused index
  struct stat stamp;
  NameTable names;   // owns its names
  uint32_t lastUse;
};
enum { INDEX_COUNT = 8, KNOWN_COUNT = 32 };
static FolderIndex indexes[INDEX_COUNT];
static char gone[1];
static uint32_t useCounter;

// ---- Tables of names by hash: open addressing, a power of two slots ----

static void Place(NameTable* t, char* name, uint32_t hash) {
  uint32_t mask = t->capacity - 1, i = hash & mask;
  while (t->slots[i].name) i = (i + 1) & mask;
  t->slots[i] = NameSlot{name, hash};
  t->used++;
  t->live++;
}

// The table grows (and drops deleted names) at three quarters full.
bool DosTableAdd(NameTable* t, char* name, uint32_t hash) {
  if ((t->used + 1) * 4 >= t->capacity * 3) {
    uint32_t capacity = 64;
    while (capacity < t->live * 2 + 2) capacity <<= 1;
    NameSlot* slots = (NameSlot*)calloc(capacity, sizeof(NameSlot));
    if (!slots) return false;
    NameTable old = *t;
    *t = NameTable{slots, capacity, 0, 0};
    for (uint32_t i = 0; i < old.capacity; i++)
      if (old.slots[i].name && old.slots[i].name != gone)
        Place(t, old.slots[i].name, old.slots[i].hash);
    free(old.slots);
  }
  Place(t, name, hash);
  return true;
}

NameSlot* DosTableNext(NameTable* t, uint32_t hash, NameSlot* after) {
  if (!t->capacity) return 0;
  uint32_t mask = t->capacity - 1;
  for (uint32_t i = after ? (uint32_t)(after - t->slots + 1) & mask : hash & mask;
       t->slots[i].name; i = (i + 1) & mask) {
    NameSlot* s = &t->slots[i];
    if (s->name != gone && s->hash == hash) return s;
  }
  return 0;
}

void DosTableRemove(NameTable* t, NameSlot* s) {
  s->name = gone;
  t->live--;
}

NameSlot* DosTableLive(NameTable* t, uint32_t i) {
  NameSlot* s = &t->slots[i];
  return s->name && s->name != gone ? s : 0;
}

void DosTableClear(NameTable* t, size_t offset) {
  for (uint32_t i = 0; i < t->capacity; i++)
    if (NameSlot* s = DosTableLive(t, i)) free(s->name - offset);
  free(t->slots);
  *t = NameTable{};
}

// ---- Folder indexes ----

bool DosSameStamp(const struct stat* a, const struct stat* b) {
  return a->st_ino == b->st_ino && a->st_dev == b->st_dev && a->st_size == b->st_size &&
         a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
         a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

static void FreeIndex(FolderIndex* x) {
  DosTableClear(&x->names, 0);
  free(x->path);
  memset(x, 0, sizeof *x);
}

static bool Insert(FolderIndex* x, const char* name) {
  char* copy = strdup(name);
  if (copy && DosTableAdd(&x->names, copy, DosNameHash(name))) return true;
  free(copy);
  return false;
}

// The slot of `name`: any case, or exactly this name when `exact` is set; 0 for none.
static NameSlot* Slot(FolderIndex* x, const char* name, bool exact) {
  for (NameSlot* s = 0; (s = DosTableNext(&x->names, DosNameHash(name), s));)
    if (exact ? !strcmp(s->name, name) : DosNamesEqual(s->name, name)) return s;
  return 0;
}

const char* DosIndexFind(FolderIndex* x, const char* name) {
  NameSlot* s = Slot(x, name, false);
  return s ? s->name : 0;
}

static void Remove(FolderIndex* x, const char* name) {
  if (NameSlot* s = Slot(x, name, true)) {
    free(s->name);
    DosTableRemove(&x->names, s);
  }
}

// Reads the folder's names; the stamp is taken first, so a change during the read shows later.
static bool Read(FolderIndex* x) {
  DosTableClear(&x->names, 0);
  DIR* dir = opendir(x->path);
  if (!dir) return false;
  bool ok = true;
  while (struct dirent* e = readdir(dir))
    if (!DosIsDotName(e->d_name) && !(ok = Insert(x, e->d_name))) break;
  closedir(dir);
  return ok;
}

bool DosIndexReread(FolderIndex* x) {
  if (DosHostStat(x->path, &x->stamp, 0) != 0 || !Read(x)) {
    FreeIndex(x);
    return false;
  }
  return true;
}

static FolderIndex* Lookup(const char* folder) {
  for (FolderIndex& x : indexes)
    if (x.path && !strcmp(x.path, folder)) return &x;
  return 0;
}

FolderIndex* DosFolderIndex(const char* folder, struct stat* folderStat) {
  if (DosHostStat(folder, folderStat, 0) != 0 || !S_ISDIR(folderStat->st_mode)) return 0;
  FolderIndex* x = Lookup(folder);
  bool fresh = !x;
  if (fresh) {
    x = &indexes[0];
    for (FolderIndex& y : indexes)
      if (y.lastUse < x->lastUse) x = &y;
    FreeIndex(x);
    x->path = strdup(folder);
  }
  if (fresh || !DosSameStamp(&x->stamp, folderStat)) {
    x->stamp = *folderStat;
    if (!x->path || !Read(x)) {
      FreeIndex(x);
      return 0;
    }
  }
  x->lastUse = ++useCounter;
  return x;
}

// ---- The last name a look-up missed ----
//
// A file is asked after several times before it is made. While the stand-in changes nothing and
// its folder keeps the status it had at the miss, the name is missing still, and the folder's
// status alone shows it.
static char missPath[HOST_PATH_MAX];
static struct stat missStamp;

void DosIndexNoteMiss(const char* path, const struct stat* folderStat) {
  strcpy(missPath, path);
  missStamp = *folderStat;
}

bool DosIndexStillMissing(const char* path, const char* folder) {
  struct stat now;
  return !strcmp(path, missPath) && DosHostStat(folder, &now, 0) == 0 &&
         DosSameStamp(&now, &missStamp);
}

bool DosIndexNote(const char* folder, const char* name, bool added, struct stat* folderStat) {
  missPath[0] = 0;
  FolderIndex* x = Lookup(folder);
  if (!x) return false;
  // The stamp is taken again at once, so that a later change by anyone else shows.
  if ((added ? !Insert(x, name) : (Remove(x, name), false)) || DosHostStat(folder, &x->stamp, 0) != 0) {
    FreeIndex(x);
    return false;
  }
  *folderStat = x->stamp;
  return true;
}

static bool Below(const char* path, const char* folder, size_t n) {
  return !strncmp(path, folder, n) && (!path[n] || path[n] == '/');
}

void DosIndexForgetTree(const char* folder) {
  missPath[0] = 0;
  size_t n = strlen(folder);
  for (FolderIndex& x : indexes)
    if (x.path && Below(x.path, folder, n)) FreeIndex(&x);
}

// ---- Resolved folders: the host folder a DOS folder path led to, by drive and DOS text ----

struct KnownFolder {
  char* dos;    // the DOS text of the folder part as given, 0 for an unused entry
  char* host;   // the host folder it led to, in the same block as `dos`
  size_t dosLength, hostLength, rootLength, linkEnd;
  int drive;
};
static KnownFolder known[KNOWN_COUNT];
static int knownNext;

static void Drop(KnownFolder* k) {
  free(k->dos);   // the host path shares its block
  *k = KnownFolder{};
}

static unsigned forgetCount;
unsigned DosFolderGeneration() { return forgetCount; }

void DosForgetFolders() {
  forgetCount++;
  for (KnownFolder& k : known) Drop(&k);
}

void DosIndexFlush() {
  missPath[0] = 0;
  for (FolderIndex& x : indexes) FreeIndex(&x);
  DosForgetFolders();
}

size_t DosKnownFolder(int drive, const char* dos, size_t n, ResolvedPath* out, size_t* length) {
  KnownFolder* best = 0;
  for (KnownFolder& k : known)
    if (k.dos && k.drive == drive && k.dosLength <= n && !memcmp(k.dos, dos, k.dosLength) &&
        (!best || k.dosLength > best->dosLength))
      best = &k;
  if (!best) return 0;
  memcpy(out->host, best->host, best->hostLength + 1);
  out->rootLength = best->rootLength;
  out->linkEnd = best->linkEnd;
  *length = best->hostLength;
  return best->dosLength;
}

void DosRememberFolder(int drive, const char* dos, size_t n, const ResolvedPath* r,
                       size_t length) {
  KnownFolder* k = &known[knownNext];
  knownNext = (knownNext + 1) % KNOWN_COUNT;
  Drop(k);
  char* text = (char*)malloc(n + length + 2);
  if (!text) return;
  char* host = text + n + 1;
  memcpy(text, dos, n);
  text[n] = 0;
  memcpy(host, r->host, length);
  host[length] = 0;
  *k = KnownFolder{text, host, n, length, r->rootLength, r->linkEnd, drive};
}

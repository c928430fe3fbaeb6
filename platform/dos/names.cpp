// DOS names against host names: character sets, case-blind comparison, patterns, 8.3 aliases.
#include <dirent.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include "platform/dos/internal.h"

// Decodes one UTF-8 character at s into *code; returns its length, 0 for an invalid sequence.
int DecodeUtf8(const uint8_t* s, uint32_t* code) {
  uint8_t c = s[0];
  int length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
             : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (length == 0) return 0;
  uint32_t value = length == 1 ? c : c & (0x3F >> (length - 1));
  for (int i = 1; i < length; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (s[i] & 0x3F);
  }
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  *code = value;
  return length;
}

// The next character of a name: a UTF-8 character, or a lone byte where the bytes are not UTF-8.
static int NextChar(const uint8_t* s, uint32_t* code) {
  int length = DecodeUtf8(s, code);
  if (length) return length;
  *code = s[0];
  return 1;
}

// The UTF-8 of a character of the upper half of the OEM set (all from U+00A0 up): 2 or 3 bytes.
static int EncodeUtf8(uint32_t code, char* out) {
  if (code < 0x800) {
    out[0] = (char)(0xC0 | code >> 6);
    out[1] = (char)(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = (char)(0xE0 | code >> 12);
  out[1] = (char)(0x80 | ((code >> 6) & 0x3F));
  out[2] = (char)(0x80 | (code & 0x3F));
  return 3;
}

// True when the bytes are valid UTF-8 and hold at least one character of several bytes.
bool IsMultiByteUtf8(const char* s) {
  bool multi = false;
  const uint8_t* p = (const uint8_t*)s;
  while (*p) {
    uint32_t code;
    int length = DecodeUtf8(p, &code);
    if (!length) return false;
    if (length > 1) multi = true;
    p += length;
  }
  return multi;
}

// UTF-8 names are copied as they are; OEM bytes become the UTF-8 of their characters.
bool DosNameToHost(const char* dosName, char* host, size_t size) {
  size_t n = 0;
  bool utf8 = IsMultiByteUtf8(dosName);
  for (const uint8_t* p = (const uint8_t*)dosName; *p; p++) {
    char encoded[4];
    int length = 1;
    encoded[0] = (char)*p;
    if (!utf8 && *p >= 0x80) length = EncodeUtf8(Cp437Unicode[*p - 0x80], encoded);
    if (n + length >= size) return false;
    memcpy(host + n, encoded, length);
    n += length;
  }
  host[n] = 0;
  return true;
}

// The OEM byte of a character, 0 when code page 437 has none.
static uint8_t OemByteOf(uint32_t code) {
  if (code < 0x80) return (uint8_t)code;
  for (int i = 0; i < 128; i++)
    if (Cp437Unicode[i] == code) return (uint8_t)(0x80 + i);
  return 0;
}

// Every character in its OEM byte; a name with a character that has none keeps its UTF-8 bytes.
bool HostNameToDos(const char* hostName, char* dos, size_t size) {
  size_t n = 0;
  for (const uint8_t* p = (const uint8_t*)hostName; *p;) {
    uint32_t code;
    int length = DecodeUtf8(p, &code);
    uint8_t oem = length ? OemByteOf(code) : 0;
    if (!oem) {
      n = strlen(hostName);
      if (n >= size) return false;
      memcpy(dos, hostName, n + 1);
      return true;
    }
    if (n + 1 >= size) return false;
    dos[n++] = (char)oem;
    p += length;
  }
  dos[n] = 0;
  return true;
}

// Upper case of the letters DOS folds: ASCII and the accented Latin letters.
static uint32_t FoldCase(uint32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  return c;
}

bool DosNamesEqual(const char* a, const char* b) {
  const uint8_t* p = (const uint8_t*)a;
  const uint8_t* q = (const uint8_t*)b;
  while (*p && *q) {
    uint32_t x, y;
    p += NextChar(p, &x);
    q += NextChar(q, &y);
    if (FoldCase(x) != FoldCase(y)) return false;
  }
  return *p == *q;
}

uint32_t DosNameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const uint8_t* p = (const uint8_t*)name; *p;) {
    uint32_t c;
    p += NextChar(p, &c);
    h = (h ^ FoldCase(c)) * 16777619u;
  }
  return h;
}

bool DosHasWildcards(const char* name) { return strpbrk(name, "*?") != 0; }

bool DosIsDotName(const char* name) {
  return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 0x20) : c; }

bool DosWildcardMatch(const char* pattern, const char* name) {
  const char* star = 0;
  const char* resume = 0;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && UpperAscii(*pattern) == UpperAscii(*name))) {
      pattern++;
      name++;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  // "name.*" also matches a name without extension, as it does in DOS.
  if (pattern[0] == '.' && pattern[1] == '*' && !pattern[2]) return true;
  return !*pattern;
}

// The 11-character form of a name or pattern: 8 name and 3 extension places, '*' filling the
// rest of its field with '?', blanks for what is not there.
static void FieldForm(const char* name, char* form) {
  memset(form, ' ', 11);
  int place = 0, end = 8;
  for (const char* p = name; *p; p++) {
    if (*p == '.' && end == 8) {
      place = 8;
      end = 11;
    } else if (*p == '*') {
      while (place < end) form[place++] = '?';
    } else if (place < end) {
      form[place++] = UpperAscii(*p);
    }
  }
}

bool DosShortMatch(const char* pattern, const char* shortName) {
  char want[11], have[11];
  FieldForm(pattern, want);
  FieldForm(shortName, have);
  for (int i = 0; i < 11; i++)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

// ---- 8.3 aliases ----

static bool IsShortChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c && strchr("!#$%&'()-@^_`{}~", c));
}

// A host name that is already a valid 8.3 name needs no alias: plain services see it in capitals.
static bool IsShortForm(const char* name) {
  int base = 0, extension = -1;
  for (const char* p = name; *p; p++) {
    if (*p == '.') {
      if (extension >= 0 || base == 0) return false;
      extension = 0;
    } else if (!IsShortChar(*p)) {
      return false;
    } else if (extension >= 0) {
      if (++extension > 3) return false;
    } else if (++base > 8) {
      return false;
    }
  }
  return base > 0 && extension != 0;
}

// Up to `room` alias characters from a name part (ending at `end`, or at the name's end when
// `end` is 0): blanks and dots dropped, capitals, every character outside the 8.3 set (a whole
// UTF-8 sequence included) as one '_'.
static int AliasPart(const char* from, const char* end, char* out, int room) {
  int n = 0;
  for (const char* p = from; *p && p != end && n < room; p++) {
    uint8_t c = (uint8_t)*p;
    if (c == ' ' || c == '.' || (c >= 0x80 && c < 0xC0)) continue;
    out[n++] = IsShortChar((char)c) ? UpperAscii((char)c) : '_';
  }
  return n;
}

// Candidate alias number `number`: up to six characters of the name, "~N", the extension.
static void MakeAlias(const char* name, unsigned number, char* alias) {
  while (*name == '.') name++;
  const char* dot = strrchr(name, '.');
  char suffix[12];
  int suffixLength = snprintf(suffix, sizeof suffix, "~%u", number);
  int length = AliasPart(name, dot, alias, 8 - suffixLength);
  if (length == 0) alias[length++] = '_';
  memcpy(alias + length, suffix, suffixLength);
  length += suffixLength;
  if (dot) {
    int extensionLength = AliasPart(dot + 1, 0, alias + length + 1, 3);
    if (extensionLength) {
      alias[length] = '.';
      length += 1 + extensionLength;
    }
  }
  alias[length] = 0;
}

// Aliases handed out, remembered per folder and name so that they stay what they were while
// other entries of the folder come and go (a walk deletes entries between its look-ups). Each
// record is one block, found by folder and name in one table and by folder and alias in another.
struct AliasRecord {
  dev_t device;
  ino_t folder;
  char alias[SHORT_NAME_SIZE];
  char name[];
};
static NameTable aliasNames, aliasAliases;

static uint32_t HashFolder(const struct stat* folder, const char* name) {
  return (DosNameHash(name) ^ (uint32_t)folder->st_ino ^ (uint32_t)(folder->st_ino >> 32) ^
          (uint32_t)folder->st_dev) * 16777619u;
}

static AliasRecord* RecordOf(NameSlot* s, size_t offset) {
  return (AliasRecord*)(s->name - offset);
}

static bool InFolder(const AliasRecord* r, const struct stat* folder) {
  return r->folder == folder->st_ino && r->device == folder->st_dev;
}

// The record of `name` in the folder; or, given the folder's path, the record whose alias is
// `name` (any case) and whose long name is still there: in the folder's index when one is given,
// else on the host (*found then gets its status).
static NameSlot* FindAlias(const struct stat* folder, const char* name, const char* folderPath,
                           struct stat* found = 0, FolderIndex* index = 0) {
  uint32_t h = HashFolder(folder, name);
  char path[HOST_PATH_MAX];
  if (!folderPath) {
    for (NameSlot* s = 0; (s = DosTableNext(&aliasNames, h, s));)
      if (InFolder(RecordOf(s, offsetof(AliasRecord, name)), folder) && !strcmp(s->name, name))
        return s;
    return 0;
  }
  for (NameSlot* s = 0; (s = DosTableNext(&aliasAliases, h, s));) {
    AliasRecord* r = RecordOf(s, offsetof(AliasRecord, alias));
    if (!InFolder(r, folder) || !DosNamesEqual(r->alias, name)) continue;
    if (index) {
      const char* there = DosIndexFind(index, r->name);
      if (there && !strcmp(there, r->name)) return s;
    } else if (DosJoinPath(path, folderPath, r->name) && DosHostStat(path, found, AT_SYMLINK_NOFOLLOW) == 0) {
      return s;
    }
  }
  return 0;
}

void DosForgetAliases() {
  DosTableClear(&aliasNames, offsetof(AliasRecord, name));
  free(aliasAliases.slots);   // its names lie in the blocks freed above
  aliasAliases = NameTable{};
}

// Drops the record of a name slot from both tables.
static void DropRecord(const struct stat* folder, NameSlot* s) {
  AliasRecord* r = RecordOf(s, offsetof(AliasRecord, name));
  DosTableRemove(&aliasNames, s);
  for (NameSlot* t = 0; (t = DosTableNext(&aliasAliases, HashFolder(folder, r->alias), t));)
    if (t->name == r->alias) {
      DosTableRemove(&aliasAliases, t);
      break;
    }
  free(r);
}

void DosForgetAlias(const struct stat* folder, const char* name) {
  if (name) {
    if (NameSlot* s = FindAlias(folder, name, 0)) DropRecord(folder, s);
    return;
  }
  for (uint32_t i = 0; i < aliasNames.capacity; i++) {
    NameSlot* s = DosTableLive(&aliasNames, i);
    if (s && InFolder(RecordOf(s, offsetof(AliasRecord, name)), folder)) DropRecord(folder, s);
  }
}

// The short name `name` has now, "" for a long name without an alias yet.
static void CurrentShortName(const struct stat* folder, const char* name, char* shortName) {
  shortName[0] = 0;
  if (IsShortForm(name)) {
    for (int i = 0; (shortName[i] = UpperAscii(name[i])); i++) {}
  } else if (NameSlot* s = FindAlias(folder, name, 0)) {
    strcpy(shortName, RecordOf(s, offsetof(AliasRecord, name))->alias);
  }
}

static bool Remember(const struct stat* folder, const char* name, const char* alias) {
  size_t n = strlen(name) + 1;
  AliasRecord* r = (AliasRecord*)malloc(sizeof(AliasRecord) + n);
  if (!r) return false;
  r->device = folder->st_dev;
  r->folder = folder->st_ino;
  strcpy(r->alias, alias);
  memcpy(r->name, name, n);
  if (!DosTableAdd(&aliasNames, r->name, HashFolder(folder, name))) {
    free(r);
    return false;
  }
  if (DosTableAdd(&aliasAliases, r->alias, HashFolder(folder, alias))) return true;
  DropRecord(folder, FindAlias(folder, name, 0));
  return false;
}

// Gives every long name of the folder that has none an alias, in name order, each with the
// lowest number no other entry's short name uses: neither a name of the folder (a name that is
// its own 8.3 name) nor the alias of a name still there. Names that share their first candidate
// (DOCUME~1.TXT for "Document 1.txt", "Document 2.txt", ...) continue from the last number
// given, so a folder of many such names costs no more than a few passes over it.
static void AssignAliases(const char* folder, const struct stat* folderStat) {
  struct stat now;
  FolderIndex* index = DosFolderIndex(folder, &now);
  struct dirent** list;
  int count = index ? scandir(folder, &list, 0, alphasort) : -1;
  if (count < 0) return;
  char stem[SHORT_NAME_SIZE] = "", first[SHORT_NAME_SIZE], alias[SHORT_NAME_SIZE];
  unsigned number = 1;
  bool ready = true;
  for (int i = 0; i < count; i++) {
    const char* name = list[i]->d_name;
    CurrentShortName(folderStat, name, alias);
    if (ready && !alias[0] && !DosIsDotName(name)) {
      MakeAlias(name, 1, first);
      if (strcmp(first, stem)) number = 1;
      strcpy(stem, first);
      for (bool used = true; used && number < 1000000; number++) {
        MakeAlias(name, number, alias);
        used = DosIndexFind(index, alias) || FindAlias(folderStat, alias, folder, 0, index);
      }
      ready = Remember(folderStat, name, alias);
    }
    free(list[i]);
  }
  free(list);
}

void DosShortNameIn(const struct stat* folderStat, const char* folder, const char* name,
                    char* shortName) {
  CurrentShortName(folderStat, name, shortName);
  if (shortName[0]) return;
  AssignAliases(folder, folderStat);
  CurrentShortName(folderStat, name, shortName);
  if (!shortName[0]) MakeAlias(name, 1, shortName);
}

void DosShortName(const char* folder, const char* name, char* shortName) {
  struct stat folderStat;
  if (IsShortForm(name)) {
    CurrentShortName(0, name, shortName);
  } else if (DosHostStat(folder, &folderStat, 0) != 0) {
    MakeAlias(name, 1, shortName);
  } else {
    DosShortNameIn(&folderStat, folder, name, shortName);
  }
}

// The entry a search handed out last, so that the walk that deletes it by its 8.3 name finds it
// with one look-up.
static char foundFolder[HOST_PATH_MAX], foundName[NAME_MAX + 1], foundShort[SHORT_NAME_SIZE];

void DosNoteFound(const char* folder, const char* name, const char* shortName) {
  if (strlen(folder) >= sizeof foundFolder) return;
  strcpy(foundFolder, folder);
  strcpy(foundName, name);
  strcpy(foundShort, shortName);
}

int DosFindInFolder(const char* folder, char* hostName, struct stat* found) {
  char path[HOST_PATH_MAX];
  if (strcmp(hostName, foundName) && DosNamesEqual(hostName, foundShort) &&
      !strcmp(folder, foundFolder) && DosJoinPath(path, folder, foundName) &&
      DosHostStat(path, found, AT_SYMLINK_NOFOLLOW) == 0) {
    strcpy(hostName, foundName);
    return 1;
  }
  char asked[HOST_PATH_MAX];
  bool joined = DosJoinPath(asked, folder, hostName);
  if (joined && DosIndexStillMissing(asked, folder)) return 0;
  if (joined && DosHostStat(asked, found, AT_SYMLINK_NOFOLLOW) == 0) return 1;
  struct stat folderStat;
  FolderIndex* index = DosFolderIndex(folder, &folderStat);
  if (!index) return -1;
  // The name in another case ("." and ".." never come here: DOS names lose their end dots).
  // The index is current unless another process changed the folder since the stand-in last
  // looked, so a name it holds that is gone makes it read the folder again, once.
  for (int pass = 0; pass < 2; pass++) {
    const char* name = DosIndexFind(index, hostName);
    if (!name) break;
    if (DosJoinPath(path, folder, name) && DosHostStat(path, found, AT_SYMLINK_NOFOLLOW) == 0) {
      strcpy(hostName, name);
      return 1;
    }
    if (pass || !DosIndexReread(index)) break;
  }
  // An 8.3 alias of a long name: the one handed out, else the one the folder gives it now.
  if (strchr(hostName, '~')) {
    NameSlot* s = FindAlias(&folderStat, hostName, folder, found);
    if (!s) {
      AssignAliases(folder, &folderStat);
      s = FindAlias(&folderStat, hostName, folder, found);
    }
    if (s) {
      strcpy(hostName, RecordOf(s, offsetof(AliasRecord, alias))->name);
      return 1;
    }
  }
  DosIndexNoteMiss(asked, &folderStat);
  return 0;
}

bool DosFindHostName(const char* folder, char* name) {
  struct stat found;
  return DosFindInFolder(folder, name, &found) > 0;
}

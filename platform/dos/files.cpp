// DOS file handles over host files: create, open, read, write, seek, close, time stamp.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "platform/dos/internal.h"

// Handles 0..4 are the standard devices; files get 5 and up.
enum { FILE_SLOTS = 32, FIRST_FILE_HANDLE = 5 };
enum { READ_AHEAD = 16384 };   // what a read-only handle reads ahead, for reads smaller than this

struct OpenFile {
  bool used;
  bool isNull;      // on the discarding drive: no host file
  BYTE access;      // 0 read, 1 write, 2 both
  int fd;
  uint32_t nullPosition, nullSize;
  // Read-only handles read ahead: ahead[aheadPos, aheadLength) are the next bytes of the file,
  // and `offset` is the host's position (the end of what was read ahead).
  uint8_t* ahead;
  WORD aheadPos, aheadLength;
  off_t offset;
};
static OpenFile openFiles[FILE_SLOTS];
static uint32_t nullBytes;

#ifdef TVSE_STUB_IMAGE
// The shipped program has no fault injection: nothing fails on purpose.
static bool CountDown(int*) { return false; }
static int failRead, failWrite, shortWrite;
bool DosIsUndeletable(const struct stat*) { return false; }
void DosClearFaults() {}
#else
// Fault injection: each counter counts down the calls; the call that reaches zero fails.
static int failRead, failWrite, shortWrite;
struct Undeletable { dev_t device; ino_t inode; };
enum { UNDELETABLE_MAX = 16 };
static Undeletable undeletables[UNDELETABLE_MAX];
static int undeletableCount;

void DosFailNthRead(int n) { failRead = n; }
void DosFailNthWrite(int n) { failWrite = n; }
void DosShortNthWrite(int n) { shortWrite = n; }

static bool CountDown(int* counter) { return *counter > 0 && --*counter == 0; }

void DosSetUndeletable(const char* hostPath, bool on) {
  struct stat st;
  if (lstat(hostPath, &st) != 0) return;
  for (int i = 0; i < undeletableCount; i++)
    if (undeletables[i].device == st.st_dev && undeletables[i].inode == st.st_ino) {
      if (!on) undeletables[i] = undeletables[--undeletableCount];
      return;
    }
  if (on && undeletableCount < UNDELETABLE_MAX)
    undeletables[undeletableCount++] = Undeletable{st.st_dev, st.st_ino};
}

bool DosIsUndeletable(const struct stat* st) {
  for (int i = 0; i < undeletableCount; i++)
    if (undeletables[i].device == st->st_dev && undeletables[i].inode == st->st_ino) return true;
  return false;
}

void DosClearFaults() {
  failRead = failWrite = shortWrite = 0;
  undeletableCount = 0;
}
#endif

uint32_t DosNullBytesWritten() { return nullBytes; }

void DosCloseAllHandles() {
  for (OpenFile& f : openFiles) {
    if (f.used && !f.isNull) close(f.fd);
    free(f.ahead);
    f = OpenFile{};
  }
  nullBytes = 0;
}

static OpenFile* FileOf(WORD handle) {
  if (handle < FIRST_FILE_HANDLE || handle >= FIRST_FILE_HANDLE + FILE_SLOTS) return 0;
  OpenFile* f = &openFiles[handle - FIRST_FILE_HANDLE];
  return f->used ? f : 0;
}

static WORD NewHandle(int fd, BYTE access, bool isNull, WORD* handle) {
  for (int i = 0; i < FILE_SLOTS; i++) {
    OpenFile* f = &openFiles[i];
    if (f->used) continue;
    *f = OpenFile{true, isNull, access, fd, 0, 0, 0, 0, 0, 0};
    *handle = (WORD)(FIRST_FILE_HANDLE + i);
    return 0;
  }
  if (!isNull) close(fd);
  return DOSERR_TOO_MANY_FILES;
}

// The common core of 3Ch, 3Dh and 716Ch: `action` as the extended open takes it.
static WORD OpenPath(const char* path, int options, WORD access, WORD attributes, WORD action,
                     WORD* handle, WORD* taken) {
  static ResolvedPath r;
  WORD state = DosResolve(path, options, &r);
  if (access > 2) return DOSERR_INVALID_ACCESS;
  if (state == DOSERR_PATH_NOT_FOUND) return state;
  if (r.lastStart >= strlen(r.host)) return DOSERR_ACCESS_DENIED;   // a drive's root
  if (r.isNull) {
    if (!(action & LFN_ACTION_CREATE)) return DOSERR_FILE_NOT_FOUND;
    *taken = 2;
    return NewHandle(-1, (BYTE)access, true, handle);
  }
  // DOS access 0, 1 and 2 are the host's read, write and read-write modes.
  static_assert(O_RDONLY == 0 && O_WRONLY == 1 && O_RDWR == 2, "host open modes");
  int flags = access | O_CLOEXEC;
  mode_t mode = 0666;
  if (state == 0) {
    // The look-up's status serves unless the name is a symbolic link, which opens its target.
    struct stat st = r.lastStat;
    if ((!r.lastFound || S_ISLNK(st.st_mode)) && DosHostStat(r.host, &st, 0) != 0)
      return DosErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return DOSERR_ACCESS_DENIED;
    if ((action & 3) == 0) return DOSERR_FILE_EXISTS;
    bool truncate = (action & 3) == LFN_ACTION_TRUNCATE;
    if ((access != 0 || truncate) && !(st.st_mode & S_IWUSR)) return DOSERR_ACCESS_DENIED;
    if (truncate) flags |= O_TRUNC;
    *taken = truncate ? 3 : 1;
  } else {
    if (!(action & LFN_ACTION_CREATE)) return DOSERR_FILE_NOT_FOUND;
    flags |= O_CREAT | O_EXCL;
    if (attributes & DOSATTR_READONLY) mode = 0444;
    *taken = 2;
  }
  int fd = DosHostOpen(r.host, flags, mode);
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat folder;
  if (flags & O_CREAT) DosNoteResolved(&r, true, &folder);
  return NewHandle(fd, (BYTE)access, false, handle);
}

WORD DosCreate(const char* path, WORD attributes, WORD* handle) {
  WORD taken;
  if (attributes & (DOSATTR_FOLDER | DOSATTR_VOLUME)) return DOSERR_ACCESS_DENIED;
  return OpenPath(path, 0, 2, attributes, LFN_ACTION_TRUNCATE | LFN_ACTION_CREATE, handle, &taken);
}

WORD DosOpen(const char* path, BYTE mode, WORD* handle) {
  WORD taken;
  return OpenPath(path, 0, mode & 7, 0, LFN_ACTION_OPEN, handle, &taken);
}

WORD DosLfnOpen(const char* path, WORD mode, WORD attributes, WORD action, WORD* handle,
                WORD* actionTaken) {
  WORD taken = 0;
  if (DosLongNamesOff()) return DOSERR_LFN_UNSUPPORTED;
  if ((action & 3) == 3 || (action & ~0x13)) return DOSERR_INVALID_FUNCTION;
  WORD error = OpenPath(path, RESOLVE_LFN, mode & 7, attributes, action, handle, &taken);
  if (actionTaken) *actionTaken = taken;
  return error;
}

WORD DosClose(WORD handle) {
  OpenFile* f = FileOf(handle);
  if (!f) return DOSERR_INVALID_HANDLE;
  if (!f->isNull) close(f->fd);
  free(f->ahead);
  *f = OpenFile{};
  return 0;
}

// Reads or writes until `count` bytes are done, the file ends or the disk is full.
static WORD Transfer(int fd, char* buffer, WORD count, WORD* done, bool writing) {
  while (*done < count) {
    ssize_t n = writing ? write(fd, buffer + *done, count - *done)
                        : read(fd, buffer + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC && errno != EFBIG) return DosErrorFromErrno(errno);
    if (n <= 0) break;
    *done = (WORD)(*done + n);
  }
  return 0;
}

// A read-only handle: small reads (an archive's records, one after the other) come from what
// was read ahead; one host read fills it, taking what the file has now, as a plain read would.
static WORD ReadAhead(OpenFile* f, char* buffer, WORD count, WORD* done) {
  while (*done < count) {
    WORD n = (WORD)(f->aheadLength - f->aheadPos);
    if (n) {
      if (n > count - *done) n = (WORD)(count - *done);
      memcpy(buffer + *done, f->ahead + f->aheadPos, n);
      f->aheadPos = (WORD)(f->aheadPos + n);
      *done = (WORD)(*done + n);
      continue;
    }
    bool direct = count - *done >= READ_AHEAD ||
                  !(f->ahead || (f->ahead = (uint8_t*)malloc(READ_AHEAD)));
    ssize_t got = direct ? read(f->fd, buffer + *done, count - *done)
                         : read(f->fd, f->ahead, READ_AHEAD);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosErrorFromErrno(errno);
    if (got == 0) break;
    f->offset += got;
    if (direct) {
      *done = (WORD)(*done + got);
    } else {
      f->aheadPos = 0;
      f->aheadLength = (WORD)got;
    }
  }
  return 0;
}

WORD DosRead(WORD handle, void* buffer, WORD count, WORD* done) {
  *done = 0;
  OpenFile* f = FileOf(handle);
  if (!f) return DOSERR_INVALID_HANDLE;
  if (CountDown(&failRead) || f->access == 1) return DOSERR_ACCESS_DENIED;
  if (f->isNull) return 0;
  if (f->access == 0) return ReadAhead(f, (char*)buffer, count, done);
  return Transfer(f->fd, (char*)buffer, count, done, false);
}

// A write of 0 bytes cuts the file at the current position. A full disk writes fewer bytes
// without failing, as DOS does.
WORD DosWrite(WORD handle, const void* buffer, WORD count, WORD* done) {
  *done = 0;
  OpenFile* f = FileOf(handle);
  if (!f) return DOSERR_INVALID_HANDLE;
  if (CountDown(&failWrite) || f->access == 0) return DOSERR_ACCESS_DENIED;
  if (CountDown(&shortWrite)) count /= 2;
  if (f->isNull) {
    f->nullPosition += count;
    if (count == 0 || f->nullPosition > f->nullSize) f->nullSize = f->nullPosition;
    nullBytes += count;
    *done = count;
    return 0;
  }
  if (count == 0) {
    off_t position = lseek(f->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(f->fd, position) != 0) return DosErrorFromErrno(errno);
    return 0;
  }
  return Transfer(f->fd, (char*)buffer, count, done, true);
}

WORD DosSeek(WORD handle, int origin, int32_t offset, uint32_t* position) {
  OpenFile* f = FileOf(handle);
  if (!f) return DOSERR_INVALID_HANDLE;
  if (origin < 0 || origin > 2) return DOSERR_INVALID_FUNCTION;
  if (f->isNull) {
    int64_t base = origin == 0 ? 0 : origin == 1 ? f->nullPosition : f->nullSize;
    if (base + offset < 0) return DOSERR_SEEK;
    f->nullPosition = (uint32_t)(base + offset);
    *position = f->nullPosition;
    return 0;
  }
  // DOS origins 0, 1 and 2 are the host's start, current position and end.
  static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2, "host seek origins");
  off_t result;
  if (f->access == 0 && origin != 2) {
    // A read-only handle knows where it is: a place within what was read ahead needs no call.
    off_t aheadStart = f->offset - f->aheadLength;
    off_t target = (origin ? aheadStart + f->aheadPos : 0) + offset;
    if (target >= aheadStart && target <= f->offset) {
      f->aheadPos = (WORD)(target - aheadStart);
      *position = (uint32_t)target;
      return 0;
    }
    result = target < 0 ? -1 : lseek(f->fd, target, SEEK_SET);
    if (target < 0) errno = EINVAL;
  } else {
    result = lseek(f->fd, offset, origin);
  }
  if (result < 0) return errno == EINVAL ? DOSERR_SEEK : DosErrorFromErrno(errno);
  f->aheadPos = f->aheadLength = 0;
  f->offset = result;
  *position = (uint32_t)result;
  return 0;
}

// The packed DOS date and time are local time.
WORD DosSetFileTime(WORD handle, WORD time, WORD date) {
  OpenFile* f = FileOf(handle);
  if (!f) return DOSERR_INVALID_HANDLE;
  if (f->isNull) return 0;
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = (date >> 9) + 80;
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  // Read as UTC, less the zone's offset at about that time, then at the time found (a clock
  // change may lie between them). mktime would give the same but read the zone's file again
  // on every call.
  time_t utc = timegm(&t), local = utc;
  struct tm zone;
  for (int i = 0; i < 2; i++) local = utc - localtime_r(&local, &zone)->tm_gmtoff;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = local;
  times[1].tv_nsec = 0;
  if (futimens(f->fd, times) != 0) return DosErrorFromErrno(errno);
  return 0;
}

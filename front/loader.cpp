// The stub's front: unpacks the program it carries and runs it.
//
// The whole program (window system, fonts, extraction engine) is linked as a shared object and
// stored raw-LZMA-compressed in this small front, which keeps the stub file within its
// 64 KiB budget. At start the front unpacks the image into an anonymous memory file (or, where
// the system refuses to run one, a private file without a name), checks
// its CRC-32 and length, loads it with the system's dynamic loader and calls its entry with the
// stub header, which stays here in the front's initialised data (the building tool fills it).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "front/unpack.h"
#include "platform/win16/runmode.h"
#include "startup/sfx_state.h"

extern const uint8_t ProgramImage[];
extern const uint32_t ProgramImageSize;
extern const uint32_t ProgramImageUnpackedSize;
extern const uint32_t ProgramImageCrc;

typedef int (*ProgramEntry)(int argc, char** argv, const uint8_t* header);

// Nothing is on the screen yet: a failure of the front is told on standard error, in one line
// put together here (the front does without the C library's formatting, which would cost it
// more than this), and ends it as the stub's own failure.
[[noreturn]] static void FrontError(const char* text) {
  char line[256];
  size_t n = 0;
  for (const char* p = "Tarvix Self-Extractor: "; *p;) line[n++] = *p++;
  while (*text && n < sizeof line - 1) line[n++] = *text++;
  line[n++] = '\n';
  if (write(2, line, n)) {}
  exit(EXIT_STUB_FAILURE);
}

[[noreturn]] static void DamagedImage() {
  FrontError("Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
}

// CRC-32 of ZIP, one table look-up per byte.
static uint32_t ImageCrc(const uint8_t* data, uint32_t size) {
  static uint32_t table[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  uint32_t crc = 0xFFFFFFFFu;
  while (size--) crc = table[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Undoes the build's call filter: CALL/JMP (E8/E9) targets were stored absolute.
static void UndoCallFilter(uint8_t* data, uint32_t size) {
  for (uint32_t i = 0; i + 5 <= size;) {
    if (data[i] == 0xE8 || data[i] == 0xE9) {
      uint32_t target;
      memcpy(&target, data + i + 1, 4);
      target -= i + 5;
      memcpy(data + i + 1, &target, 4);
      i += 5;
    } else {
      i++;
    }
  }
}

// Unpacks the program image into a fresh buffer; returns it, or 0 when the image is damaged.
static uint8_t* UnpackImage() {
  uint8_t* image = (uint8_t*)malloc(ProgramImageUnpackedSize);
  if (!image) FrontError("not enough memory");
  uint32_t produced = 0;
  bool ok = Unpack(ProgramImage, ProgramImageSize, image, ProgramImageUnpackedSize, &produced) &&
            produced == ProgramImageUnpackedSize;
  if (ok) UndoCallFilter(image, produced);
  if (!ok || ImageCrc(image, produced) != ProgramImageCrc) {
    free(image);
    return 0;
  }
  return image;
}

static bool WriteAll(int fd, const uint8_t* image) {
  for (uint32_t done = 0; done < ProgramImageUnpackedSize;) {
    ssize_t n = write(fd, image + done, ProgramImageUnpackedSize - done);
    if (n <= 0) return false;
    done += (uint32_t)n;
  }
  return true;
}

static void* Load(int fd) {
  char path[32] = "/proc/self/fd/";
  char* end = path + strlen(path);
  int digits = 1;
  for (int rest = fd; rest >= 10; rest /= 10) digits++;
  end[digits] = 0;
  for (int rest = fd; digits--; rest /= 10) end[digits] = (char)('0' + rest % 10);
  void* program = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  close(fd);
  return program;
}

// Where the system refuses to run an anonymous memory file: a file without a name (nobody else
// can open it, and it is gone once loaded) in $TMPDIR, the home folder or /var/tmp, the first
// that allows it and whose files may run.
static void* LoadFromFile(const uint8_t* image) {
  const char* folders[] = {getenv("TMPDIR"), getenv("HOME"), "/var/tmp"};
  void* program = 0;
  for (int i = 0; i < 3 && !program; i++) {
    int fd = folders[i] ? open(folders[i], O_RDWR | O_TMPFILE | O_CLOEXEC, 0700) : -1;
    if (fd >= 0) program = WriteAll(fd, image) ? Load(fd) : (close(fd), (void*)0);
  }
  return program;
}

// The process starts here, without the compiler's start files (the front has no constructors,
// destructors or unwinding tables for them to run): the C library's start routine is handed
// main, argc and argv from the initial stack, the dynamic loader's exit handler (rdx) and the
// aligned stack's end, as the x86-64 process start-up convention lays them out.
asm(".globl _start\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"            // the outermost frame
    "  mov %rdx, %r9\n"             // the loader's exit handler
    "  pop %rsi\n"                  // argc
    "  mov %rsp, %rdx\n"            // argv
    "  and $-16, %rsp\n"
    "  push %rax\n"
    "  push %rsp\n"                 // the stack's end
    "  xor %r8d, %r8d\n"            // no fini
    "  xor %ecx, %ecx\n"            // no init
    "  mov $main, %edi\n"
    "  call *__libc_start_main@GOTPCREL(%rip)\n"
    "  hlt\n");

int main(int argc, char** argv) {
  uint8_t* image = UnpackImage();
  if (!image) DamagedImage();

  int fd = memfd_create("tvse-program", MFD_CLOEXEC);
  void* program = fd >= 0 && WriteAll(fd, image) ? Load(fd) : 0;
  if (!program) program = LoadFromFile(image);
  free(image);
  ProgramEntry entry = program ? (ProgramEntry)dlsym(program, "TvseProgramEntry") : 0;
  if (!entry) {
    const char* why = dlerror();
    FrontError(why ? why : "the program cannot be loaded");
  }
  return entry(argc, argv, SfxHeader);
}

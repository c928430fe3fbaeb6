// Global and local memory blocks of the KERNEL stand-in, with a fault hook for tests.
#include <stdlib.h>
#include <string.h>
#include "platform/win16/internal.h"

// A global block is a header followed by the caller's bytes; the handle is the header's address,
// GlobalLock gives the bytes after it, and GlobalHandle finds the header again from those bytes.
struct GlobalBlock {
  uint32_t magic;
  uint32_t size;
  uint16_t flags;
  uint16_t locks;
  uint32_t pad[1];   // keeps the caller's bytes 16-byte aligned
};
enum : uint32_t { GLOBAL_MAGIC = 0x474D454Du, FREED_MAGIC = 0x46524545u };

static int failCountdown;   // > 0: the allocation that brings it to 0 fails

void KernelFailNthAlloc(int n) { failCountdown = n > 0 ? n : 0; }

void KernelResetMemory() { failCountdown = 0; }

// True when a fault hook says this allocation must fail.
static bool AllocMustFail() {
  if (failCountdown <= 0) return false;
  return --failCountdown == 0;
}

static GlobalBlock* BlockOf(HGLOBAL handle) {
  GlobalBlock* block = (GlobalBlock*)handle;
  if (!block || block->magic != GLOBAL_MAGIC) return 0;
  return block;
}

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  if (AllocMustFail() || bytes > 0x7FFF0000u) return 0;
  GlobalBlock* block = (GlobalBlock*)malloc(sizeof(GlobalBlock) + (bytes ? bytes : 1));
  if (!block) return 0;
  if (flags & GMEM_ZEROINIT) memset(block + 1, 0, bytes);
  block->magic = GLOBAL_MAGIC;
  block->size = bytes;
  block->flags = (uint16_t)flags;
  block->locks = 0;
  return block;
}

void* GlobalLock(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  if (!block) return 0;
  if (block->locks < 0xFFFF) block->locks++;
  return block + 1;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  if (!block || block->locks == 0) return FALSE;
  return --block->locks != 0;   // TRUE while still locked, as Windows answers
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  if (!block) return handle;   // failure: the handle comes back
  block->magic = FREED_MAGIC;
  free(block);
  return 0;
}

HGLOBAL GlobalHandle(const void* address) {
  if (!address) return 0;
  GlobalBlock* block = (GlobalBlock*)address - 1;
  return block->magic == GLOBAL_MAGIC ? block : 0;
}

DWORD GlobalSize(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  return block ? block->size : 0;
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  if (AllocMustFail()) return 0;
  void* p = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  return p;
}

HLOCAL LocalFree(HLOCAL block) {
  free(block);
  return 0;
}

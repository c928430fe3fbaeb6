// Entry of the program image that the stub's front loads: takes over the front's stub header.
#include <string.h>

#include "startup/sfx_state.h"

int TvseProgramMain(int argc, char** argv);

extern "C" __attribute__((visibility("default"))) int TvseProgramEntry(int argc, char** argv,
                                                                       const uint8_t* header) {
  // The building tool filled the header inside the front's data; the program reads its own copy.
  memcpy(SfxHeader, header, SFX_HEADER_SIZE);
  return TvseProgramMain(argc, argv);
}

// The image is linked without the compiler's start files (it has no constructors or unwinding
// tables to register); atexit still names the module its handlers belong to by this symbol.
extern "C" {
__attribute__((visibility("hidden"))) void* __dso_handle = &__dso_handle;
}

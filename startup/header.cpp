// The stub header: the one record the building tool fills in each copy of the stub.
#include "startup/sfx_state.h"

// Initialised, writable data so that its bytes stand verbatim in the executable file, where the
// building tool finds it by its signature. Every field after the signature starts as zero.
// The signature bytes appear in the stub only here: the self-check compares against this
// record itself, so no second copy can precede it in the file.
// Byte-aligned, as it is read byte by byte: no padding before it in the stub file.
__attribute__((aligned(1))) uint8_t SfxHeader[SFX_HEADER_SIZE] = {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02};

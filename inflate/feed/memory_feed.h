// Feeds the decoder from memory and collects its output, for benchmarks and fuzzing: the
// decoder's seam (inflate/seam.h) over a byte array, all of it but NoteMemoryDecodeBlocks, which
// only the program's InflateInMemory (inflate/memory.cpp, not built with the feed) calls.
// Not part of the program: the stub is built from inflate/*.cpp, and this subfolder is not
// among them.
#pragma once
#include <stddef.h>

#include "inflate/seam.h"

// Deciphers `n` bytes in place (the traditional cipher's DecryptInput).
typedef void (*FeedDecipher)(uint8_t* bytes, WORD n);

// One memory-mode decode (InflateStream) of the `size` bytes at `stream` into `area` (`capacity`
// bytes), through `window` (WINDOW_BLOCK_SIZE bytes, kept as it is between decodes).
// `refill` 0: the decode starts with the whole stream in inputPtr/inputLeft (at most 65535
// bytes), as the program hands over its own blocks. Otherwise it starts with no input and takes
// the stream through NextInputByte in refills of `refill` bytes (1..65535), as the entry
// pipeline hands over its chunks; with a `decipher` (0 for none) each refill is copied into a
// buffer and deciphered there, as the pipeline deciphers InputBuffer.
// Returns InflateStream's result; *produced is the number of bytes written into the area.
int DecodeFromMemory(const uint8_t* stream, size_t size, WORD refill, FeedDecipher decipher,
                     uint8_t* window, uint8_t* area, size_t capacity, size_t* produced);

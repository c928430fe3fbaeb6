// The calls the decoder makes to whoever feeds it and takes its output (the entry data
// pipeline and the fatal exit in the program; an in-memory stand-in in benchmarks and fuzzing).
#pragma once
#include "startup/sfx_state.h"

// Input. The decoder reads inputPtr/inputLeft directly while bytes are left there; once they are
// used up it asks for one byte here, which refills inputPtr/inputLeft first where more input
// follows. Result 8 with the byte in *variable, or 0 at the end of the input.
int NextInputByte(WORD* variable);

// Output. Called each time outputCount reaches IO_CHUNK: the IO_CHUNK bytes that end at
// outputPtr are passed on and outputCount starts again at 0, outputPtr at the start of
// OutputBuffer (memory mode: only the count restarts, the bytes stay where they are).
void FlushOutput();

// The fatal exit: shows `text` and never returns (the program leaves the pass, or the start-up,
// that was under way). The decoder calls it with NotEnoughMemoryText when the table heap cannot
// hold a Huffman table.
[[noreturn]] void FatalError(const char* text);
extern const char NotEnoughMemoryText[];

// Notes the blocks of an in-memory decode (compressed copy, output area; LocalAlloc blocks, 0 for
// none) that FatalError releases when it interrupts that decode. The caller clears the note (0, 0)
// when the decode has ended normally. Only InflateInMemory uses it.
void NoteMemoryDecodeBlocks(HLOCAL compressedCopy, HLOCAL output);

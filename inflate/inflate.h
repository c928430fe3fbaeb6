// The DEFLATE decoder: Huffman decoding tables and the block decoder with its sliding window.
#pragma once
#include "startup/sfx_state.h"

struct HuffEntry;   // defined in inflate/huffman.h

int InflateStream();
void FlushWindow(WORD n);

// A compact raw-DEFLATE decoder for the stub's front.
#pragma once
#include <stdint.h>

// Inflates one raw DEFLATE stream into output; false on damaged, truncated or oversized data.
bool Unpack(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize,
            uint32_t* produced);

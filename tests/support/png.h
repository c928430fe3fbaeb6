// Writes 0x00RRGGBB pixels as a PNG file, so tests can leave pictures of what they drew.
#pragma once
#include <stdint.h>

bool WritePng(const char* path, const uint32_t* pixels, int width, int height, int stride);

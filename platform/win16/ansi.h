// The ANSI character set (code page 1252) in UTF-8, for texts shown outside the stub's windows.
#pragma once
#include <stdint.h>

// Writes `ansi` as UTF-8 into `out` (NUL-terminated, cut to `size`); its length.
int AnsiToUtf8(const char* ansi, char* out, int size);

// The ANSI character set (code page 1252) in Unicode: texts of the stub shown outside its windows.
#include "platform/win16/ansi.h"

// 0x80..0x9F; the other bytes are the Unicode characters of the same number. 0: not assigned.
static const uint16_t kAnsiRow80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int AnsiToUtf8(const char* ansi, char* out, int size) {
  int n = 0;
  for (const unsigned char* p = (const unsigned char*)ansi; *p; p++) {
    unsigned code = *p >= 0x80 && *p < 0xA0 ? kAnsiRow80[*p - 0x80] : *p;
    if (!code) code = '?';
    if (n + 4 >= size) break;
    if (code < 0x80) {
      out[n++] = (char)code;
    } else {
      if (code < 0x800) {
        out[n++] = (char)(0xC0 | code >> 6);
      } else {
        out[n++] = (char)(0xE0 | code >> 12);
        out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
      }
      out[n++] = (char)(0x80 | (code & 0x3F));
    }
  }
  out[n] = 0;
  return n;
}

// Text on its way to a person: from the ANSI set (code page 1252) to the terminal's or the
// desktop's character set, and typed characters back into the ANSI set.
#include "platform/display/display.h"
#include "platform/dos/dos.h"
#include <stdlib.h>
#include <string.h>

// Characters 0x80..0x9F of the ANSI set as Unicode; 0 where the set has none.
static const uint16_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

BYTE DisplayAnsiOf(uint32_t code) {
  if ((code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF)) return (BYTE)code;
  for (int i = 0; i < 32; i++)
    if (kAnsiHigh[i] && kAnsiHigh[i] == code) return (BYTE)(0x80 + i);
  return 0;
}

// The locale's character set is UTF-8 unless the locale in effect names another one (a locale
// without a named set, such as C, counts as UTF-8: that is what terminals and logs of today take).
bool DisplayUtf8() {
  const char* v = getenv("LC_ALL");
  if (!v || !*v) v = getenv("LC_CTYPE");
  if (!v || !*v) v = getenv("LANG");
  const char* set = v ? strchr(v, '.') : 0;
  return !set || strcasestr(set, "UTF-8") || strcasestr(set, "utf8");
}

// Texts are in the ANSI set, except names kept in UTF-8 because code page 437 has no form for
// one of their characters (the program's own file name can be one): those stay as they are,
// also when they have been taken for OEM text and passed through OemToAnsi on their way.
int DisplayText(const char* text, char* out, int size, bool utf8) {
  static char oem[1024];
  int i = 0;
  for (; text[i] && i < (int)sizeof oem - 1; i++)
    oem[i] = (BYTE)text[i] >= 0x80 ? (char)AnsiToOemTable[(BYTE)text[i] - 0x80] : text[i];
  oem[i] = 0;
  bool already = IsMultiByteUtf8(text);
  if (!already && !text[i] && IsMultiByteUtf8(oem)) text = oem, already = true;
  int n = 0;
  for (const BYTE* p = (const BYTE*)text; *p;) {
    uint32_t c = *p;
    int length = already ? DecodeUtf8(p, &c) : 1;
    p += length;
    if (!already && c >= 0x80 && c < 0xA0) c = kAnsiHigh[c - 0x80] ? kAnsiHigh[c - 0x80] : '?';
    char e[4];
    int k = 1;
    e[0] = (char)c;
    if (already && utf8) {
      k = length;
      memcpy(e, p - length, length);
    } else if (!utf8) {
      if (c > 0xFF) e[0] = '?';
    } else if (c >= 0x80) {   // two bytes up to 0x7FF, else three (nothing here needs four)
      k = c < 0x800 ? 2 : 3;
      for (int j = k - 1; j > 0; j--, c >>= 6) e[j] = (char)(0x80 | (c & 0x3F));
      e[0] = (char)((0xF00 >> k) | c);
    }
    if (n + k >= size) break;
    memcpy(out + n, e, k);
    n += k;
  }
  if (size > 0) out[n] = 0;
  return n;
}

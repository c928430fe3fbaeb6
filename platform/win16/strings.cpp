// The string helpers of the Windows stand-in: lstrcmpi, lstrcpy, lstrcat, lstrlen and wsprintf.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "platform/win16/internal.h"

// Lower case in the ANSI set (code page 1252): ASCII, the Latin-1 letters and S, OE, Z, Y with
// their marks.
static unsigned char AnsiLower(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return (unsigned char)(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return (unsigned char)(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

int lstrcmpi(LPCSTR a, LPCSTR b) {
  const unsigned char* p = (const unsigned char*)(a ? a : "");
  const unsigned char* q = (const unsigned char*)(b ? b : "");
  for (;; p++, q++) {
    int d = AnsiLower(*p) - AnsiLower(*q);
    if (d) return d < 0 ? -1 : 1;
    if (!*p) return 0;
  }
}

LPSTR lstrcpy(LPSTR destination, LPCSTR source) {
  return strcpy(destination, source);
}

LPSTR lstrcat(LPSTR destination, LPCSTR source) {
  return strcat(destination, source);
}

int lstrlen(LPCSTR text) {
  return text ? (int)strlen(text) : 0;
}

// wsprintf writes at most this many bytes, the terminating NUL included.
enum { WSPRINTF_MAX = 1024 };

struct Out {
  char* buffer;
  int length;
};

static void Put(Out* out, char c) {
  if (out->length < WSPRINTF_MAX - 1) out->buffer[out->length++] = c;
}

// Puts `count` bytes of `text` padded to `width` (left-aligned when `left`, with `pad`).
static void PutField(Out* out, const char* text, int count, int width, bool left, char pad) {
  int fill = width > count ? width - count : 0;
  if (!left && pad == '0' && count > 0 && text[0] == '-') {   // zeros go after the sign
    Put(out, '-');
    text++;
    count--;
  }
  if (!left)
    while (fill-- > 0) Put(out, pad);
  for (int i = 0; i < count; i++) Put(out, text[i]);
  if (left)
    while (fill-- > 0) Put(out, ' ');
}

// Formats as the Windows 3.1 wsprintf does: %[-][#][0][width][.precision][l]type with the types
// c d i u x X s and %%. Without 'l' a number is a 16-bit int (d, i signed; u, x, X unsigned); with
// 'l' it is 32 bits. Output stops at 1023 bytes. Returns the length written, NUL excluded.
int wsprintf(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  Out out = {buffer, 0};
  for (const char* f = format; *f; f++) {
    if (*f != '%') {
      Put(&out, *f);
      continue;
    }
    f++;
    bool left = false, prefix = false, isLong = false;
    char pad = ' ';
    for (;; f++) {
      if (*f == '-') left = true;
      else if (*f == '#') prefix = true;
      else if (*f == '0') pad = '0';
      else break;
    }
    int width = 0, precision = -1;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == '.') {
      precision = 0;
      for (f++; *f >= '0' && *f <= '9'; f++) precision = precision * 10 + (*f - '0');
    }
    if (*f == 'l' || *f == 'L') {
      isLong = true;
      f++;
    }
    char digits[40];
    char type = *f;
    if (type == 0) break;
    if (type == 's') {
      const char* s = va_arg(args, const char*);
      if (!s) s = "";
      int n = 0;
      while (s[n] && (precision < 0 || n < precision)) n++;
      PutField(&out, s, n, width, left, ' ');
    } else if (type == 'c') {
      char c = (char)va_arg(args, int);
      PutField(&out, &c, 1, width, left, pad);
    } else if (strchr("diuxX", type)) {
      uint32_t value = isLong ? (uint32_t)va_arg(args, long) : (uint32_t)va_arg(args, int);
      bool isSigned = type == 'd' || type == 'i', hex = type == 'x' || type == 'X';
      if (!isLong) value = isSigned ? (uint32_t)(int16_t)value : (uint16_t)value;
      bool negative = isSigned && (int32_t)value < 0;
      if (negative) value = 0u - value;
      // Sign or "0x", the digits with zeros up to the precision (at least one digit; at most
      // 32, so the digits of the value always fit the buffer whole).
      const char* head = negative ? "-" : !(prefix && hex) ? "" : type == 'X' ? "0X" : "0x";
      int len = snprintf(digits, sizeof digits, type == 'X' ? "%s%.*lX" : hex ? "%s%.*lx" : "%s%.*lu",
                         head, precision < 1 ? 1 : precision > 32 ? 32 : precision,
                         (unsigned long)value);
      if (len > (int)sizeof digits - 1) len = sizeof digits - 1;
      PutField(&out, digits, len, width, left, (prefix && hex) ? ' ' : pad);
    } else {
      Put(&out, type);   // %% and unknown types stand for themselves
    }
  }
  va_end(args);
  buffer[out.length] = 0;
  return out.length;
}

// Code page 437 (OEM) and 1252 (ANSI) conversions from and to UTF-8, and the width of texts on a
// terminal, for the building tools. The 437 table is the DOS layer's own (platform/dos/codepage.cpp).
#include "tools/codepages.h"

#include <iterator>

#include "platform/dos/dos.h"

namespace tvse {
namespace {

// 1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the undefined bytes.
const uint16_t kCp1252C1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII code points pass through unchanged. Any other code point is matched by trying each byte
// 0x80..0xFF through toUnicode and taking the first that maps to it. If none does, the whole
// result is nullopt. Example: for 1252, U+20AC is found at byte 0x80 and U+00E9 at byte 0xE9.
std::optional<std::string> Encode(const std::string& text, uint32_t (*toUnicode)(uint8_t)) {
  auto points = DecodeUtf8(text);
  if (!points) return std::nullopt;
  std::string out;
  for (char32_t cp : *points) {
    if (cp < 0x80) {
      out += (char)cp;
      continue;
    }
    int found = -1;
    for (int b = 0x80; b < 0x100 && found < 0; b++)
      if (toUnicode((uint8_t)b) == cp) found = b;
    if (found < 0) return std::nullopt;
    out += (char)found;
  }
  return out;
}

// Each byte becomes its code point written as UTF-8, so decoding never fails. A byte that
// toUnicode maps to 0 becomes U+FFFD; this covers the undefined 1252 bytes and also the NUL byte,
// which both conversions map to 0.
std::string Decode(const std::string& bytes, uint32_t (*toUnicode)(uint8_t)) {
  std::string out;
  for (unsigned char c : bytes) {
    uint32_t cp = toUnicode(c);
    out += EncodeUtf8(cp ? cp : 0xFFFD);
  }
  return out;
}

// Ranges of characters that take two columns, and of combining marks that take none.
struct Range {
  uint32_t first, last;
};
// Ranges are inclusive at both ends. InRanges checks them one by one and stops at the first hit,
// so their order does not change the result.
const Range kWide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                       {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
                       {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
                       {0x20000, 0x3FFFD}};
const Range kCombining[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
                            {0xFE20, 0xFE2F}};

bool InRanges(uint32_t cp, const Range* ranges, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}

}  // namespace

// Combining ranges are tested before wide ones. For example, "e" followed by U+0301 and U+4E2D
// counts 1 + 0 + 2 = 3 columns. Text that is not valid UTF-8 counts one column per byte.
size_t DisplayWidth(const std::string& text) {
  auto points = DecodeUtf8(text);
  if (!points) return text.size();
  size_t width = 0;
  for (char32_t cp : *points)
    width += InRanges(cp, kCombining, std::size(kCombining)) ? 0 : InRanges(cp, kWide, std::size(kWide)) ? 2 : 1;
  return width;
}

// Text that already fills the columns, or exceeds them, comes back unchanged and is never cut. For
// example, two wide characters (4 columns) padded to 6 columns gain two blanks.
std::string PadToWidth(const std::string& text, size_t columns) {
  size_t width = DisplayWidth(text);
  return width >= columns ? text : text + std::string(columns - width, ' ');
}

uint32_t Cp437ToUnicode(uint8_t byte) { return byte < 0x80 ? byte : Cp437Unicode[byte - 0x80]; }

uint32_t Cp1252ToUnicode(uint8_t byte) {
  // Bytes 0x80..0x9F index the table, so 0x80 gives U+20AC. Every other byte is its own Latin-1
  // code point, so 0xE9 gives U+00E9.
  if (byte >= 0x80 && byte < 0xA0) return kCp1252C1[byte - 0x80];
  return byte;
}

std::optional<std::u32string> DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t c = (uint8_t)text[i];
    // The lead byte tells how many continuation bytes follow: none for 0xxxxxxx, one for 110xxxxx,
    // two for 1110xxxx, three for 11110xxx. Any other lead byte, including a stray continuation
    // byte, sets extra to -1 and fails.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence that would run past the end of the text fails here, before any of its
    // continuation bytes is read.
    if (extra < 0 || i + extra >= text.size()) return std::nullopt;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; k++) {
      uint8_t d = (uint8_t)text[i + k];
      if ((d & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds its low six bits. For example, C3 A9 gives (0x03 << 6) | 0x29
      // = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms, such as C0 80, which decodes to 0 and falls below the 0x80
    // minimum of two-byte forms. It also rejects values above U+10FFFF and the surrogates
    // D800..DFFF.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out += (char32_t)cp;
    i += extra + 1;
  }
  return out;
}

// The form is chosen by the size of the value. For example, U+20AC needs three bytes: 0xE0|0x2 =
// E2, 0x80|0x02 = 82, 0x80|0x2C = AC.
std::string EncodeUtf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += (char)cp;
  } else if (cp < 0x800) {
    s += (char)(0xC0 | (cp >> 6));
    s += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += (char)(0xE0 | (cp >> 12));
    s += (char)(0x80 | ((cp >> 6) & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
  } else {
    s += (char)(0xF0 | (cp >> 18));
    s += (char)(0x80 | ((cp >> 12) & 0x3F));
    s += (char)(0x80 | ((cp >> 6) & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
  }
  return s;
}

std::optional<std::string> Utf8ToCp437(const std::string& text) { return Encode(text, Cp437ToUnicode); }
std::optional<std::string> Utf8ToCp1252(const std::string& text) { return Encode(text, Cp1252ToUnicode); }
std::string Cp437ToUtf8(const std::string& bytes) { return Decode(bytes, Cp437ToUnicode); }
std::string Cp1252ToUtf8(const std::string& bytes) { return Decode(bytes, Cp1252ToUnicode); }

}  // namespace tvse

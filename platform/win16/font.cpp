// Glyph look-up in the generated bitmap faces.
#include "platform/win16/font.h"

// ends[i] is the bit offset where glyph i's bitmap ends, the running sum of width times rows over
// glyphs 0..i; it is filled once, on the first look-up, while the last end is still 0.
static void FindEnds(const FontFace* face) {
  uint32_t bit = 0;
  for (int i = 0; i < FONT_GLYPHS; i++) {
    const uint8_t* g = face->info + 3 * i;
    bit += (uint32_t)(g[0] & 15) * g[2];
    face->ends[i] = (uint16_t)bit;
  }
}

void FontGetGlyph(const FontFace* face, unsigned char c, Glyph* glyph) {
  if (face->ends[FONT_GLYPHS - 1] == 0) FindEnds(face);
  // Characters below FONT_FIRST_CHAR take the default character; info holds three bytes per glyph,
  // its bits start where the previous glyph's end.
  int i = (c < FONT_FIRST_CHAR ? (int)FONT_DEFAULT_CHAR : (int)c) - FONT_FIRST_CHAR;
  const uint8_t* g = face->info + 3 * i;
  glyph->advance = g[0] >> 4;
  glyph->width = g[0] & 15;
  glyph->left = (g[1] >> 4) - 8;
  glyph->top = g[1] & 15;
  glyph->rows = g[2];
  glyph->bits = face->bits;
  glyph->bit = i ? face->ends[i - 1] : 0;
}

// Device contexts and drawing of the GDI stand-in: clipping, text, fonts, brushes, icons.
#include <string.h>
#include "platform/win16/font.h"
#include "platform/win16/icon.h"
#include "platform/win16/internal.h"
#include "platform/display/display.h"

// Handles carry their kind in the top nibble and a table index plus one below it.
enum : WORD {
  // A DC in slot 0 is 0x1001 and a font in slot 2 is 0x2003. STOCK_FONT has index part 0, so it
  // names no slot: 0 - 1 wraps to the largest unsigned and fails every bound check.
  KIND_MASK = 0xF000, KIND_DC = 0x1000, KIND_FONT = 0x2000, KIND_BRUSH = 0x3000,
  STOCK_FONT = KIND_FONT,   // the face every new DC starts with
};
enum { MAX_DCS = 32, MAX_FONTS = 32, MAX_BRUSHES = 32 };

// Only a choice between two faces and two styles; any other size asked for maps onto one of the
// faces.
struct FontObject {
  bool used;
  bool small;
  bool bold;
  bool underline;
};

// client picks the client area of `window` over the whole window; face is copied at selection, so
// deleting the font later leaves the DC's look unchanged.
struct DeviceContext {
  bool used;
  bool screen;         // CreateDC("DISPLAY") or GetDC(0): measures, draws nowhere
  bool client;
  bool hasClip;
  HWND window;
  RECT clip;           // in DC coordinates, when hasClip
  HFONT font;
  FontObject face;     // what the selected font was when selected
  HBRUSH brush;
  COLORREF textColor, bkColor;
  int bkMode;
  UINT align;
};

static DeviceContext dcs[MAX_DCS];
static FontObject fonts[MAX_FONTS];
static struct { bool used; COLORREF color; } brushes[MAX_BRUSHES];

// Windows 3.1's default colour scheme, by COLOR_ index.
static const COLORREF sysColors[] = {
  RGB(192, 192, 192), RGB(192, 192, 192), RGB(0, 0, 128),     RGB(255, 255, 255),  // 0..3
  RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),        // 4..7
  RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),  // 8..11
  RGB(255, 255, 255), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),  // 12..15
  RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(0, 0, 0),        // 16..19
  RGB(255, 255, 255),                                                              // 20
};

// Indexes outside the table give 0, black.
COLORREF GetSysColor(int index) {
  if (index < 0 || index >= (int)(sizeof sysColors / sizeof sysColors[0])) return 0;
  return sysColors[index];
}

// Clears every table, so every handle given out before no longer resolves.
void GdiReset() {
  memset(dcs, 0, sizeof dcs);
  memset(fonts, 0, sizeof fonts);
  memset(brushes, 0, sizeof brushes);
}

static DeviceContext* DcOf(HDC dc) {
  unsigned i = (unsigned)(dc & ~KIND_MASK) - 1;
  if ((dc & KIND_MASK) != KIND_DC || i >= MAX_DCS || !dcs[i].used) return 0;
  return &dcs[i];
}

// Takes the first free slot with stock font, white opaque background, black text, align 0 and no
// brush; with all 32 in use it returns 0.
static HDC NewDc(HWND window, bool client, bool screen) {
  for (int i = 0; i < MAX_DCS; i++) {
    if (dcs[i].used) continue;
    DeviceContext* d = &dcs[i];
    memset(d, 0, sizeof *d);
    d->used = true;
    d->window = window;
    d->client = client;
    d->screen = screen;
    d->font = STOCK_FONT;
    d->bkColor = RGB(255, 255, 255);
    d->bkMode = OPAQUE;
    return (HDC)(KIND_DC | (i + 1));
  }
  return 0;
}

HDC GdiOpenWindowDC(HWND window, bool client, const RECT* clip) {
  // Window 0 gives a screen DC, which measures but draws nowhere.
  HDC dc = NewDc(window, client, window == 0);
  DeviceContext* d = DcOf(dc);
  if (d && clip) {
    d->hasClip = true;
    d->clip = *clip;
  }
  return dc;
}

// The slot is freed first, then the window is told its surface changed; screen DCs tell nothing.
void GdiCloseDC(HDC dc) {
  DeviceContext* d = DcOf(dc);
  if (!d) return;
  HWND window = d->screen ? 0 : d->window;
  d->used = false;
  if (window) WinSurfaceChanged(window);
}

// Only "DISPLAY", compared without case, makes a DC; any other driver gives 0.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData) {
  if (!driver || lstrcmpi(driver, "DISPLAY") != 0) return 0;
  return NewDc(0, false, true);
}

BOOL DeleteDC(HDC dc) {
  if (!DcOf(dc)) return FALSE;
  GdiCloseDC(dc);
  return TRUE;
}

// ---- Where a DC draws ----

struct Target {
  Surface surface;
  int originX, originY;   // DC (0,0) in surface coordinates
  RECT clip;              // surface coordinates, never outside the surface
};

// Can leave r empty (left >= right or top >= bottom); callers test with Empty or their loops run
// zero times.
static void Intersect(RECT* r, const RECT* s) {
  if (s->left > r->left) r->left = s->left;
  if (s->top > r->top) r->top = s->top;
  if (s->right < r->right) r->right = s->right;
  if (s->bottom < r->bottom) r->bottom = s->bottom;
}

static bool Empty(const RECT* r) { return r->left >= r->right || r->top >= r->bottom; }

// The window manager supplies surface, origin and clip; the clip is cut to the surface bounds,
// then to the DC's own clip moved into surface coordinates. False for screen DCs, a surface
// without pixels or an empty clip, and drawing then does nothing.
static bool GetTarget(DeviceContext* d, Target* t) {
  if (!d || d->screen) return false;
  if (!WinGetDrawTarget(d->window, d->client, &t->surface, &t->originX, &t->originY, &t->clip))
    return false;
  RECT bounds = {0, 0, t->surface.width, t->surface.height};
  Intersect(&t->clip, &bounds);
  if (d->hasClip) {
    RECT own = {d->clip.left + t->originX, d->clip.top + t->originY, d->clip.right + t->originX,
                d->clip.bottom + t->originY};
    Intersect(&t->clip, &own);
  }
  return t->surface.pixels && !Empty(&t->clip);
}

// COLORREF (0x00BBGGRR) to a framebuffer pixel (0x00RRGGBB).
static uint32_t Pixel(COLORREF c) {
  // Red and blue swap places: RGB(0, 0, 128) is 0x00800000 and becomes 0x00000080.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Fills `rect` (DC coordinates), limited to `limit` (surface coordinates).
static void FillArea(Target* t, const RECT* rect, const RECT* limit, uint32_t pixel) {
  // Moved into surface coordinates, then clipped; rows are addressed by stride, not width.
  RECT r = {rect->left + t->originX, rect->top + t->originY, rect->right + t->originX,
            rect->bottom + t->originY};
  Intersect(&r, limit);
  for (int y = r.top; y < r.bottom; y++) {
    uint32_t* row = t->surface.pixels + (size_t)y * t->surface.stride;
    for (int x = r.left; x < r.right; x++) row[x] = pixel;
  }
}

static void PutPixel(Target* t, const RECT* limit, int x, int y, uint32_t pixel) {
  if (x >= limit->left && x < limit->right && y >= limit->top && y < limit->bottom)
    t->surface.pixels[(size_t)y * t->surface.stride + x] = pixel;
}

void GdiFillSolid(HDC dc, const RECT* rect, COLORREF color) {
  Target t;
  if (rect && GetTarget(DcOf(dc), &t)) FillArea(&t, rect, &t.clip, Pixel(color));
}


// A brush is a CreateSolidBrush handle or, as in a window class, a system colour index plus one.
static bool BrushColor(HBRUSH brush, COLORREF* color) {
  // Brush 6, for instance, is the system colour at index 5. A CreateSolidBrush handle counts only
  // while its slot is in use.
  if ((brush & KIND_MASK) == KIND_BRUSH) {
    unsigned i = (unsigned)(brush & ~KIND_MASK) - 1;
    if (i >= MAX_BRUSHES || !brushes[i].used) return false;
    *color = brushes[i].color;
    return true;
  }
  if (brush >= 1 && brush <= sizeof sysColors / sizeof sysColors[0]) {
    *color = sysColors[brush - 1];
    return true;
  }
  return false;
}

// Returns 0 once all 32 brushes are in use.
HBRUSH CreateSolidBrush(COLORREF color) {
  for (int i = 0; i < MAX_BRUSHES; i++) {
    if (brushes[i].used) continue;
    brushes[i].used = true;
    brushes[i].color = color;
    return (HBRUSH)(KIND_BRUSH | (i + 1));
  }
  return 0;
}

// Returns 0 for a null rectangle, a bad DC or a brush that resolves to no colour.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  COLORREF color;
  if (!rect || !DcOf(dc) || !BrushColor(brush, &color)) return 0;
  GdiFillSolid(dc, rect, color);
  return 1;
}

// ---- Fonts ----

static FontObject* FontOf(HGDIOBJ font) {
  unsigned i = (unsigned)(font & ~KIND_MASK) - 1;
  if ((font & KIND_MASK) != KIND_FONT || i >= MAX_FONTS || !fonts[i].used) return 0;
  return &fonts[i];
}

// The two faces stand for every request: a character height (negative lfHeight) or cell height
// (positive) nearer the small face's takes the small one; 0 means the default size.
HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  for (int i = 0; i < MAX_FONTS; i++) {
    if (fonts[i].used) continue;
    int h = lf->lfHeight;
    fonts[i].used = true;
    // The small face is taken below the midpoint of the two faces' sizes: with cell heights 10 and
    // 16, a positive lfHeight of 1 to 13 picks it; negative heights compare against heights less
    // internal leading. A weight of 600 or more is bold.
    fonts[i].small = h < 0 ? -h <= (FontSmall.height - FontSmall.internalLeading + FontDialog.height - FontDialog.internalLeading) / 2
                           : h > 0 && h <= (FontSmall.height + FontDialog.height) / 2;
    fonts[i].bold = lf->lfWeight >= 600;
    fonts[i].underline = lf->lfUnderline != 0;
    return (HFONT)(KIND_FONT | (i + 1));
  }
  return 0;
}

// Fonts must be live or the stock font and return the previous font; brushes must resolve, and
// system-colour-index brushes never match the brush kind, so they return 0, as does any other
// object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  if ((object & KIND_MASK) == KIND_FONT) {
    FontObject* f = FontOf(object);
    if (!f && object != STOCK_FONT) return 0;
    HFONT previous = d->font;
    d->font = object;
    if (f) d->face = *f;
    else memset(&d->face, 0, sizeof d->face);
    return previous;
  }
  COLORREF unused;
  if ((object & KIND_MASK) == KIND_BRUSH && BrushColor(object, &unused)) {
    HBRUSH previous = d->brush;
    d->brush = object;
    return previous;
  }
  return 0;
}

// A freed font's slot can be reused while DCs still hold its handle, but they keep their copied
// face. The stock font and unknown handles give FALSE.
BOOL DeleteObject(HGDIOBJ object) {
  if (FontOf(object)) {
    FontOf(object)->used = false;
    return TRUE;
  }
  if ((object & KIND_MASK) == KIND_BRUSH) {
    unsigned i = (unsigned)(object & ~KIND_MASK) - 1;
    if (i < MAX_BRUSHES && brushes[i].used) {
      brushes[i].used = false;
      return TRUE;
    }
  }
  return FALSE;
}

static const FontFace* FaceOf(const DeviceContext* d) {
  // The stock font's zeroed face is not small, so it draws with the dialog face.
  return d->face.small ? &FontSmall : &FontDialog;
}

// Pen movement of one character; a bold face (drawn twice, one pixel apart) is a pixel wider.
static int Advance(const DeviceContext* d, unsigned char c) {
  Glyph g;
  FontGetGlyph(FaceOf(d), c, &g);
  return g.advance + (d->face.bold ? 1 : 0);
}

static int TextWidth(const DeviceContext* d, LPCSTR text, int count, const int* dx) {
  int width = 0;
  // When dx is given, its spacings replace the glyph advances.
  for (int i = 0; i < count; i++) width += dx ? dx[i] : Advance(d, (unsigned char)text[i]);
  return width;
}

DWORD GetTextExtent(HDC dc, LPCSTR text, int count) {
  DeviceContext* d = DcOf(dc);
  // Low word is the width, high word the face height; a count of 0 gives width 0 with the height;
  // a bad DC, null text or negative count gives 0.
  if (!d || !text || count < 0) return 0;
  return MAKELONG(TextWidth(d, text, count, 0), FaceOf(d)->height);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  DeviceContext* d = DcOf(dc);
  if (!tm) return FALSE;
  memset(tm, 0, sizeof *tm);   // zero also when the DC is bad: callers may use it as it is
  if (!d) return FALSE;
  const FontFace* f = FaceOf(d);
  int bold = d->face.bold ? 1 : 0;
  tm->tmHeight = f->height;
  tm->tmAscent = f->ascent;
  tm->tmDescent = f->descent;
  tm->tmInternalLeading = f->internalLeading;
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = f->aveWidth + bold;
  tm->tmMaxCharWidth = f->maxWidth + bold;
  tm->tmWeight = bold ? 700 : 400;
  tm->tmUnderlined = d->face.underline;
  tm->tmFirstChar = FONT_FIRST_CHAR;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = FONT_DEFAULT_CHAR;
  tm->tmBreakChar = ' ';
  tm->tmPitchAndFamily = 0x21;   // swiss family, variable pitch
  tm->tmCharSet = 0;             // ANSI
  // Overhang is the bold face's extra pixel, as added to the widths above.
  tm->tmOverhang = bold;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!DcOf(dc)) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
  }
  return 0;
}

// ---- Text ----

UINT SetTextAlign(HDC dc, UINT align) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  UINT previous = d->align;
  d->align = align;
  return previous;
}

UINT GetTextAlign(HDC dc) {
  DeviceContext* d = DcOf(dc);
  return d ? d->align : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  COLORREF previous = d->textColor;
  d->textColor = color;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContext* d = DcOf(dc);
  if (!d) return 0;
  COLORREF previous = d->bkColor;
  d->bkColor = color;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  DeviceContext* d = DcOf(dc);
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = d->bkMode;
  d->bkMode = mode;
  return previous;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx) {
  DeviceContext* d = DcOf(dc);
  if (!d || (count && !text)) return FALSE;
  // The text is handed over before GetTarget is tried, so it is reported even when nothing is
  // drawn.
  if (d->client && !d->screen) DisplayTextDrawn(d->window, text, (int)count);
  Target t;
  if (!GetTarget(d, &t)) return TRUE;   // nothing visible to draw on
  const FontFace* face = FaceOf(d);
  int n = (int)count;
  int width = TextWidth(d, text, n, dx);

  // The reference point names the left, centre or right and the top, baseline or bottom.
  if ((d->align & TA_CENTER) == TA_CENTER) x -= width / 2;
  else if (d->align & TA_RIGHT) x -= width;
  if ((d->align & TA_BASELINE) == TA_BASELINE) y -= face->ascent;
  else if (d->align & TA_BOTTOM) y -= face->height;

  // Glyphs stay inside the clip, and inside `rect` only when ETO_CLIPPED asks for it.
  RECT limit = t.clip;
  if (rect && (options & ETO_CLIPPED)) {
    RECT r = {rect->left + t.originX, rect->top + t.originY, rect->right + t.originX,
              rect->bottom + t.originY};
    Intersect(&limit, &r);
  }
  // ETO_OPAQUE fills all of `rect`, bounded by the clip alone; otherwise OPAQUE mode fills just
  // the text's cell.
  if (rect && (options & ETO_OPAQUE)) FillArea(&t, rect, &t.clip, Pixel(d->bkColor));
  else if (d->bkMode == OPAQUE) {
    RECT cell = {x, y, x + width, y + face->height};
    FillArea(&t, &cell, &limit, Pixel(d->bkColor));
  }
  if (Empty(&limit)) return TRUE;

  uint32_t ink = Pixel(d->textColor);
  int penX = x + t.originX, top = y + t.originY;
  int strokes = d->face.bold ? 2 : 1;
  for (int i = 0; i < n; i++) {
    Glyph g;
    FontGetGlyph(face, (unsigned char)text[i], &g);
    // Glyph bits are packed most significant bit first, row after row of `width` bits each, with
    // no padding between rows or glyphs.
    uint32_t bit = g.bit;
    for (int row = 0; row < g.rows; row++) {
      for (int col = 0; col < g.width; col++, bit++) {
        if (!(g.bits[bit >> 3] & (0x80 >> (bit & 7)))) continue;
        // A bold face sets each pixel again one to the right.
        for (int s = 0; s < strokes; s++)
          PutPixel(&t, &limit, penX + g.left + col + s, top + g.top + row, ink);
      }
    }
    // Moves by dx, or by the advance plus the bold extra pixel, matching Advance.
    penX += dx ? dx[i] : g.advance + strokes - 1;
  }
  if (d->face.underline) {
    // The underline is one pixel tall, one below the ascent, across the whole text width.
    RECT line = {x, y + face->ascent + 1, x + width, y + face->ascent + 2};
    FillArea(&t, &line, &limit, ink);
  }
  return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
  // A negative count draws nothing.
  return ExtTextOut(dc, x, y, 0, 0, text, count < 0 ? 0 : (UINT)count, 0);
}

// ---- Icons ----

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  // Decoded icon pixels and opacity live in static buffers shared by every call.
  static uint32_t pixels[ICON_SIZE * ICON_SIZE];
  static uint8_t opaque[ICON_SIZE * ICON_SIZE];
  DeviceContext* d = DcOf(dc);
  // A failed decode gives FALSE; an invisible window gives TRUE; transparent pixels are skipped.
  if (!d || !IconDecode(icon, pixels, opaque)) return FALSE;
  Target t;
  if (!GetTarget(d, &t)) return TRUE;
  for (int row = 0; row < ICON_SIZE; row++)
    for (int col = 0; col < ICON_SIZE; col++)
      if (opaque[row * ICON_SIZE + col])
        PutPixel(&t, &t.clip, x + col + t.originX, y + row + t.originY, pixels[row * ICON_SIZE + col]);
  return TRUE;
}

// Device contexts, clipped and aligned text, the two bitmap faces, brushes and icons.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win16/internal.h"
#include "support/png.h"

namespace {

LRESULT CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

uint32_t Pixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A borderless top-level window whose client pixels the test reads back.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    WNDCLASS wc = {};   // again after every reset of the window manager
    wc.lpfnWndProc = CanvasProc;
    wc.lpszClassName = "GdiTestCanvas";
    RegisterClass(&wc);
    window_ = CreateWindow("GdiTestCanvas", "", WS_POPUP | WS_VISIBLE, 20, 20, width, height, 0,
                           0, 1, 0);
  }
  ~Canvas() {
    if (window_) DestroyWindow(window_);
  }
  HWND window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }

  uint32_t At(int x, int y) const {
    Surface s;
    int ox, oy;
    RECT clip;
    if (!WinGetDrawTarget(window_, true, &s, &ox, &oy, &clip)) return 0xDEADBEEF;
    return s.pixels[(size_t)(oy + y) * s.stride + ox + x];
  }
  void Fill(COLORREF color) {
    HDC dc = GetDC(window_);
    RECT all = {0, 0, width_, height_};
    GdiFillSolid(dc, &all, color);
    ReleaseDC(window_, dc);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) out.push_back(At(x, y));
    return out;
  }
  // The box holding every pixel of `ink` (left, top, right, bottom exclusive); empty: right 0.
  RECT InkBox(uint32_t ink) const {
    RECT box = {width_, height_, 0, 0};
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++)
        if (At(x, y) == ink) {
          box.left = std::min<int>(box.left, x);
          box.top = std::min<int>(box.top, y);
          box.right = std::max<int>(box.right, x + 1);
          box.bottom = std::max<int>(box.bottom, y + 1);
        }
    return box;
  }
  bool Save(const char* name) const {
    std::vector<uint32_t> p = Pixels();
    std::string path = std::string(TVSE_BINARY_DIR) + "/" + name;
    return WritePng(path.c_str(), p.data(), width_, height_, width_);
  }

 private:
  HWND window_;
  int width_, height_;
};

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override {
    WinResetWindows();
    GdiReset();
  }
  void TearDown() override {
    WinResetWindows();
    GdiReset();
  }
};

// The small font exactly as the meter and the banner make it: 6 points at LOGPIXELSY.
HFONT CreateHelv(HDC dc, int points) {
  LOGFONT lf = {};
  lf.lfHeight = (int16_t)(GetDeviceCaps(dc, LOGPIXELSY) * points / -72);
  strcpy(lf.lfFaceName, "Helv");
  return CreateFontIndirect(&lf);
}

const COLORREF kPaper = RGB(10, 200, 30);
const COLORREF kBack = RGB(0, 0, 128);
const COLORREF kInk = RGB(255, 255, 255);

struct ClipCase {
  const char* name;
  RECT rect;
  int x;   // reference point, centred
};

class ClippedText : public Gdi, public ::testing::WithParamInterface<ClipCase> {};

// ETO_OPAQUE | ETO_CLIPPED: the rectangle is filled and the text shows only inside it, however
// far the centred text reaches beyond it; nothing outside it changes.
TEST_P(ClippedText, PaintsExactlyTheRectangle) {
  const ClipCase& c = GetParam();
  Canvas canvas(120, 30);
  ASSERT_NE(canvas.window(), 0);
  canvas.Fill(kPaper);
  HDC dc = GetDC(canvas.window());
  ASSERT_NE(dc, 0);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  SetBkColor(dc, kBack);
  SetTextColor(dc, kInk);
  const char* text = "Unzipping WWWWWWWWWWWWWWWWWWW.TXT";
  ASSERT_TRUE(ExtTextOut(dc, c.x, 4, ETO_OPAQUE | ETO_CLIPPED, &c.rect, text, strlen(text), 0));
  ReleaseDC(canvas.window(), dc);

  int inkInside = 0;
  for (int y = 0; y < canvas.height(); y++)
    for (int x = 0; x < canvas.width(); x++) {
      bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
      uint32_t p = canvas.At(x, y);
      if (!inside) {
        ASSERT_EQ(p, Pixel(kPaper)) << c.name << " outside at " << x << "," << y;
      } else {
        ASSERT_TRUE(p == Pixel(kBack) || p == Pixel(kInk)) << c.name << " at " << x << "," << y;
        inkInside += p == Pixel(kInk);
      }
    }
  int area = std::max(0, std::min(c.rect.right, canvas.width()) - std::max(c.rect.left, 0)) *
             std::max(0, std::min(c.rect.bottom, canvas.height()) - std::max(c.rect.top, 0));
  if (area > 200) EXPECT_GT(inkInside, 0) << c.name << ": the text should show in the rectangle";
}

INSTANTIATE_TEST_SUITE_P(
    Rects, ClippedText,
    ::testing::Values(ClipCase{"middle", {30, 2, 90, 20}, 60},
                      ClipCase{"left edge of the text", {0, 0, 25, 30}, 60},
                      ClipCase{"beyond the window", {100, 10, 400, 400}, 110},
                      ClipCase{"one pixel", {50, 8, 51, 9}, 60},
                      ClipCase{"empty", {70, 5, 70, 25}, 60}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return "Case" + std::to_string(info.index); });

// The meter's way: the same centred text drawn twice, the filled part in one pair of colours and
// the rest in the swapped pair, reads in reversed colours across the edge and covers every pixel.
TEST_F(Gdi, CentredTextSplitOverTwoCallsReadsInReversedColoursAcrossTheEdge) {
  const int width = 200, height = 14;
  const char* text = "Unzipping SETUP.EXE";
  Canvas meter(width, height), whole(width, height);
  meter.Fill(kPaper);
  whole.Fill(kPaper);
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  ASSERT_NE(highlight, highlightText);

  auto paint = [&](HWND window, int filled) {
    HDC dc = GetDC(window);
    HFONT small = CreateHelv(dc, 6);
    ASSERT_NE(small, 0);
    HFONT previous = SelectObject(dc, small);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    DWORD extent = GetTextExtent(dc, "X", 1);
    int y = (uint16_t)(height - HIWORD(extent)) >> 2;
    SetBkColor(dc, highlight);
    SetTextColor(dc, highlightText);
    RECT left = {0, 0, filled, height};
    ExtTextOut(dc, width / 2, y, ETO_OPAQUE | ETO_CLIPPED, &left, text, strlen(text), 0);
    SetBkColor(dc, highlightText);
    SetTextColor(dc, highlight);
    RECT right = {filled, 0, width, height};
    ExtTextOut(dc, width / 2, y, ETO_OPAQUE | ETO_CLIPPED, &right, text, strlen(text), 0);
    DeleteObject(SelectObject(dc, previous));
    ReleaseDC(window, dc);
  };
  const int edge = 97;   // inside the text, which is centred on 100
  paint(meter.window(), edge);
  paint(whole.window(), width);   // reference: everything in the filled colours

  int inkLeft = 0, inkRight = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t ref = whole.At(x, y), got = meter.At(x, y);
      ASSERT_TRUE(ref == Pixel(highlight) || ref == Pixel(highlightText)) << x << "," << y;
      uint32_t swapped = ref == Pixel(highlight) ? Pixel(highlightText) : Pixel(highlight);
      ASSERT_EQ(got, x < edge ? ref : swapped) << x << "," << y;
      if (ref == Pixel(highlightText)) (x < edge ? inkLeft : inkRight)++;
    }
  EXPECT_GT(inkLeft, 0);
  EXPECT_GT(inkRight, 0);
  EXPECT_TRUE(meter.Save("gdi-meter.png"));
}

struct FaceCase {
  const char* name;
  int points;
  int charHeight;   // tmHeight - tmInternalLeading, what the request asked for
};

class Faces : public Gdi, public ::testing::WithParamInterface<FaceCase> {};

// Metrics agree with the pixels: the text's ink lies inside GetTextExtent's box, capitals sit on
// the baseline (tmAscent), descenders stay within tmDescent, and the sizes are those of the
// Windows faces (the dialog face a 13-pixel cell, the small face an 8-pixel character height).
TEST_P(Faces, MetricsMatchThePixels) {
  const FaceCase& c = GetParam();
  Canvas canvas(160, 40);
  canvas.Fill(kPaper);
  HDC dc = GetDC(canvas.window());
  HFONT font = CreateHelv(dc, c.points);
  ASSERT_NE(font, 0);
  SelectObject(dc, font);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.charHeight) << c.name;
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GT(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  if (c.points == 8) {
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
  }

  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kInk);
  const int x0 = 7, y0 = 9;
  DWORD capsExtent = GetTextExtent(dc, "HIM", 3);
  TextOut(dc, x0, y0, "HIM", 3);
  RECT caps = canvas.InkBox(Pixel(kInk));
  EXPECT_EQ(HIWORD(capsExtent), tm.tmHeight);
  EXPECT_GE(caps.left, x0);
  EXPECT_LE(caps.right, x0 + LOWORD(capsExtent));
  EXPECT_GE(LOWORD(capsExtent) - (caps.right - caps.left), 1) << "letters keep a gap";
  EXPECT_LE(LOWORD(capsExtent) - (caps.right - caps.left), 4);
  EXPECT_EQ(caps.bottom, y0 + tm.tmAscent) << "capitals stand on the baseline";
  EXPECT_GE(caps.top, y0 + tm.tmInternalLeading) << "capitals stay below the internal leading";

  canvas.Fill(kPaper);
  TextOut(dc, x0, y0, "gjpqy", 5);
  RECT desc = canvas.InkBox(Pixel(kInk));
  EXPECT_GT(desc.bottom, y0 + tm.tmAscent) << "descenders go below the baseline";
  EXPECT_LE(desc.bottom, y0 + tm.tmHeight);

  // Extents add up: the pen moves by the same widths that GetTextExtent counts.
  DWORD a = GetTextExtent(dc, "Setup", 5), b = GetTextExtent(dc, "Cancel", 6);
  EXPECT_EQ(LOWORD(GetTextExtent(dc, "SetupCancel", 11)), LOWORD(a) + LOWORD(b));
  EXPECT_EQ(LOWORD(GetTextExtent(dc, "", 0)), 0);
  ReleaseDC(canvas.window(), dc);
  DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Both, Faces,
                         ::testing::Values(FaceCase{"dialog 8 pt", 8, 11},
                                           FaceCase{"small 6 pt", 6, 8}),
                         [](const ::testing::TestParamInfo<FaceCase>& info) {
                           return info.param.points == 8 ? std::string("Dialog") : std::string("Small");
                         });

struct AlignCase {
  UINT align;
  int dx;          // expected shift of the ink against TA_LEFT | TA_TOP, in text widths / 2
  int dyAscent;    // expected vertical shift: -1 ascent, -2 whole height, 0 none
};

class Alignment : public Gdi, public ::testing::WithParamInterface<AlignCase> {};

// The reference point names the left, centre or right and the top, baseline or bottom of the text.
TEST_P(Alignment, MovesTheTextAroundTheReferencePoint) {
  const AlignCase& c = GetParam();
  Canvas canvas(200, 60);
  HDC dc = GetDC(canvas.window());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kInk);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int width = LOWORD(GetTextExtent(dc, "Setup", 5));

  canvas.Fill(kPaper);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TextOut(dc, 100, 30, "Setup", 5);
  RECT base = canvas.InkBox(Pixel(kInk));

  canvas.Fill(kPaper);
  EXPECT_EQ(SetTextAlign(dc, c.align), (UINT)(TA_LEFT | TA_TOP));
  EXPECT_EQ(GetTextAlign(dc), c.align);
  TextOut(dc, 100, 30, "Setup", 5);
  RECT moved = canvas.InkBox(Pixel(kInk));
  ReleaseDC(canvas.window(), dc);

  int dy = c.dyAscent == -1 ? -tm.tmAscent : c.dyAscent == -2 ? -tm.tmHeight : 0;
  EXPECT_EQ(moved.left - base.left, -(width * c.dx) / 2) << "align " << c.align;
  EXPECT_EQ(moved.top - base.top, dy) << "align " << c.align;
  EXPECT_EQ(moved.right - moved.left, base.right - base.left);
}

INSTANTIATE_TEST_SUITE_P(Table, Alignment,
                         ::testing::Values(AlignCase{TA_CENTER | TA_TOP, 1, 0},
                                           AlignCase{TA_RIGHT | TA_TOP, 2, 0},
                                           AlignCase{TA_LEFT | TA_BASELINE, 0, -1},
                                           AlignCase{TA_CENTER | TA_BOTTOM, 1, -2},
                                           AlignCase{TA_RIGHT | TA_BASELINE, 2, -1}));

// One glyph's pixels, drawn alone, as a string of '#' and '.' over the cell.
std::string GlyphPicture(Canvas& canvas, HDC dc, unsigned char c) {
  canvas.Fill(kPaper);
  char text[1] = {(char)c};
  TextOut(dc, 4, 2, text, 1);
  std::string picture;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++) picture += canvas.At(x, y) == Pixel(kInk) ? '#' : '.';
  return picture;
}

// Every printable character of the ANSI code page has a glyph of its own in both faces: it
// leaves ink and does not fall back to the default glyph; (R) and (C) are told apart.
TEST_F(Gdi, EveryPrintableAnsiCharacterHasItsOwnGlyph) {
  Canvas canvas(24, 18);
  for (int points : {8, 6}) {
    HDC dc = GetDC(canvas.window());
    HFONT font = CreateHelv(dc, points);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kInk);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmFirstChar, 0x20);
    EXPECT_EQ(tm.tmLastChar, 0xFF);
    std::string fallback = GlyphPicture(canvas, dc, tm.tmDefaultChar);
    const std::set<int> undefined = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int c = 0x21; c <= 0xFF; c++) {
      if (undefined.count(c) || c == 0xA0) continue;
      std::string picture = GlyphPicture(canvas, dc, (unsigned char)c);
      EXPECT_NE(picture.find('#'), std::string::npos) << points << " pt, byte " << std::hex << c;
      EXPECT_NE(picture, fallback) << points << " pt, byte " << std::hex << c;
      char one[1] = {(char)c};
      EXPECT_GT(LOWORD(GetTextExtent(dc, one, 1)), 0);
    }
    EXPECT_NE(GlyphPicture(canvas, dc, 0xAE), GlyphPicture(canvas, dc, 0xA9));
    EXPECT_NE(GlyphPicture(canvas, dc, 0xAE), GlyphPicture(canvas, dc, 'R'));
    char space[1] = {' '}, nbsp[1] = {(char)0xA0};
    EXPECT_EQ(GetTextExtent(dc, space, 1), GetTextExtent(dc, nbsp, 1));
    ReleaseDC(canvas.window(), dc);
    DeleteObject(font);
  }
}

// A picture of both faces over every printable character, for a person to look at.
TEST_F(Gdi, FontSampleRendersIntoAPicture) {
  Canvas canvas(420, 262);
  canvas.Fill(GetSysColor(COLOR_BTNFACE));
  HDC dc = GetDC(canvas.window());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  int y = 4;
  for (int points : {8, 6}) {
    HFONT font = CreateHelv(dc, points);
    HFONT previous = SelectObject(dc, font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const char* sample = "Tarvix Self-Extractor * $ - Setup, Cancel, About";
    TextOut(dc, 4, y, sample, strlen(sample));
    y += tm.tmHeight + 2;
    for (int row = 0x20; row < 0x100; row += 32) {
      char line[32];
      for (int i = 0; i < 32; i++) line[i] = (char)(row + i);
      TextOut(dc, 4, y, line, 32);
      y += tm.tmHeight;
    }
    y += 6;
    DeleteObject(SelectObject(dc, previous));
  }
  LOGFONT lf = {};
  lf.lfHeight = -11;
  lf.lfWeight = 700;
  lf.lfUnderline = 1;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  HFONT bold = CreateFontIndirect(&lf);
  HFONT previous = SelectObject(dc, bold);
  const char* heavy = "Bold and underlined: Setup Cancel About";
  TextOut(dc, 4, y, heavy, strlen(heavy));
  DeleteObject(SelectObject(dc, previous));
  ReleaseDC(canvas.window(), dc);
  EXPECT_GT(y, 150);
  EXPECT_NE(canvas.InkBox(Pixel(RGB(0, 0, 0))).right, 0);
  EXPECT_TRUE(canvas.Save("gdi-font-sample.png"));
}

// The small font's life in the meter: created, selected (the old font comes back), deselected and
// deleted; the DC measures with whichever font is selected.
TEST_F(Gdi, SelectingAndDeletingFontsKeepsTheDcConsistent) {
  HDC display = CreateDC("DISPLAY", 0, 0, 0);
  ASSERT_NE(display, 0);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(display, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GetDeviceCaps(display, VERTRES), GetSystemMetrics(SM_CYSCREEN));
  DWORD before = GetTextExtent(display, "Setup", 5);
  HFONT small = CreateHelv(display, 6);
  HFONT old = SelectObject(display, small);
  ASSERT_NE(old, 0);
  DWORD withSmall = GetTextExtent(display, "Setup", 5);
  EXPECT_LT(LOWORD(withSmall), LOWORD(before));
  EXPECT_LT(HIWORD(withSmall), HIWORD(before));
  EXPECT_EQ(SelectObject(display, old), small);
  EXPECT_TRUE(DeleteObject(small));
  EXPECT_FALSE(DeleteObject(small)) << "a font is deleted once";
  EXPECT_EQ(GetTextExtent(display, "Setup", 5), before);
  EXPECT_FALSE(DeleteObject(old)) << "the stock font stays";
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_FALSE(DeleteDC(display));
  EXPECT_EQ(CreateDC("PRINTER", 0, 0, 0), 0);
}

// Brushes: solid colours, and a system colour index plus one as window classes give them.
TEST_F(Gdi, FillRectPaintsWithSolidAndSystemColourBrushes) {
  Canvas canvas(40, 20);
  canvas.Fill(kPaper);
  HDC dc = GetDC(canvas.window());
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT left = {2, 3, 10, 8}, right = {30, 0, 60, 40};
  EXPECT_TRUE(FillRect(dc, &left, red));
  EXPECT_TRUE(FillRect(dc, &right, (HBRUSH)(COLOR_BTNSHADOW + 1)));
  ReleaseDC(canvas.window(), dc);
  EXPECT_EQ(canvas.InkBox(Pixel(RGB(255, 0, 0))).left, 2);
  EXPECT_EQ(canvas.InkBox(Pixel(RGB(255, 0, 0))).bottom, 8);
  EXPECT_EQ(canvas.At(35, 19), Pixel(RGB(128, 128, 128)));
  EXPECT_EQ(canvas.At(29, 10), Pixel(kPaper));
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), RGB(0, 0, 0));
}

// Icons: the stop and question icons and the program's own draw 32x32 with transparent corners;
// an unknown name gives none.
TEST_F(Gdi, IconsDrawWithTransparentCorners) {
  HICON stop = LoadIcon(0, IDI_HAND), question = LoadIcon(0, IDI_QUESTION);
  HICON own = LoadIcon(1, MAKEINTRESOURCE(1));
  ASSERT_NE(stop, 0);
  ASSERT_NE(question, 0);
  ASSERT_NE(own, 0);
  EXPECT_EQ(LoadIcon(0, "NOSUCHICON"), 0);
  EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(7)), 0);
  Canvas canvas(120, 40);
  canvas.Fill(kPaper);
  HDC dc = GetDC(canvas.window());
  EXPECT_TRUE(DrawIcon(dc, 2, 4, stop));
  EXPECT_TRUE(DrawIcon(dc, 42, 4, question));
  EXPECT_TRUE(DrawIcon(dc, 82, 4, own));
  EXPECT_FALSE(DrawIcon(dc, 0, 0, 0));
  ReleaseDC(canvas.window(), dc);
  for (int x0 : {2, 42, 82}) {
    EXPECT_EQ(canvas.At(x0, 4), Pixel(kPaper)) << "corner of the icon at " << x0;
    std::set<uint32_t> colours;
    for (int y = 4; y < 36; y++)
      for (int x = x0; x < x0 + 32; x++) colours.insert(canvas.At(x, y));
    EXPECT_GE(colours.size(), 3u) << "icon at " << x0;
    EXPECT_EQ(canvas.At(x0 + 33, 20), Pixel(kPaper)) << "nothing right of the icon at " << x0;
  }
  EXPECT_EQ(canvas.At(17, 12), Pixel(RGB(255, 0, 0))) << "the stop icon is red";
  EXPECT_TRUE(canvas.Save("gdi-icons.png"));
}

}  // namespace

// Pixels of the Meter control and of the credit banner.
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "extract/extract.h"
#include "startup/startup.h"
#include "ui/ui.h"
#include "ui_harness.h"

using namespace uitest;

namespace {

LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {   // a plain white client area
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    // ETO_OPAQUE with no characters fills r with the device context's background colour.
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// Reorders a COLORREF (0x00BBGGRR) into the 0xRRGGBB layout of the pixel buffer; for example,
// RGB(0x12,0x34,0x56) = 0x563412 becomes 0x123456.
uint32_t Pixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

class DrawingTest : public UiTest {
 protected:
  // The meter's filled part is drawn in bar with its text in barText, and the empty part the other
  // way round.
  uint32_t bar = 0, barText = 0;

  void SetUp() override {
    UiTest::SetUp();
    zipfixture::FreshEngine();
    // Instance 1 matches the hInstance used for every class and window in these tests.
    sfx.instance = 1;
    RegisterMeterClass(sfx.instance);
    WNDCLASS wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = 1;
    wc.lpszClassName = "DrawingHost";
    RegisterClass(&wc);
    // The meter's text is built from this name.
    strcpy(sfx.ansiName, "C:\\SETUP\\INSTALL.EXE");
    bar = Pixel(GetSysColor(COLOR_HIGHLIGHT));
    barText = Pixel(GetSysColor(COLOR_HIGHLIGHTTEXT));
  }

  // A borderless window holding nothing but what the test puts in it.
  HWND Host(int width, int height) {
    HWND host = CreateWindow("DrawingHost", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0, 1, nullptr);
    EXPECT_NE(host, 0);
    UpdateWindow(host);
    return host;
  }

  // The client pixels of `window` (a child of a borderless host, or the host itself).
  std::vector<std::vector<uint32_t>> Client(HWND host, HWND window) {
    RECT at = {0, 0, 0, 0}, client;
    // For a child, the offset comes from its position in the host; for the host itself it stays
    // 0,0.
    if (window != host) EXPECT_TRUE(DriverChildRect(window, &at));
    GetClientRect(window, &client);
    int w, h, stride;
    const uint32_t* p = DriverWindowPixels(host, &w, &h, &stride);
    std::vector<std::vector<uint32_t>> rows(client.bottom, std::vector<uint32_t>(client.right));
    for (int y = 0; y < client.bottom; y++)
      for (int x = 0; x < client.right; x++) rows[y][x] = p[(at.top + y) * stride + at.left + x];
    return rows;
  }

  HWND Meter(HWND host, int width, int height) {
    HWND meter = CreateWindow("meter", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, host, ID_METER, 1, nullptr);
    EXPECT_NE(meter, 0);
    UpdateWindow(meter);
    return meter;
  }

  // Height of the letter X in the small font, as the meter measures it.
  int LetterHeight() {
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HFONT previous = SelectSmallFont(dc, 0, TRUE);
    // The high word of GetTextExtent is the text's height.
    int h = HIWORD(GetTextExtent(dc, "X", 1));
    // Puts the previous font back before the device context is deleted.
    SelectSmallFont(dc, previous, FALSE);
    DeleteDC(dc);
    return h;
  }
};

// ---- The meter ----

struct FillCase {
  const char* name;
  int width;
  bool send;        // false: the meter as created, without messages
  WORD range, pos;
  int filled;
};

class MeterFillTest : public DrawingTest, public ::testing::WithParamInterface<FillCase> {};

// Fill width is pos × width / range with a 16-bit product. Examples: 37 × 300 = 11100, and 11100 /
// 100 = 111. 100 × 700 = 70000 wraps to 4464, and 4464 / 100 = 44. A zero range gives 0, and a
// position past the range fills the whole width.
TEST_P(MeterFillTest, FillsPositionTimesWidthOverRangeIn16BitArithmetic) {
  const FillCase& c = GetParam();
  HWND host = Host(c.width + 20, 40);
  HWND meter = Meter(host, c.width, 20);
  if (c.send) {
    EXPECT_EQ(SendMessage(meter, METER_SETRANGE, c.range, 0), 0);
    EXPECT_EQ(SendMessage(meter, METER_SETPOS, c.pos, 0), 0);
  }
  // A meter that has received no messages reports range 100 and position 50.
  WORD range = c.send ? c.range : 100, pos = c.send ? c.pos : 50;
  EXPECT_EQ(SendMessage(meter, METER_GETRANGE, 0, 0), range);
  EXPECT_EQ(SendMessage(meter, METER_GETPOS, 0, 0), pos);
  auto rows = Client(host, meter);
  // Rows 0 and the last are above and below the text: only the two colours.
  for (int y : {0, 19}) {
    SCOPED_TRACE(y);
    int firstOther = 0;
    while (firstOther < c.width && rows[y][firstOther] == bar) firstOther++;
    EXPECT_EQ(firstOther, c.filled);
    EXPECT_TRUE(std::all_of(rows[y].begin() + firstOther, rows[y].end(), [&](uint32_t p) { return p == barText; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterFillTest,
                         ::testing::Values(FillCase{"AsCreatedHalf", 300, false, 0, 0, 150},
                                           FillCase{"ThirtySevenOfHundred", 300, true, 100, 37, 111},
                                           FillCase{"RangeZeroIsEmpty", 300, true, 0, 37, 0},
                                           FillCase{"PositionAboveRangeIsFull", 300, true, 100, 150, 300},
                                           FillCase{"Complete", 300, true, 100, 100, 300},
                                           FillCase{"ProductWrapsAt65536", 700, true, 100, 100, 44}),
                         [](const auto& info) { return std::string(info.param.name); });

// DLGC_STATIC makes the dialog manager treat the meter as a static control.
TEST_F(DrawingTest, TheMeterIsAStaticToTheDialogManager) {
  HWND host = Host(320, 40);
  EXPECT_EQ(SendMessage(Meter(host, 300, 20), WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(DrawingTest, TheTextReadsTheSameInBothPartsAndChangesColourAtTheEdge) {
  HWND host = Host(320, 40);
  HWND meter = Meter(host, 300, 20);
  SendMessage(meter, METER_SETPOS, 0, 0);
  auto empty = Client(host, meter);
  SendMessage(meter, METER_SETPOS, 50, 0);
  auto half = Client(host, meter);
  int glyphsLeft = 0, glyphsRight = 0;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 300; x++) {
      // In the empty meter, a glyph pixel is bar. In the half-filled meter, it is barText left of
      // pixel 150 and bar right of it, so both pictures must mark the same pixels as text.
      bool glyphEmpty = empty[y][x] == bar;
      bool glyphHalf = x < 150 ? half[y][x] == barText : half[y][x] == bar;
      ASSERT_EQ(glyphEmpty, glyphHalf) << "at " << x << "," << y;
      ASSERT_TRUE(half[y][x] == bar || half[y][x] == barText) << "at " << x << "," << y;
      if (glyphHalf) (x < 150 ? glyphsLeft : glyphsRight)++;
    }
  EXPECT_GT(glyphsLeft, 20);    // "Unzipping INSTALL.EXE" is centred across the edge
  EXPECT_GT(glyphsRight, 20);
}

TEST_F(DrawingTest, TheTextSitsAQuarterOfTheSpareHeightBelowTheTop) {
  HWND host = Host(320, 80);
  HWND meter = Meter(host, 300, 60);
  SendMessage(meter, METER_SETPOS, 0, 0);
  auto rows = Client(host, meter);
  int top = -1, bottom = -1;
  for (int y = 0; y < 60; y++)
    if (std::count(rows[y].begin(), rows[y].end(), bar)) {
      if (top < 0) top = y;
      bottom = y;
    }
  int h = LetterHeight();
  ASSERT_GT(h, 4);
  // For example, a 13-pixel letter in a 60-pixel meter starts at row (60 − 13) / 4 = 11, while a
  // centred letter would start at row 23.
  int y0 = (60 - h) / 4;
  EXPECT_GE(top, y0);
  EXPECT_LT(bottom, y0 + h);
  EXPECT_LT(bottom, (60 - h) / 2);   // well above where a centred text would start
}

TEST_F(DrawingTest, ALongEntryNameIsCutToTheMetersText) {
  std::string name(250, 'N');
  snprintf(sfx.ansiName, sizeof sfx.ansiName, "C:\\%s", name.c_str());
  HWND host = Host(620, 40);
  HWND meter = Meter(host, 600, 20);
  SendMessage(meter, METER_SETPOS, 0, 0);
  auto rows = Client(host, meter);
  int glyphs = 0;
  for (auto& row : rows) glyphs += (int)std::count(row.begin(), row.end(), bar);
  // The 250-character name does not stop the meter from drawing its text.
  EXPECT_GT(glyphs, 0);
}

// ---- The banner ----

struct BannerCase {
  const char* name;
  WORD flags;
};

class BannerTest : public DrawingTest, public ::testing::WithParamInterface<BannerCase> {
 protected:
  void SetFlags(WORD flags) {
    // The flags word is stored little-endian at SFX_HDR_FLAGS in the header.
    SfxHeader[SFX_HDR_FLAGS] = (uint8_t)flags;
    SfxHeader[SFX_HDR_FLAGS + 1] = (uint8_t)(flags >> 8);
  }
};

TEST_P(BannerTest, IsCentredAtTheBottomInButtonTextUnlessSwitchedOff) {
  SetFlags(GetParam().flags);
  HWND host = Host(400, 100);
  auto before = Client(host, host);
  PaintBanner(host);
  auto after = Client(host, host);
  if (GetParam().flags & FLAG_NO_BANNER) {
    EXPECT_TRUE(before == after);
    return;
  }
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HFONT previous = SelectSmallFont(dc, 0, TRUE);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  SelectSmallFont(dc, previous, FALSE);
  DeleteDC(dc);
  // Top of the banner's text cell, which must also hold every changed pixel. For example, with
  // height 13 and no external leading, it is 100 − 0 − 13 − 2 = 85.
  int cellTop = 100 - tm.tmExternalLeading - tm.tmHeight - 2;
  uint32_t ink = Pixel(GetSysColor(COLOR_BTNTEXT));
  int minX = 400, maxX = -1;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 400; x++) {
      if (before[y][x] == after[y][x]) continue;
      ASSERT_EQ(after[y][x], ink) << x << "," << y;
      ASSERT_GE(y, cellTop);
      ASSERT_LT(y, cellTop + tm.tmHeight);
      minX = std::min(minX, x), maxX = std::max(maxX, x);
    }
  ASSERT_GE(maxX, 0) << "nothing was drawn";
  // The centre of the ink's horizontal span must lie within 2 pixels of the host's middle column,
  // 200.
  EXPECT_NEAR((minX + maxX + 1) / 2.0, 200, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BannerTest,
                         ::testing::Values(BannerCase{"Shown", 0}, BannerCase{"NoBanner", FLAG_NO_BANNER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, TheBannerShowsRegisteredAndCopyrightSignsOnEveryPainting) {
  // A '*' in the credit text as well as its '$'.
  char* text = GetMessageText(MSG_BANNER);
  std::string original = text;
  ASSERT_NE(original.find('$'), std::string::npos);
  ASSERT_GT(original.size(), 3u);
  // The first character is replaced by '*', so the text holds both marks.
  text[0] = '*';
  std::string withMarks = text;
  std::string withSigns = withMarks;
  std::replace(withSigns.begin(), withSigns.end(), '*', '\xAE');
  std::replace(withSigns.begin(), withSigns.end(), '$', '\xA9');

  HWND first = Host(400, 100);
  PaintBanner(first);
  auto once = Client(first, first);
  // Painting rewrites the message text in place, with the signs in place of the marks.
  EXPECT_EQ(std::string(text), withSigns);
  HWND second = Host(400, 100);
  PaintBanner(second);
  // A second painting of the already rewritten text gives the same pixels.
  EXPECT_TRUE(Client(second, second) == once);

  // The same text drawn by the test with the signs matches; with the marks it does not.
  auto drawn = [&](const std::string& s) {
    HWND w = Host(400, 100);
    HDC dc = GetDC(w);
    HFONT previous = SelectSmallFont(dc, 0, TRUE);
    TEXTMETRIC tm = {};
    GetTextMetrics(dc, &tm);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkMode(dc, TRANSPARENT);
    // The same placement as the banner: centred on x 200, with its top at the text cell's top.
    TextOut(dc, 200, 100 - tm.tmExternalLeading - tm.tmHeight - 2, s.c_str(), (int)s.size());
    SelectSmallFont(dc, previous, FALSE);
    ReleaseDC(w, dc);
    return Client(w, w);
  };
  EXPECT_TRUE(drawn(withSigns) == once);
  EXPECT_FALSE(drawn(withMarks) == once);
}

}  // namespace

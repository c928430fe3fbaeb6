// Controls as drawn: static text wrapping and alignment, message box icons, input routing.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "win16_fixture.h"

namespace {

// Adds nothing to Win16Test, so the tests below share one suite name.
class ControlsTest : public Win16Test {};

// The box around every pixel of a control's client area that differs from its first pixel.
RECT InkBox(HWND control) {
  Surface s;
  int ox, oy;
  // The box starts inverted, with left and top far out and right and bottom at -1, so the first
  // differing pixel sets all four edges; if nothing differs, right stays -1, which the caller
  // reads as "nothing drawn".
  RECT clip, box = {1 << 20, 1 << 20, -1, -1};
  if (!WinGetDrawTarget(control, true, &s, &ox, &oy, &clip)) return box;
  // The paper colour is taken from the clip's top-left pixel, so ink that touches that corner
  // would count as background.
  uint32_t paper = s.pixels[clip.top * s.stride + clip.left];
  for (int y = clip.top; y < clip.bottom; y++)
    for (int x = clip.left; x < clip.right; x++)
      if (s.pixels[y * s.stride + x] != paper) {
        // The surface coordinates are turned into client coordinates by taking off the control's
        // origin: ink at surface x 110 with ox 100 gives left 10; right and bottom are one past
        // the last inked pixel.
        box.left = std::min<int>(box.left, x - ox);
        box.top = std::min<int>(box.top, y - oy);
        box.right = std::max<int>(box.right, x - ox + 1);
        box.bottom = std::max<int>(box.bottom, y - oy + 1);
      }
  return box;
}

// Drains every queued message so that pending paints reach the surface before its pixels are read.
void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

struct StaticCase {
  const char* name;
  DWORD style;
  const char* text;
  bool wraps;   // more than one line of ink
  int where;    // -1 ink hugs the left, 0 centred, 1 hugs the right
};
void PrintTo(const StaticCase& c, std::ostream* os) { *os << c.name; }

class StaticText : public ControlsTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticText, WrapsAndAligns) {
  const StaticCase& c = GetParam();
  TemplateWriter t;
  t.Header(0x90C800C4, 1, 10, 10, 200, 80, "Statics");
  t.Item(10, 10, 120, 60, 101, c.style, 0x82, c.text);
  DialogRun run;
  RECT ink = {}, client = {};
  int lineHeight = 0;
  // The hook pumps first, so the static has painted, then measures it, then ends the dialog so the
  // run returns.
  run.hook = [&](HWND d, int) {
    HWND s = GetDlgItem(d, 101);
    Pump();
    ink = InkBox(s);
    GetClientRect(s, &client);
    HDC dc = GetDC(s);
    // The static draws with the dialog's font, so that font is selected before tmHeight is read as
    // one line's height.
    HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessage(d, WM_GETFONT, 0, 0));
    TEXTMETRIC tm = {};
    GetTextMetrics(dc, &tm);
    lineHeight = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(s, dc);
    EndDialog(d, 1);
  };
  run.Run(t.bytes);
  ASSERT_GE(ink.right, 0) << "nothing drawn";
  ASSERT_GT(lineHeight, 0);
  EXPECT_LE(ink.right, client.right);
  // Ink taller than one line plus 2 pixels of slack counts as wrapping: with a line height of 13,
  // ink 15 pixels tall is still one line.
  EXPECT_EQ(ink.bottom - ink.top > lineHeight + 2, c.wraps);
  int leftGap = ink.left, rightGap = client.right - ink.right;
  // A gap of up to 2 pixels on the aligned side is allowed for the glyphs' side bearings.
  if (c.where < 0) EXPECT_LE(leftGap, 2);
  if (c.where > 0) EXPECT_LE(rightGap, 2);
  // Centred text may sit up to 3 pixels off centre, which leaves room for rounding of an odd
  // leftover width.
  if (c.where == 0) EXPECT_LE(std::abs(leftGap - rightGap), 3);
  // A one-line left or right case must leave more than 20 free pixels on the other side, so text
  // that fills the width cannot pass as aligned.
  if (c.where != 0 && !c.wraps) EXPECT_GT(c.where < 0 ? rightGap : leftGap, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaticText,
    ::testing::Values(
        StaticCase{"LeftShort", 0x50000000, "Short", false, -1},
        StaticCase{"RightShort", 0x50000002, "Short", false, 1},
        StaticCase{"CentreShort", 0x50000001, "Short", false, 0},
        StaticCase{"LeftLongWraps", 0x50000000,
                   "A line of words far too long to fit the width of this static control", true, -1},
        StaticCase{"LineFeedBreaks", 0x50000000, "One\nTwo", true, -1}),
    [](const ::testing::TestParamInfo<StaticCase>& i) { return std::string(i.param.name); });

struct IconCase {
  const char* name;
  UINT type;
  LPCSTR icon;   // nullptr: no icon
};
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxIcon : public ControlsTest, public ::testing::WithParamInterface<IconCase> {};

// 32x32 pixels at (x, y) of a window's client area.
std::vector<uint32_t> Block(HWND window, int x, int y) {
  Surface s;
  int ox, oy;
  RECT clip;
  std::vector<uint32_t> out;
  if (!WinGetDrawTarget(window, true, &s, &ox, &oy, &clip)) return out;
  for (int j = 0; j < 32; j++)
    for (int i = 0; i < 32; i++) out.push_back(s.pixels[(oy + y + j) * s.stride + ox + x + i] & 0xFFFFFF);
  return out;
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// The icon as DrawIcon paints it on the message box's paper.
std::vector<uint32_t> Reference(LPCSTR name, COLORREF paper) {
  // Draws the icon on a throwaway 40x40 popup filled with the box's own paper, so the icon's
  // transparent pixels match those in the box and the blocks compare pixel for pixel.
  WNDCLASS wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "IconCanvas";
  RegisterClass(&wc);
  HWND canvas = CreateWindow("IconCanvas", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, 0, 0, 1, nullptr);
  HDC dc = GetDC(canvas);
  RECT all = {0, 0, 40, 40};
  GdiFillSolid(dc, &all, paper);
  DrawIcon(dc, 0, 0, LoadIcon(0, name));
  ReleaseDC(canvas, dc);
  std::vector<uint32_t> out = Block(canvas, 0, 0);
  DestroyWindow(canvas);
  return out;
}

struct BoxPixels {
  std::vector<uint32_t> corner;
  COLORREF paper = 0;
};

// Runs as the idle hook of the message box's modal loop; the empty check keeps only the first
// reading, and the icon is looked for at client (12, 12).
void ReadCorner(HWND modal, void* p) {
  auto* seen = (BoxPixels*)p;
  if (!seen->corner.empty()) return;
  Pump();
  seen->corner = Block(modal, 12, 12);
  Surface s;
  int ox, oy;
  RECT clip;
  WinGetDrawTarget(modal, true, &s, &ox, &oy, &clip);
  // The surface holds 0xRRGGBB while RGB builds a COLORREF, so the channels are split out one by
  // one.
  uint32_t px = s.pixels[(oy + 2) * s.stride + ox + 2];
  seen->paper = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

TEST_P(MessageBoxIcon, ShowsTheIconAskedFor) {
  BoxPixels seen;
  DriverSetIdleHook(ReadCorner, &seen);
  MessageBox(0, "Something happened.", "Tarvix Self-Extractor", GetParam().type);
  DriverSetIdleHook(nullptr, nullptr);
  ASSERT_EQ(seen.corner.size(), 1024u);
  std::vector<uint32_t> hand = Reference(IDI_HAND, seen.paper);
  std::vector<uint32_t> question = Reference(IDI_QUESTION, seen.paper);
  // The two references must differ, or the checks below could not tell which icon the box shows.
  ASSERT_NE(hand, question);
  // For the case with no icon, both comparisons must come out false.
  EXPECT_EQ(seen.corner == hand, GetParam().icon == IDI_HAND);
  EXPECT_EQ(seen.corner == question, GetParam().icon == IDI_QUESTION);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxIcon,
    ::testing::Values(IconCase{"Stop", MB_OK | MB_ICONSTOP, IDI_HAND},
                      IconCase{"Question", MB_YESNO | MB_ICONQUESTION, IDI_QUESTION},
                      IconCase{"None", MB_OK, nullptr}),
    [](const ::testing::TestParamInfo<IconCase>& i) { return std::string(i.param.name); });

LRESULT RecordInput(HWND w, UINT m, WPARAM wp, LPARAM lp);
// Each recorded input message, with the window it reached, in order of dispatch.
std::vector<std::pair<HWND, UINT>> g_input;

LRESULT RecordInput(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_LBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_KEYDOWN || m == WM_CHAR)
    g_input.push_back({w, m});
  return DefWindowProc(w, m, wp, lp);
}

TEST_F(ControlsTest, InputGoesWhereItCanBeTaken) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = RecordInput;
  wc.lpszClassName = "InputRecorder";
  RegisterClass(&wc);
  HWND top = CreateWindow("InputRecorder", "t", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 1, nullptr);
  HWND a = CreateWindow("InputRecorder", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, 1, 1, nullptr);
  HWND b = CreateWindow("InputRecorder", "", WS_CHILD | WS_VISIBLE, 60, 0, 50, 20, top, 2, 1, nullptr);
  g_input.clear();
  EnableWindow(b, FALSE);
  DriverClick(b);                    // disabled: lost
  DriverClick(a);
  DriverClickCaption(a);             // the caption belongs to the top level
  SetFocus(a);
  DriverKey(top, VK_SPACE);          // to the focus when taken...
  DriverKey(top, VK_RETURN);
  MSG m;
  // The first two messages are the press and release of the click on a; the click on the disabled
  // b put nothing in the queue.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  DispatchMessage(&m);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  DispatchMessage(&m);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));   // caption down
  DispatchMessage(&m);
  // The caption's release is taken off the queue without dispatching; only presses are recorded
  // anyway.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));   // caption up
  SetFocus(0);                        // ...so these go to the top level itself
  // The key messages were posted while a had the focus, but they reach the top level, the focus
  // being cleared by now: the target is chosen when a message is taken, not when it is posted.
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  std::vector<std::pair<HWND, UINT>> expected = {{a, WM_LBUTTONDOWN}, {top, WM_NCLBUTTONDOWN},
                                                 {top, WM_KEYDOWN}, {top, WM_CHAR},
                                                 {top, WM_KEYDOWN}, {top, WM_CHAR}};
  // The list holds nothing for b, which shows that the click on the disabled control was lost.
  EXPECT_EQ(g_input, expected);
}

}  // namespace

// The X11 display inside this process, on a private X server: top-level windows as X windows
// (title, place, size, owner, close request), their pixels, the cursor, X input turned into
// queued messages, and waiting on the connection.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/x11.h"
#include "platform/display/x11_types.h"
#include "platform/win16/wm.h"
#include "support/png.h"
#include "x11/x11_fixture.h"
#include "x11/xpeer.h"

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  int x, y;
};
std::vector<Seen> seen;

// Client pattern: four coloured quarters inside a one-pixel white edge, so a copy that is
// shifted, cropped or has its colour bytes swapped shows.
const COLORREF kQuarters[4] = {RGB(200, 30, 40), RGB(20, 180, 60), RGB(30, 60, 210),
                               RGB(0x12, 0x34, 0x56)};

void PaintPattern(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT c;
  GetClientRect(window, &c);
  RECT all = c;
  GdiFillSolid(dc, &all, RGB(255, 255, 255));
  int mx = c.right / 2, my = c.bottom / 2;
  RECT q[4] = {{1, 1, mx, my}, {mx, 1, c.right - 1, my}, {1, my, mx, c.bottom - 1},
               {mx, my, c.right - 1, c.bottom - 1}};
  for (int i = 0; i < 4; i++) GdiFillSolid(dc, &q[i], kQuarters[i]);
  EndPaint(window, &ps);
}

LRESULT RecordProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
    case WM_SYSCHAR: case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_SYSCOMMAND:
      seen.push_back({window, message, wParam, (int16_t)LOWORD(lParam), (int16_t)HIWORD(lParam)});
      break;
    case WM_PAINT:
      if (WinTopLevel(window) == window) {
        PaintPattern(window);
        return 0;
      }
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void Register(const char* name, UINT style) {
  WNDCLASS wc = {};
  wc.style = style;
  wc.lpfnWndProc = RecordProc;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

// Handles queued messages (keys translated) until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    WaitMessageTimeout(20);
  }
}

void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

std::string Names(const std::vector<Seen>& list) {
  std::string s;
  char b[48];
  for (const Seen& e : list) {
    snprintf(b, sizeof b, "%s%04x:%02x", s.empty() ? "" : " ", e.message, e.wParam);
    s += b;
  }
  return s;
}

class X11Display : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    const DisplayBackend* x11 = DisplayX11Open();
    ASSERT_NE(x11, nullptr) << "the X11 display does not open";
    ASSERT_EQ(Display(), x11) << "the X11 display was not chosen";
    ASSERT_TRUE(x11->interactive);
    Register("X11Pad", 0);
    Register("X11Double", CS_DBLCLKS);
    Register("X11Plain", 0);
    seen.clear();
  }
  void TearDown() override {
    HWND tops[WM_MAX_WINDOWS];
    int n = DriverTopWindows(tops, WM_MAX_WINDOWS);
    for (int i = 0; i < n; i++) DestroyWindow(tops[i]);
    PumpFor(30);
    WinResetWindows();
    GdiReset();
    DriverResetState();
  }

  // A shown top level with a caption (so its client area starts inside a frame).
  HWND Top(const char* title, int x, int y, int width, int height, HWND owner = 0) {
    HWND h = CreateWindow("X11Pad", title, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, y, width,
                          height, owner, 0, 1, nullptr);
    EXPECT_NE(h, 0);
    return h;
  }
  // The X window of `top`, once the server shows it under a name matching `pattern`.
  unsigned long Shown(HWND top, const std::string& pattern) {
    unsigned long x = 0;
    PumpUntil([&] { return (x = FindWindow(pattern, 0)) != 0; }, 5000);
    EXPECT_NE(x, 0ul) << "no X window named " << pattern;
    EXPECT_EQ(x, DisplayX11WindowOf(top));
    return x;
  }
};

TEST_F(X11Display, ScreenSizeIsTheServersScreen) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST_F(X11Display, TopLevelBecomesAnXWindowShowingItsClientArea) {
  // Title in the ANSI set: copyright sign (0xA9), en dash (0x96) and euro sign (0x80).
  HWND main = Top("Main \xA9 \x96 \x80 pad", 100, 80, 320, 200);
  HWND box = Top("Owned box", 300, 300, 200, 120, main);
  unsigned long xMain = Shown(main, "^Main");
  unsigned long xBox = Shown(box, "^Owned box$");
  ASSERT_TRUE(xMain && xBox);

  // Place and size: the client area, where the stand-in has it on the screen.
  DisplayWindowInfo info;
  ASSERT_TRUE(DisplayGetWindow(main, &info));
  WindowGeometry g;
  ASSERT_TRUE(GetGeometry(xMain, &g));
  EXPECT_EQ(g.x, 100 + info.client.left);
  EXPECT_EQ(g.y, 80 + info.client.top);
  EXPECT_EQ(g.width, info.client.right - info.client.left);
  EXPECT_EQ(g.height, info.client.bottom - info.client.top);

  // Title in both encodings, fixed size, owner, close protocol.
  std::string props = Shell("xprop -id " + Hex(xMain));
  EXPECT_NE(props.find("WM_NAME(STRING) = \"Main \xC2\xA9 ? ? pad\""), std::string::npos) << props;
  std::string utf8 = Shell("xprop -notype -id " + Hex(xMain) + " _NET_WM_NAME | od -An -tx1 | tr -d ' \\n'");
  EXPECT_NE(utf8.find("4d61696e20c2a920e28093"), std::string::npos) << utf8;   // "Main © –"
  EXPECT_NE(utf8.find("e282ac"), std::string::npos) << utf8;                   // "€"
  std::string size = std::to_string(g.width) + " by " + std::to_string(g.height);
  EXPECT_NE(props.find("program specified minimum size: " + size), std::string::npos) << props;
  EXPECT_NE(props.find("program specified maximum size: " + size), std::string::npos) << props;
  EXPECT_NE(props.find("WM_DELETE_WINDOW"), std::string::npos) << props;
  EXPECT_EQ(props.find("WM_TRANSIENT_FOR"), std::string::npos) << "an unowned window is no pop-up";
  std::string boxProps = Shell("xprop -id " + Hex(xBox) + " WM_TRANSIENT_FOR");
  EXPECT_NE(boxProps.find("window id # " + Hex(xMain)), std::string::npos) << boxProps;

  // A new title reaches the X window.
  SetWindowText(box, "Renamed box");
  EXPECT_NE(Shown(box, "^Renamed box$"), 0ul);

  // Hidden and destroyed windows leave the screen.
  ShowWindow(box, SW_HIDE);
  PumpFor(100);
  EXPECT_EQ(FindWindow("^Renamed box$", 0), 0ul);
  DestroyWindow(main);
  PumpFor(100);
  EXPECT_EQ(Shell("xwininfo -id " + Hex(xMain) + " 2>&1 | grep -c Bad"), "1");
}

TEST_F(X11Display, PixelsAreTheSurfacesClientArea) {
  HWND pad = Top("Pixel pad", 40, 50, 257, 131);   // odd sizes: no stride luck
  unsigned long x = Shown(pad, "^Pixel pad$");
  ASSERT_NE(x, 0ul);
  PumpFor(100);
  XImagePixels shot;
  ASSERT_TRUE(ReadWindowPixels(x, &shot));
  DisplayWindowInfo info;
  ASSERT_TRUE(DisplayGetWindow(pad, &info));
  int width = info.client.right - info.client.left, height = info.client.bottom - info.client.top;
  ASSERT_EQ(shot.width, width);
  ASSERT_EQ(shot.height, height);
  int wrong = 0;
  for (int y = 0; y < height; y++)
    for (int i = 0; i < width; i++) {
      uint32_t want = info.surface.pixels[(size_t)(info.client.top + y) * info.surface.stride +
                                          info.client.left + i] & 0xFFFFFF;
      if (shot.At(i, y) != want && wrong++ < 5)
        ADD_FAILURE() << "pixel " << i << "," << y << ": " << std::hex << shot.At(i, y)
                      << " instead of " << want;
    }
  EXPECT_EQ(wrong, 0);
  // The pattern itself, so a surface that was never painted does not pass.
  EXPECT_EQ(shot.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(shot.At(3, 3), 0xC81E28u);
  EXPECT_EQ(shot.At(width - 3, height - 3), 0x123456u);
  WritePng(TVSE_BINARY_DIR "/x11-pixel-pad.png", shot.pixels.data(), shot.width, shot.height,
           shot.width);

  // A repaint is copied again.
  HDC dc = GetDC(pad);
  RECT r = {0, 0, 10, 10};
  GdiFillSolid(dc, &r, RGB(1, 2, 3));
  ReleaseDC(pad, dc);
  PumpFor(100);
  ASSERT_TRUE(ReadWindowPixels(x, &shot));
  EXPECT_EQ(shot.At(5, 5), 0x010203u);
}

TEST_F(X11Display, CursorFollowsSetCursor) {
  std::vector<uint32_t> watch, arrow, ours;
  int w, h;
  ASSERT_TRUE(FontCursorImage(XL_CURSOR_WATCH, &watch, &w, &h));
  ASSERT_TRUE(FontCursorImage(XL_CURSOR_LEFT_PTR, &arrow, &w, &h));
  ASSERT_NE(watch, arrow);
  HWND pad = Top("Cursor pad", 100, 100, 200, 150);
  unsigned long x = Shown(pad, "^Cursor pad$");
  Shell("xdotool mousemove 0 0 mousemove --window " + std::to_string(x) + " 50 50");
  SetCursor(LoadCursor(0, IDC_WAIT));
  PumpFor(100);
  ASSERT_TRUE(PointerCursorImage(&ours, &w, &h));
  EXPECT_EQ(ours, watch) << "the hourglass";
  SetCursor(LoadCursor(0, IDC_ARROW));
  PumpFor(100);
  ASSERT_TRUE(PointerCursorImage(&ours, &w, &h));
  EXPECT_EQ(ours, arrow) << "the arrow";
}

TEST_F(X11Display, CloseRequestIsTheSystemMenusClose) {
  HWND main = Top("Closing main", 100, 100, 300, 200);
  unsigned long xMain = Shown(main, "^Closing main$");
  HWND box = Top("Closing box", 150, 150, 150, 100, main);
  unsigned long xBox = Shown(box, "^Closing box$");
  EnableWindow(main, FALSE);   // as under a modal pop-up
  PumpFor(50);

  // The disabled owner ignores it (its pop-up comes forward instead).
  ASSERT_TRUE(SendCloseRequest(xMain));
  PumpFor(200);
  EXPECT_TRUE(IsWindow(main));
  for (const Seen& e : seen) EXPECT_NE(e.message, (UINT)WM_SYSCOMMAND);
  EXPECT_EQ(strtoul(Shell("xdotool getwindowfocus").c_str(), nullptr, 10), xBox);

  // The pop-up closes as through its system menu.
  ASSERT_TRUE(SendCloseRequest(xBox));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 3000));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].message, (UINT)WM_SYSCOMMAND);
  EXPECT_EQ(seen[0].wParam & 0xFFF0, (WPARAM)SC_CLOSE);
  EXPECT_EQ(seen[0].window, box);
  EXPECT_TRUE(IsWindow(main));
}

// The X focus moved by someone else (a window manager, the user) activates that window.
TEST_F(X11Display, FocusFromOutsideActivatesTheWindow) {
  HWND first = Top("First pad", 50, 50, 200, 100);
  HWND second = Top("Second pad", 400, 50, 200, 100);
  unsigned long xFirst = Shown(first, "^First pad$");
  Shown(second, "^Second pad$");
  ASSERT_TRUE(PumpUntil([&] { return wmActive == second; }, 2000));
  Shell("xdotool windowfocus --sync " + std::to_string(xFirst));
  EXPECT_TRUE(PumpUntil([&] { return wmActive == first; }, 3000));
  EXPECT_EQ(wmFocus, first);
}

struct KeyCase {
  const char* keys;        // as xdotool names them
  const char* expected;    // message:wParam of every key and character message, in order
};

class X11Keys : public X11Display, public ::testing::WithParamInterface<KeyCase> {};

// xdotool releases the modifiers before the key; a key released after Alt is an ordinary key.
TEST_P(X11Keys, KeyBecomesKeyAndCharacterMessages) {
  // Keys outside the server's default map (é, €, §, Unicode Š): as on a keyboard that has them.
  static bool bound = BindKeySymbols({0xE9, 0x20AC, 0xA7, 0x1000160});
  ASSERT_TRUE(bound);
  HWND pad = Top("Key pad", 200, 200, 200, 100);
  unsigned long x = Shown(pad, "^Key pad$");
  ASSERT_NE(x, 0ul);
  // The active window of the stand-in holds the X input focus.
  ASSERT_TRUE(PumpUntil([&] { return Shell("xdotool getwindowfocus") == std::to_string(x); }, 3000));
  ASSERT_EQ(wmFocus, pad);
  seen.clear();
  Shell(std::string("xdotool key --delay 30 ") + GetParam().keys);
  std::string want = GetParam().expected;
  PumpUntil([&] { return Names(seen).size() >= want.size(); }, 3000);
  PumpFor(60);   // nothing more may come
  EXPECT_EQ(Names(seen), want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, X11Keys,
    ::testing::Values(
        KeyCase{"Tab", "0100:09 0102:09 0101:09"},
        KeyCase{"shift+Tab", "0100:10 0100:09 0102:09 0101:10 0101:09"},
        KeyCase{"Return", "0100:0d 0102:0d 0101:0d"},
        KeyCase{"KP_Enter", "0100:0d 0102:0d 0101:0d"},
        KeyCase{"Escape", "0100:1b 0102:1b 0101:1b"},
        KeyCase{"BackSpace", "0100:08 0102:08 0101:08"},
        KeyCase{"Delete", "0100:2e 0101:2e"},
        KeyCase{"Left Right Up Down Home End",
                "0100:25 0101:25 0100:27 0101:27 0100:26 0101:26 0100:28 0101:28 "
                "0100:24 0101:24 0100:23 0101:23"},
        KeyCase{"a", "0100:41 0102:61 0101:41"},
        KeyCase{"shift+a", "0100:10 0100:41 0102:41 0101:10 0101:41"},
        KeyCase{"7 space", "0100:37 0102:37 0101:37 0100:20 0102:20 0101:20"},
        KeyCase{"ctrl+a", "0100:11 0100:41 0102:01 0101:11 0101:41"},
        KeyCase{"alt+s", "0104:12 0104:53 0106:73 0105:12 0101:53"},
        KeyCase{"eacute", "0100:00 0102:e9"},
        KeyCase{"EuroSign", "0100:00 0102:80"},
        KeyCase{"section", "0100:00 0102:a7"},
        KeyCase{"U0160", "0100:00 0102:8a"}),
    [](const ::testing::TestParamInfo<KeyCase>& p) {
      std::string name;
      for (const char* c = p.param.keys; *c; c++) name += isalnum((unsigned char)*c) ? *c : '_';
      return name;
    });

struct ClickCase {
  const char* target;      // X11Double (asks for double clicks) or X11Plain
  int button, delayMs;
  const char* expected;    // button messages, in order
};

class X11Clicks : public X11Display, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(X11Clicks, ClicksBecomeButtonMessagesOfTheControlUnderThePointer) {
  HWND pad = Top("Click pad", 100, 100, 300, 200);
  HWND left = CreateWindow("X11Double", "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 100, pad, 1, 1, 0);
  HWND right = CreateWindow("X11Plain", "", WS_CHILD | WS_VISIBLE, 150, 10, 120, 100, pad, 2, 1, 0);
  unsigned long x = Shown(pad, "^Click pad$");
  ASSERT_NE(x, 0ul);
  PumpFor(50);
  HWND target = std::string(GetParam().target) == "X11Double" ? left : right;
  RECT r;
  ASSERT_TRUE(DriverChildRect(target, &r));
  seen.clear();
  Shell("xdotool mousemove 0 0 mousemove --window " + std::to_string(x) + " " + std::to_string(r.left + 33) + " " +
      std::to_string(r.top + 21) + " click --repeat 2 --delay " +
      std::to_string(GetParam().delayMs) + " " + std::to_string(GetParam().button));
  std::vector<Seen> buttons;
  std::string want = GetParam().expected;
  PumpUntil([&] {
    buttons.clear();
    for (const Seen& e : seen)
      if (e.message != WM_MOUSEMOVE) buttons.push_back(e);
    return Names(buttons).size() >= want.size();
  }, 4000);
  EXPECT_EQ(Names(buttons), want);
  for (const Seen& e : buttons) {
    EXPECT_EQ(e.window, target);
    EXPECT_EQ(e.x, 33);   // the control's client coordinates
    EXPECT_EQ(e.y, 21);
  }
  // The pointer's arrival came as a move over the same control, at the same place.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().message, (UINT)WM_MOUSEMOVE);
  EXPECT_EQ(seen.front().window, target);
  EXPECT_EQ(seen.front().x, 33);
}

INSTANTIATE_TEST_SUITE_P(
    Table, X11Clicks,
    ::testing::Values(
        ClickCase{"X11Double", 1, 60, "0201:01 0202:00 0203:01 0202:00"},
        ClickCase{"X11Plain", 1, 60, "0201:01 0202:00 0201:01 0202:00"},
        ClickCase{"X11Double", 1, 700, "0201:01 0202:00 0201:01 0202:00"},
        ClickCase{"X11Plain", 3, 60, "0204:02 0205:00 0204:02 0205:00"}),
    [](const ::testing::TestParamInfo<ClickCase>& p) {
      return std::string(p.param.target) + "_button" + std::to_string(p.param.button) + "_" +
             std::to_string(p.param.delayMs) + "ms";
    });

// An idle wait sleeps on the connection: it uses no processor time and ends when input comes.
TEST_F(X11Display, IdleWaitSleepsUntilInputArrives) {
  HWND pad = Top("Idle pad", 100, 100, 200, 100);
  unsigned long x = Shown(pad, "^Idle pad$");
  ASSERT_TRUE(PumpUntil([&] { return Shell("xdotool getwindowfocus") == std::to_string(x); }, 3000));
  PumpFor(50);
  seen.clear();
  pid_t pid = fork();
  if (pid == 0) {
    usleep(1500 * 1000);
    execlp("xdotool", "xdotool", "key", "q", (char*)nullptr);
    _exit(127);
  }
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  MSG m;
  while (!PeekMessage(&m, 0, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    WaitMessage();
  auto waited = std::chrono::steady_clock::now() - start;
  getrusage(RUSAGE_SELF, &after);
  waitpid(pid, nullptr, 0);
  auto cpuMs = [](const struct rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  EXPECT_EQ(m.message, (UINT)WM_KEYDOWN);
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_LT(cpuMs(after) - cpuMs(before), 100.0) << "the wait spun";
}

}  // namespace

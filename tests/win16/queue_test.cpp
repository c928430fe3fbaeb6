// The queue: order of posted, painting and timer messages, timers once per turn, WM_QUIT,
// characters from keys; windows: classes, handles, painting order, focus and pop-ups.
#include <string>
#include <vector>

#include "win16_fixture.h"

namespace {

// Filled by RecordProc with (window, message) pairs in order; tests clear it before the step they
// measure.
std::vector<std::pair<HWND, UINT>> g_seen;

LRESULT RecordProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Records only painting, timers, keys, characters and user messages, so creation and other
  // messages do not disturb the counts.
  if (m == WM_PAINT || m == WM_TIMER || m == WM_CHAR || m == WM_KEYDOWN || m == WM_KEYUP ||
      m >= WM_USER)
    g_seen.push_back({w, m});
  return DefWindowProc(w, m, wp, lp);
}

class QueueTest : public Win16Test {
 protected:
  void SetUp() override {
    Win16Test::SetUp();
    g_seen.clear();
    WNDCLASS wc = {};
    wc.lpfnWndProc = RecordProc;
    // Six extra bytes per window: a word at offset 4 is the last one that fits, and offset 6 reads
    // 0 in ClassesHandlesAndExtraBytes.
    wc.cbWndExtra = 6;
    wc.lpszClassName = "Recorder";
    ASSERT_TRUE(RegisterClass(&wc));
    // The window is created visible, so it starts invalid and its first drain brings a WM_PAINT.
    window_ = CreateWindow("RECORDER", "w", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, 0, 0, 1, nullptr);
    ASSERT_NE(window_, 0);
  }
  // Takes every waiting message, dispatching all but WM_QUIT; returns the messages taken.
  std::vector<UINT> Drain() {
    std::vector<UINT> got;
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      got.push_back(m.message);
      // WM_QUIT is kept in the result but not dispatched, and the loop goes on to take anything
      // left after it.
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    return got;
  }
  HWND window_ = 0;
};

TEST_F(QueueTest, PostedComeBeforePaintingAndPaintingBeforeTimers) {
  // With no callback, WM_TIMER goes to RecordProc. After 50 ms the timer is due while the first
  // WM_PAINT is still waiting, so all three kinds compete in one drain.
  SetTimer(window_, 3, 10, nullptr);
  DriverAdvanceClock(50);
  PostMessage(window_, WM_USER + 5, 1, 2);
  PostMessage(window_, WM_USER + 6, 0, 0);
  std::vector<UINT> got = Drain();
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 5, WM_USER + 6, WM_PAINT, WM_TIMER}));
}

TEST_F(QueueTest, ATimerFiresOncePerTurnWhenDueWithoutCatchingUp) {
  Drain();
  // With a window given, SetTimer returns the id that was asked for.
  ASSERT_EQ(SetTimer(window_, 69, 10, nullptr), 69u);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));   // not due yet
  DriverAdvanceClock(1000);                             // a hundred intervals late
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_TIMER);
  EXPECT_EQ(m.wParam, 69);
  EXPECT_EQ(m.hwnd, window_);
  // A second peek finds nothing: a timer many intervals late yields a single WM_TIMER.
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  DriverAdvanceClock(10);
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));   // looking did not use the tick up
  EXPECT_TRUE(KillTimer(window_, 69));
  DriverAdvanceClock(100);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  // Fails because the timer was already killed.
  EXPECT_FALSE(KillTimer(window_, 69));
}

TEST_F(QueueTest, TimersRunOutAndCanBeMadeToFail) {
  UINT made = 0;
  // Counts the timers made; the limits show a pool of at least 8 and fewer than 40.
  for (int i = 1; i <= 40; i++) made += SetTimer(window_, i, 100, nullptr) != 0;
  EXPECT_GE(made, 8u);
  EXPECT_LT(made, 40u);
  DriverReset();
  // After DriverReset clears the timers, failure is forced even though the pool is empty again.
  DriverFailTimers(true);
  EXPECT_EQ(SetTimer(0, 0, 10, nullptr), 0u);
}

TEST_F(QueueTest, QuitIsReturnedNotDispatchedAfterThePostedMessages) {
  Drain();
  g_seen.clear();
  PostMessage(window_, WM_USER + 1, 0, 0);
  PostQuitMessage(4);
  MSG m;
  // GetMessage returns nonzero for ordinary messages and zero for WM_QUIT; the exit code 4 comes
  // back in wParam.
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, (UINT)WM_USER + 1);
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_EQ(m.wParam, 4);
  EXPECT_EQ(DispatchMessage(&m), 0);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  ASSERT_EQ(g_seen.size(), 0u);   // the user message was taken, not dispatched, here
}

TEST_F(QueueTest, PeekDoesNotBlockAndFiltersByWindowAndRange) {
  Drain();
  PostMessage(window_, WM_USER + 1, 0, 0);
  // A message posted with window 0 matches only a peek for all windows, as on the next line.
  PostMessage(0, WM_USER + 2, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 2);
  // Filtering by window_ and a range that leaves out WM_USER + 1 finds nothing.
  EXPECT_FALSE(PeekMessage(&m, window_, WM_USER + 2, WM_USER + 9, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&m, window_, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 1);
  DWORD before = GetTickCount();
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  // An empty queue must return at once; 50 ms is the allowed margin.
  EXPECT_LT(GetTickCount() - before, 50u);
}

TEST_F(QueueTest, KeysMakeCharactersBetweenDownAndUp) {
  Drain();
  g_seen.clear();
  DriverKey(window_, 'A');
  DriverType(window_, "*");
  std::vector<UINT> got = Drain();
  // Each key gives down, character, up; DriverType with "*" gives the same three messages.
  EXPECT_EQ(got, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  MSG m;
  DriverKey(window_, 'Q');
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  // TranslateMessage returns TRUE for a key that makes a character, and that WM_CHAR is taken
  // before the WM_KEYUP; the unshifted Q gives a lowercase q.
  EXPECT_TRUE(TranslateMessage(&m));
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_CHAR);
  EXPECT_EQ(m.wParam, 'q');
  EXPECT_EQ(m.lParam & 0x80000000, 0);   // a character of a key going down
}

TEST_F(QueueTest, ParentsPaintBeforeTheirChildrenAndOnlyWhenInvalid) {
  HWND child = CreateWindow("recorder", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, window_, 5, 1, nullptr);
  HWND hidden = CreateWindow("recorder", "", WS_CHILD, 40, 10, 20, 20, window_, 6, 1, nullptr);
  ASSERT_NE(child, 0);
  g_seen.clear();
  Drain();
  // Only the parent and the visible child paint; the child created without WS_VISIBLE never does.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0], std::make_pair(window_, (UINT)WM_PAINT));
  EXPECT_EQ(g_seen[1], std::make_pair(child, (UINT)WM_PAINT));
  g_seen.clear();
  Drain();
  EXPECT_TRUE(g_seen.empty());
  // The corner spans x 60 to 90 and y 50 to 70, clear of the child at 10 to 30, so only the parent
  // repaints; the hidden child stays unpainted although invalidated.
  RECT corner = {60, 50, 90, 70};   // away from the child
  InvalidateRect(window_, &corner, FALSE);
  InvalidateRect(hidden, nullptr, TRUE);
  Drain();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, window_);
}

TEST_F(QueueTest, UpdateWindowPaintsAtOnceOnlyWhatIsInvalid) {
  Drain();
  g_seen.clear();
  UpdateWindow(window_);
  // Nothing is invalid after the drain, so UpdateWindow sends nothing.
  EXPECT_TRUE(g_seen.empty());
  InvalidateRect(window_, nullptr, FALSE);
  UpdateWindow(window_);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].second, (UINT)WM_PAINT);
  MSG m;
  // UpdateWindow painted at once and left no WM_PAINT in the queue.
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(QueueTest, WaitReturnsWhenATimerIsDue) {
  Drain();
  SetTimer(window_, 1, 30, nullptr);
  DWORD before = GetTickCount();
  // Returns once the 30 ms timer is due, long before the 2000 ms limit; the bounds allow for the
  // clock's coarseness.
  WaitMessageTimeout(2000);
  DWORD waited = GetTickCount() - before;
  EXPECT_GE(waited, 20u);
  EXPECT_LT(waited, 1000u);
  MSG m;
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(QueueTest, ClassesHandlesAndExtraBytes) {
  WNDCLASS wc = {};
  wc.lpfnWndProc = RecordProc;
  wc.lpszClassName = "recorder";
  EXPECT_FALSE(RegisterClass(&wc));   // names compare without regard to case
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr), 0);
  std::vector<HWND> made;
  for (int i = 0; i < 20; i++) {
    HWND w = CreateWindow("Recorder", "", WS_CHILD, 0, 0, 5, 5, window_, 100 + i, 1, nullptr);
    ASSERT_NE(w, 0);
    // Handles must stay at or below 200.
    EXPECT_LE(w, 200);
    made.push_back(w);
  }
  SetWindowWord(made[3], 4, 0x1234);
  EXPECT_EQ(GetWindowWord(made[3], 4), 0x1234);
  EXPECT_EQ(GetWindowWord(made[4], 4), 0);
  EXPECT_EQ(GetWindowWord(made[3], 6), 0);   // past the six extra bytes
  // GWW_ID returns the id given to CreateWindow, 100 + 3.
  EXPECT_EQ(GetWindowWord(made[3], GWW_ID), 103);
  EXPECT_EQ(GetParent(made[3]), window_);
  DestroyWindow(window_);
  // Destroying the parent also destroys all twenty children.
  for (HWND w : made) EXPECT_FALSE(IsWindow(w));
}

TEST_F(QueueTest, TextRectanglesAndPositions) {
  SetWindowText(window_, "Hello there");
  char text[6];
  // A six-byte buffer takes five characters and the terminator; the count returned leaves the
  // terminator out.
  EXPECT_EQ(GetWindowText(window_, text, sizeof text), 5);
  EXPECT_STREQ(text, "Hello");
  HWND framed = CreateWindow("recorder", "T", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, 0, 0, 1, nullptr);
  RECT r, c;
  GetWindowRect(framed, &r);
  GetClientRect(framed, &c);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_LT(c.right, 200);
  // The caption takes height from the client area, so the client of this 200 by 100 window is
  // narrower than 200 and higher than wide no more.
  EXPECT_LT(c.bottom, c.right);
  // SWP_NOSIZE keeps the size, so the right edge becomes 30 + 200 = 230.
  SetWindowPos(framed, 0, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  GetWindowRect(framed, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right, 230);
  HWND child = CreateWindow("recorder", "", WS_CHILD | WS_BORDER, 5, 6, 20, 10, framed, 1, 1, nullptr);
  RECT cr;
  GetWindowRect(child, &cr);
  EXPECT_EQ(cr.right - cr.left, 20);
  GetClientRect(child, &c);
  EXPECT_EQ(c.right, 18);   // the border takes a pixel each side
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
}

TEST_F(QueueTest, PopupsOwnersFocusAndTheTopWindow) {
  // A popup created with window_ as parent is owned by it; GetParent returns that owner and the
  // popup becomes top and active.
  HWND popup = CreateWindow("recorder", "p", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, window_, 0, 1, nullptr);
  EXPECT_EQ(GetParent(popup), window_);
  EXPECT_EQ(GetLastActivePopup(window_), popup);
  EXPECT_EQ(GetTopWindow(0), popup);
  EXPECT_EQ(GetActiveWindow(), popup);
  // Hiding the popup gives activation and the owner's last active popup back to window_.
  ShowWindow(popup, SW_HIDE);
  EXPECT_EQ(GetLastActivePopup(window_), window_);
  EXPECT_EQ(GetActiveWindow(), window_);
  HWND child = CreateWindow("recorder", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, window_, 1, 1, nullptr);
  SetFocus(child);
  EXPECT_EQ(GetFocus(), child);
  EnableWindow(child, FALSE);
  // Disabling the window that has the focus leaves no window with the focus.
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_FALSE(IsWindowEnabled(child));
  DestroyWindow(popup);
  EXPECT_FALSE(IsWindow(popup));
  // After the popup is destroyed, window_ is again the top window.
  EXPECT_EQ(GetTopWindow(0), window_);
}

TEST_F(QueueTest, CursorsAreTheSystemOnes) {
  HCURSOR wait = LoadCursor(0, IDC_WAIT), arrow = LoadCursor(0, IDC_ARROW);
  EXPECT_NE(wait, 0);
  EXPECT_NE(wait, arrow);
  // A resource id that is not a system cursor gives 0.
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(999)), 0);
  SetCursor(wait);
  EXPECT_EQ(DriverCursorShape(), 32514);
  // SetCursor returns the cursor set before.
  EXPECT_EQ(SetCursor(arrow), wait);
  EXPECT_EQ(DriverCursorShape(), 32512);
}

}  // namespace

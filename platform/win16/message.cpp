// The message queue: posted and input messages, synthesised WM_PAINT and WM_TIMER, timers, the
// clock, waiting, and painting (update rectangles, BeginPaint, GetDC).
#include "platform/win16/area.h"
#include "platform/win16/wm.h"
#include "platform/display/display.h"
#include <poll.h>
#include <string.h>
#include <time.h>

// Large enough for a test typing a few hundred characters at once.
enum { QUEUE_SIZE = 1024, MAX_TIMERS = 16 };

// One SetTimer registration. due is in GetTickCount milliseconds and is always compared by signed
// 32-bit difference, so the wraparound of the tick count does not reorder timers.
struct Timer {
  HWND window;
  UINT id;       // 0: free slot
  UINT elapse;
  TIMERPROC proc;
  DWORD due;
};

// Posted and input messages in arrival order. wmToFocus runs parallel to it, index for index, so
// every insertion or removal must move both arrays alike.
static MSG wmQueue[QUEUE_SIZE];
static BYTE wmToFocus[QUEUE_SIZE];   // key input: goes to the focus inside hwnd when taken
static int wmQueued;
static bool wmQuit;
static int wmQuitCode;
static Timer wmTimers[MAX_TIMERS];
static UINT wmNextTimerId;
// Down state for each virtual key. It is set and cleared only when a key message is removed from
// the queue, not when the message is queued.
static BYTE wmKeys[256];
bool wmFailTimers;
// Added to every tick count, so a test can move the clock forward and make timers due without
// waiting.
DWORD wmClockOffset;

DWORD GetTickCount() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Milliseconds of the monotonic clock truncated to 32 bits, so the value wraps about every 49.7
  // days. Timer code therefore compares ticks by signed difference.
  return (DWORD)((uint64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000) + wmClockOffset;
}

// Clears the queue, a pending quit, all timers, key state and both test hooks. wmNextTimerId and
// wmQuitCode keep their values.
void WinResetQueue() {
  wmQueued = 0;
  wmQuit = false;
  memset(wmTimers, 0, sizeof wmTimers);
  memset(wmKeys, 0, sizeof wmKeys);
  wmFailTimers = false;
  wmClockOffset = 0;
}

// Only the low eight bits of the key code index the table.
bool WinKeyDown(int virtualKey) { return wmKeys[virtualKey & 0xFF] != 0; }

static void Fill(MSG* msg, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  msg->hwnd = window;
  msg->message = message;
  msg->wParam = wParam;
  msg->lParam = lParam;
  msg->time = GetTickCount();
  msg->pt.x = msg->pt.y = 0;
}

static bool Enqueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool front,
                    bool toFocus = false) {
  // A full queue of 1024 drops the message and returns false. front puts the message at index 0,
  // ahead of everything already queued; otherwise it goes last.
  if (wmQueued == QUEUE_SIZE) return false;
  int at = front ? 0 : wmQueued;
  // Shifts the tail up one place to open slot at. When appending, the count is zero and nothing
  // moves.
  memmove(&wmQueue[at + 1], &wmQueue[at], (wmQueued - at) * sizeof(MSG));
  memmove(&wmToFocus[at + 1], &wmToFocus[at], wmQueued - at);
  wmToFocus[at] = toFocus;
  Fill(&wmQueue[at], window, message, wParam, lParam);
  wmQueued++;
  wmActivity++;
  return true;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Window 0 is accepted. Such a message is taken only by a PeekMessage call with no window
  // filter.
  if (window && !WinPtr(window)) return FALSE;
  return Enqueue(window, message, wParam, lParam, false);
}

bool WinQueueInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool toFocus) {
  return WinPtr(window) && Enqueue(window, message, wParam, lParam, false, toFocus);
}

// Compacts in place, keeping the order of the remaining messages and their focus flags.
void WinPurgeQueue(HWND window) {
  int n = 0;
  for (int i = 0; i < wmQueued; i++)
    if (wmQueue[i].hwnd != window) {
      wmToFocus[n] = wmToFocus[i];
      wmQueue[n++] = wmQueue[i];
    }
  wmQueued = n;
}

void PostQuitMessage(int exitCode) {
  wmQuit = true;
  wmQuitCode = exitCode;
  wmActivity++;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = WinPtr(window);
  // Calls the window procedure directly, bypassing the queue. An unknown handle gives 0.
  return w ? w->proc(window, message, wParam, lParam) : 0;
}

// ---- Timers ----

UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc) {
  if (wmFailTimers || (window && !WinPtr(window))) return 0;
  if (!window) {
    // A timer without a window gets a fresh id from the counter, skipping 0 when the counter
    // wraps. The caller's id is not used.
    do id = ++wmNextTimerId; while (!id);
  }
  Timer* slot = 0;
  // A slot already holding this window and id wins over a free one, so calling again restarts that
  // timer. Otherwise the first free slot is used. With all 16 slots taken the call returns 0.
  for (int i = 0; i < MAX_TIMERS; i++) {
    Timer* t = &wmTimers[i];
    if (t->id && t->window == window && t->id == id) slot = t;
    else if (!t->id && !slot) slot = t;
  }
  if (!slot) return 0;
  slot->window = window;
  slot->id = id;
  slot->elapse = elapse;
  slot->proc = proc;
  slot->due = GetTickCount() + elapse;
  return id ? id : 1;
}

// Frees only the first slot with this window and id. Returns FALSE when none matches.
BOOL KillTimer(HWND window, UINT id) {
  for (int i = 0; i < MAX_TIMERS; i++) {
    Timer* t = &wmTimers[i];
    if (t->id && t->window == window && t->id == id) {
      t->id = 0;
      return TRUE;
    }
  }
  return FALSE;
}

// Frees every slot of the window. Slots that are already free are merely rewritten.
void WinKillTimers(HWND window) {
  for (int i = 0; i < MAX_TIMERS; i++)
    if (wmTimers[i].window == window) wmTimers[i].id = 0;
}

// Milliseconds until the earliest timer is due: 0 when one is overdue, -1 with no timer at all.
// Example: a timer due at 1500, checked at 1200, gives 300.
long WinMsUntilTimer() {
  DWORD now = GetTickCount();
  long best = -1;
  for (int i = 0; i < MAX_TIMERS; i++) {
    if (!wmTimers[i].id) continue;
    long left = (long)(int32_t)(wmTimers[i].due - now);
    if (left < 0) left = 0;
    if (best < 0 || left < best) best = left;
  }
  return best;
}

// ---- Retrieval ----

static bool Matches(HWND want, UINT first, UINT last, HWND window, UINT message) {
  // A zero window accepts any window, and a range of 0 to 0 accepts every message.
  if (want && window != want) return false;
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

// The first window, parents before their children, that waits for painting.
static HWND FindInvalid(HWND parent, HWND want) {
  // Top levels topmost first, children in creation order.
  DWORD below = 0xFFFFFFFF;
  // Walks depth first, each window before its children. A hidden window is skipped together with
  // its whole subtree. At top level, each step asks for the next window below the z of the
  // previous one.
  for (HWND c = parent ? WinNextChild(parent, 0) : WinTopmost(below, 0, 0); c;
       c = parent ? WinNextChild(parent, c) : WinTopmost(below, 0, 0)) {
    Window* w = WinPtr(c);
    below = w->z;
    if (!(w->style & WS_VISIBLE)) continue;
    if (w->invalid && (!want || want == c)) return c;
    HWND d = FindInvalid(c, want);
    if (d) return d;
  }
  return 0;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  RunSafePoint();   // a signal ends the run here, between two steps of the program
  const DisplayBackend* d = Display();
  if (d->pumpInput) d->pumpInput();
  // Sources are tried in this order: queued messages, then WM_QUIT, then a synthesised WM_PAINT,
  // then a due WM_TIMER.
  for (int i = 0; i < wmQueued; i++) {
    MSG* m = &wmQueue[i];
    // A key is readdressed to the focus at the moment it is looked at, and the queue entry itself
    // is rewritten. A peek without removal therefore already fixes its target.
    if (wmToFocus[i] && wmFocus && WinIsDescendant(wmFocus, m->hwnd)) m->hwnd = wmFocus;
    if (!Matches(window, first, last, m->hwnd, m->message)) continue;
    *msg = *m;
    if (remove & PM_REMOVE) {
      memmove(m, m + 1, (wmQueued - i - 1) * sizeof(MSG));
      memmove(&wmToFocus[i], &wmToFocus[i + 1], wmQueued - i - 1);
      wmQueued--;
      // Key state follows removal, so WinKeyDown reflects the keys the program has actually taken.
      if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) wmKeys[msg->wParam & 0xFF] = 1;
      if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) wmKeys[msg->wParam & 0xFF] = 0;
    }
    return TRUE;
  }
  // WM_QUIT reaches only a call with no window filter, and only when no queued message matches.
  if (wmQuit && !window && Matches(0, first, last, 0, WM_QUIT)) {
    Fill(msg, 0, WM_QUIT, (WPARAM)wmQuitCode, 0);
    if (remove & PM_REMOVE) wmQuit = false;
    return TRUE;
  }
  bool anyInvalid = false;
  // A quick scan of every window slot before the ordered search.
  for (int i = 0; i < WM_MAX_WINDOWS && !anyInvalid; i++) anyInvalid = wmWindows[i].invalid;
  // WM_PAINT is never removed here. It returns on every call until BeginPaint clears the window's
  // invalid flag.
  if (anyInvalid && Matches(window, first, last, window, WM_PAINT)) {
    HWND h = FindInvalid(0, window);
    if (h) {
      Fill(msg, h, WM_PAINT, 0, 0);
      return TRUE;
    }
  }
  // One timer per turn: the one most overdue; it is due again a full interval from now.
  DWORD now = GetTickCount();
  Timer* pick = 0;
  for (int i = 0; i < MAX_TIMERS; i++) {
    Timer* t = &wmTimers[i];
    // Among due timers, the one with the earliest due time wins. Example: timers due at 900 and
    // 950, checked at now 1000, give the first. Once removed, it is due at 1000 plus its interval,
    // so missed intervals are not replayed.
    if (t->id && (int32_t)(now - t->due) >= 0 && Matches(window, first, last, t->window, WM_TIMER) &&
        (!pick || (int32_t)(t->due - pick->due) < 0))
      pick = t;
  }
  if (pick) {
    // lParam carries the slot index plus one only for timers with a callback, so that
    // DispatchMessage can find the callback. Other timers send 0.
    Fill(msg, pick->window, WM_TIMER, (WPARAM)pick->id, pick->proc ? (LPARAM)(pick - wmTimers + 1) : 0);
    if (remove & PM_REMOVE) pick->due = now + pick->elapse;
    return TRUE;
  }
  return FALSE;
}

// Blocks until a message matches. Returns FALSE only for WM_QUIT.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  while (!PeekMessage(msg, window, first, last, PM_REMOVE)) WaitMessage();
  return msg->message != WM_QUIT;
}

// The character a key makes travels in the scan-code field (bits 16..23) of the key message.
BOOL TranslateMessage(const MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // Example: a key carrying character 0x41 arrives with lParam 0x00410001 and yields a WM_CHAR
  // with wParam 0x41.
  BYTE ch = (BYTE)(msg->lParam >> 16);
  if (!ch) return FALSE;
  // The character goes to the front of the queue, so it is taken before any input queued after its
  // key.
  return Enqueue(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam, true);
}

LONG DispatchMessage(const MSG* msg) {
  // A timer callback runs instead of the window procedure and gets the tick count as its last
  // argument. If the timer was killed after its message was taken, the id check skips it.
  if (msg->message == WM_TIMER && msg->lParam > 0 && msg->lParam <= MAX_TIMERS) {
    Timer* t = &wmTimers[msg->lParam - 1];
    if (t->id && t->proc) t->proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---- Waiting ----

static bool SomethingWaits() {
  MSG m;
  return PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
}

// Returns at once if anything is pending. Otherwise it waits on the display and child-event
// descriptors for at most ms, or until the next timer, whichever comes first.
void WaitMessageTimeout(DWORD ms) {
  if (SomethingWaits()) return;
  // WinWaitIdle can produce messages, hence the second check.
  WinWaitIdle();
  if (SomethingWaits()) return;
  long t = WinMsUntilTimer();
  long limit = (t >= 0 && (DWORD)t < ms) ? t : (long)ms;
  struct pollfd fds[2];
  int n = 0, displayFd = Display()->waitFd ? Display()->waitFd() : -1;
  int childFd = KernelChildEventFd();
  if (displayFd >= 0) fds[n++] = {displayFd, POLLIN, 0};
  if (childFd >= 0) fds[n++] = {childFd, POLLIN, 0};
  // A limit of 0 means a timer is due now, so there is no wait. The limit is capped to int range,
  // which turns 0xFFFFFFFF into about 24.8 days. With no descriptor, poll only sleeps. Child
  // events are drained only when their descriptor, which is always the last entry, is readable.
  if (limit > 0 && poll(fds, n, limit > 0x7FFFFFFF ? 0x7FFFFFFF : (int)limit) > 0 && childFd >= 0 &&
      (fds[n - 1].revents & POLLIN))
    KernelDrainChildEvents();
}

void WaitMessage() {
  // Nothing can arrive on a screen without input: sleep in slices so the caller looks again.
  WaitMessageTimeout(Display()->waitFd ? 0xFFFFFFFF : 100);
}

// ---- Painting ----

static void UnionRect(RECT* into, const RECT* r) {
  // Grows into to the bounding box of both rectangles. Example: (0,0,10,10) with (5,5,20,8) gives
  // (0,0,20,10).
  if (r->left < into->left) into->left = r->left;
  if (r->top < into->top) into->top = r->top;
  if (r->right > into->right) into->right = r->right;
  if (r->bottom > into->bottom) into->bottom = r->bottom;
}

// Clips the rectangle to the client area. A hidden window or an empty result changes nothing. A
// window that is already invalid grows its update rectangle to cover the new one.
static void Invalidate(HWND window, const RECT* rect, bool erase, bool children) {
  Window* w = WinPtr(window);
  if (!w || !(w->style & WS_VISIBLE)) return;
  RECT client, r;
  GetClientRect(window, &client);
  r = rect ? *rect : client;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > client.right) r.right = client.right;
  if (r.bottom > client.bottom) r.bottom = client.bottom;
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (w->invalid) UnionRect(&w->update, &r);
  else w->update = r;
  w->invalid = 1;
  // The erase request stays set until BeginPaint, so a later invalidation without erase does not
  // cancel an earlier one.
  if (erase) w->erase = 1;
  if (!children) return;
  // The parent paints over its children: those under the rectangle paint again after it.
  for (HWND c = WinNextChild(window, 0); c; c = WinNextChild(window, c)) {
    Window* k = WinPtr(c);
    // Children that do not overlap r are skipped. An overlapping child gets its whole client area
    // invalidated and its border marked for redrawing.
    if (k->rect.left >= r.right || k->rect.right <= r.left || k->rect.top >= r.bottom ||
        k->rect.bottom <= r.top)
      continue;
    k->ncDirty = 1;
    Invalidate(c, 0, erase, true);
  }
}

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) { Invalidate(window, rect, erase, true); }

void WinInvalidateAll(HWND window, bool erase) { Invalidate(window, 0, erase, true); }

void UpdateWindow(HWND window) {
  Window* w = WinPtr(window);
  // Paints at once, by direct send, only when an update is pending and WinReallyVisible holds for
  // the window.
  if (w && w->invalid && WinReallyVisible(window)) SendMessage(window, WM_PAINT, 0, 0);
}

// A child's one-pixel border is its non-client area: drawn when it paints.
static void DrawBorder(HWND window, Window* w) {
  w->ncDirty = 0;
  // A top-level window's frame is drawn by WinDrawFrame; only children use the outline below.
  if (!w->parent) {
    WinDrawFrame(window);
    return;
  }
  if (!(w->style & WS_BORDER)) return;
  HDC dc = GdiOpenWindowDC(window, false, 0);
  if (!dc) return;
  // The outline covers the whole window rectangle, in window coordinates, in the frame colour.
  WinOutline(dc, 0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top,
             GetSysColor(COLOR_WINDOWFRAME));
  GdiCloseDC(dc);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  memset(paint, 0, sizeof *paint);
  Window* w = WinPtr(window);
  if (!w) return 0;
  if (w->ncDirty && WinReallyVisible(window)) DrawBorder(window, w);
  bool erase = w->erase;
  // When nothing was invalid, rcPaint stays empty from the memset.
  if (w->invalid) paint->rcPaint = w->update;
  // Clearing both flags takes the window out of the WM_PAINT search. An invalidation during
  // painting sets them again and yields another WM_PAINT.
  w->invalid = w->erase = 0;
  paint->hdc = GdiOpenWindowDC(window, true, &paint->rcPaint);
  // fErase is TRUE when the erase handler returned 0, meaning the background was left unerased.
  if (paint->hdc && erase) paint->fErase = SendMessage(window, WM_ERASEBKGND, paint->hdc, 0) == 0;
  return paint->hdc;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint->hdc) GdiCloseDC(paint->hdc);
  WinSurfaceChanged(window);
}

HDC GetDC(HWND window) {
  // Window 0 gives a display DC, which ReleaseDC with window 0 deletes.
  if (!window) return CreateDC("DISPLAY", 0, 0, 0);
  return WinPtr(window) ? GdiOpenWindowDC(window, true, 0) : 0;
}

int ReleaseDC(HWND window, HDC dc) {
  if (!window) return DeleteDC(dc);
  if (dc) GdiCloseDC(dc);
  WinSurfaceChanged(window);
  return 1;
}

// Finds where drawing for the window lands in its top-level surface. The origin is the client
// origin, or for the whole window the client origin minus the insets. The clip is in surface
// coordinates. Returns false only when there is no surface; a window that is not really visible
// gets an empty clip at its top-left.
bool WinGetDrawTarget(HWND window, bool client, Surface* surface, int* originX, int* originY,
                      RECT* clip) {
  Window* w = WinPtr(window);
  Window* top = WinPtr(WinTopLevel(window));
  if (!w || !top || !top->surface.pixels) return false;
  *surface = top->surface;
  int x, y;
  WinClientOrigin(window, &x, &y);
  RECT r;
  if (client) {
    GetClientRect(window, &r);
  } else {
    RECT in;
    WinInsets(w, &in);
    x -= in.left;
    y -= in.top;
    r.left = r.top = 0;
    r.right = w->rect.right - w->rect.left;
    r.bottom = w->rect.bottom - w->rect.top;
  }
  *originX = x;
  *originY = y;
  // Example: a 100 by 50 client at origin (20,30) gives the clip (20,30,120,80) before the
  // ancestors narrow it.
  clip->left = r.left + x;
  clip->top = r.top + y;
  clip->right = r.right + x;
  clip->bottom = r.bottom + y;
  // Every ancestor's client area clips; a hidden window shows nothing.
  for (HWND p = w->parent; p; p = WinPtr(p)->parent) {
    int px, py;
    RECT pc;
    WinClientOrigin(p, &px, &py);
    GetClientRect(p, &pc);
    if (clip->left < px) clip->left = px;
    if (clip->top < py) clip->top = py;
    if (clip->right > px + pc.right) clip->right = px + pc.right;
    if (clip->bottom > py + pc.bottom) clip->bottom = py + pc.bottom;
  }
  if (clip->left < 0) clip->left = 0;
  if (clip->top < 0) clip->top = 0;
  if (clip->right > surface->width) clip->right = surface->width;
  if (clip->bottom > surface->height) clip->bottom = surface->height;
  if (!WinReallyVisible(window) || clip->right < clip->left || clip->bottom < clip->top) {
    clip->right = clip->left;
    clip->bottom = clip->top;
  }
  return true;
}

void WinSurfaceChanged(HWND window) {
  HWND top = WinTopLevel(window);
  // Asks the display backend to present the window's top-level surface.
  if (top) DisplayTell(&DisplayBackend::present, top);
}

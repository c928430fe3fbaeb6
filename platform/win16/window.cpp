// Windows and classes: the handle table, window procedures, geometry, activation, focus,
// capture and cursors.
#include "platform/win16/wm.h"
#include "platform/display/display.h"
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Handle h names slot h - 1, so 0 is never a handle and a freed slot reads as no window.
Window wmWindows[WM_MAX_WINDOWS];
WinClass wmClasses[WM_MAX_CLASSES];
HWND wmFocus, wmCapture, wmActive;
DWORD wmActivity;
// One counter feeds both seq and z, so each new window and each raise gets a value above every
// earlier one.
static DWORD wmSerial, wmActivations;
// The slot search starts just past the last slot handed out, so a freed handle is reused as late
// as possible.
static int wmNextSlot;
static HCURSOR wmCursor;

static const char kDialogClass[] = "#32770";

Window* WinPtr(HWND window) {
  // Valid handles run from 1 to WM_MAX_WINDOWS; for example, handle 1 is slot 0.
  if (window == 0 || window > WM_MAX_WINDOWS) return 0;
  Window* w = &wmWindows[window - 1];
  return w->used ? w : 0;
}

static HWND HandleOf(const Window* w) { return (HWND)(w - wmWindows + 1); }

HWND WinTopLevel(HWND window) {
  Window* w = WinPtr(window);
  while (w && w->parent) {
    window = w->parent;
    w = WinPtr(window);
  }
  // Gives 0 when a parent handle in the chain no longer names a live window.
  return w ? window : 0;
}

bool WinIsDescendant(HWND window, HWND ancestor) {
  for (Window* w = WinPtr(window); w; w = WinPtr(w->parent)) {
    // The window itself counts as its own descendant; the walk ends at the first handle WinPtr
    // rejects.
    if (window == ancestor) return true;
    window = w->parent;
  }
  return false;
}

bool WinReallyVisible(HWND window) {
  Window* w = WinPtr(window);
  if (!w) return false;
  for (; w; w = WinPtr(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

HWND WinNextChild(HWND parent, HWND after) {
  // `after` must be 0 or a live window. Each call scans the whole table for the smallest seq above
  // `after`'s, so walking all children costs a scan per child.
  DWORD from = after ? WinPtr(after)->seq : 0;
  Window* best = 0;
  for (int i = 0; i < WM_MAX_WINDOWS; i++) {
    Window* w = &wmWindows[i];
    if (w->used && w->parent == parent && w->seq > from && (!best || w->seq < best->seq)) best = w;
  }
  return best ? HandleOf(best) : 0;
}

// Only top levels get a dialog frame or caption; a child gets at most a one-pixel border. Example:
// a top level with WS_DLGFRAME and all WS_CAPTION bits gets 5 on left, right and bottom and 5 + 19
// = 24 on top.
void WinStyleInsets(DWORD style, bool child, RECT* in) {
  int b = 0, caption = 0;
  if (!child) {
    if (style & WS_DLGFRAME) b = 5;
    else if (style & WS_BORDER) b = 1;
    if ((style & WS_CAPTION) == WS_CAPTION) caption = 19;
  } else if (style & WS_BORDER) {
    b = 1;
  }
  in->left = in->right = in->bottom = b;
  in->top = b + caption;
}

void WinInsets(const Window* w, RECT* in) { WinStyleInsets(w->style, w->parent != 0, in); }

// The top level's own rect is left out because surfaces start at its outer corner. Example: a
// child at (10,20) with a 1-pixel border inside a 5/24 top level gives x = 1 + 10 + 5 = 16 and y =
// 1 + 20 + 24 = 45.
void WinClientOrigin(HWND window, int* x, int* y) {
  *x = *y = 0;
  for (Window* w = WinPtr(window); w; w = WinPtr(w->parent)) {
    RECT in;
    WinInsets(w, &in);
    *x += in.left;
    *y += in.top;
    if (w->parent) {
      *x += w->rect.left;
      *y += w->rect.top;
    }
  }
}

void WinScreenClientOrigin(HWND window, int* x, int* y) {
  WinClientOrigin(window, x, y);
  Window* top = WinPtr(WinTopLevel(window));
  if (top) {
    *x += top->rect.left;
    *y += top->rect.top;
  }
}

COLORREF WinBackColor(HWND window) {
  Window* top = WinPtr(WinTopLevel(window));
  // Only dialogs without DS_3DLOOK sit on the window colour; everything else uses the button face
  // colour.
  if (top && top->dlgProc && !(top->style & DS_3DLOOK)) return GetSysColor(COLOR_WINDOW);
  return GetSysColor(COLOR_BTNFACE);
}

// ---- Classes ----

static int FindClass(LPCSTR name) {
  // Names match without regard to case; an empty name marks a free slot.
  for (int i = 0; i < WM_MAX_CLASSES; i++)
    if (wmClasses[i].name[0] && strcasecmp(wmClasses[i].name, name) == 0) return i;
  return -1;
}

static bool AddClass(const char* name, WNDPROC proc, UINT style, int extra, HCURSOR cursor,
                     HBRUSH background) {
  // Refuses a case-insensitive duplicate, a name with no room for its NUL, and extra bytes outside
  // 0..WM_MAX_EXTRA.
  if (!name || !proc || strlen(name) >= WM_CLASS_NAME || extra < 0 || extra > WM_MAX_EXTRA ||
      FindClass(name) >= 0)
    return false;
  for (int i = 0; i < WM_MAX_CLASSES; i++) {
    WinClass* c = &wmClasses[i];
    if (c->name[0]) continue;
    strcpy(c->name, name);
    c->proc = proc;
    c->style = style;
    c->extraBytes = extra;
    c->cursor = cursor;
    c->background = background;
    return true;
  }
  return false;
}

static void RegisterBuiltins() {
  // The first registration after a reset lands in slot 0, so a used slot 0 means the built-ins are
  // already in. The cursor handles 1 and 2 are the arrow and the I-beam, as LoadCursor maps them.
  if (wmClasses[0].name[0]) return;
  AddClass(kDialogClass, DialogWndProc, 0, 0, 1, 0);
  AddClass("BUTTON", ButtonWndProc, 0, 0, 1, 0);
  AddClass("STATIC", StaticWndProc, 0, 0, 1, 0);
  AddClass("EDIT", EditWndProc, 0, 0, 2, 0);
}

BOOL RegisterClass(const WNDCLASS* wc) {
  RegisterBuiltins();
  return wc && AddClass(wc->lpszClassName, wc->lpfnWndProc, wc->style, wc->cbWndExtra,
                        wc->hCursor, wc->hbrBackground);
}

// ---- Creation and destruction ----

static void NewSurface(Window* w) {
  // The old pixels are freed first, and the size is clamped to at least 1x1. When the display
  // keeps no pixels, or calloc fails, the surface ends up null with zero width and height.
  free(w->surface.pixels);
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  w->surface.pixels = DisplayKeepsPixels() ? (uint32_t*)calloc((size_t)width * height, 4) : 0;
  w->surface.width = w->surface.stride = w->surface.pixels ? width : 0;
  w->surface.height = w->surface.pixels ? height : 0;
}

HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                  int height, HWND parent, WORD idOrMenu, HINSTANCE instance, void* param) {
  RegisterBuiltins();
  int c = className ? FindClass(className) : -1;
  // Fails on an unknown class, or on WS_CHILD without a live parent.
  if (c < 0 || ((style & WS_CHILD) && !WinPtr(parent))) return 0;
  int slot = -1;
  for (int n = 0; n < WM_MAX_WINDOWS && slot < 0; n++) {
    int i = (wmNextSlot + n) % WM_MAX_WINDOWS;
    if (!wmWindows[i].used) slot = i;
  }
  if (slot < 0) return 0;
  wmNextSlot = slot + 1;
  Window* w = &wmWindows[slot];
  memset(w, 0, sizeof *w);
  HWND h = HandleOf(w);
  w->used = 1;
  w->cls = (BYTE)c;
  // WS_VISIBLE is applied only after WM_CREATE, through ShowWindow, so that showing runs its whole
  // path: raise, frame and activation.
  w->style = style & ~WS_VISIBLE;
  w->proc = wmClasses[c].proc;
  w->seq = w->z = ++wmSerial;
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = idOrMenu;
  } else {
    // A non-child keeps no parent; the top level of `parent` becomes its owner, and GetParent
    // reports that owner.
    w->owner = WinTopLevel(parent);
  }
  w->rect.left = x;
  w->rect.top = y;
  w->rect.right = x + width;
  w->rect.bottom = y + height;
  w->text = strdup(text ? text : "");
  // No surface exists yet at this point, so releasing the slot is enough.
  if (!w->text) {
    w->used = 0;
    return 0;
  }
  w->ncDirty = 1;
  if (!w->parent) {
    NewSurface(w);
    DisplayTell(&DisplayBackend::created, h);
  }
  if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(h);
    return 0;
  }
  // The window procedure may destroy the window during WM_CREATE or WM_SHOWWINDOW, hence the
  // re-checks.
  if ((style & WS_VISIBLE) && WinPtr(h)) ShowWindow(h, SW_SHOW);
  return WinPtr(h) ? h : 0;
}

static void FreeWindow(HWND h) {
  Window* w = WinPtr(h);
  if (!w) return;
  // The first child is looked up again each time because freeing a child clears its slot. The tree
  // is freed depth-first.
  for (HWND c; (c = WinNextChild(h, 0)) != 0;) FreeWindow(c);
  if (!w->parent) DisplayTell(&DisplayBackend::destroyed, h);
  WinKillTimers(h);
  WinPurgeQueue(h);
  free(w->text);
  free(w->surface.pixels);
  memset(w, 0, sizeof *w);
}

static void SendDestroy(HWND h) {
  SendMessage(h, WM_DESTROY, 0, 0);
  // A parent gets WM_DESTROY before its children, and children get it in creation order.
  for (HWND c = WinNextChild(h, 0); c; c = WinNextChild(h, c)) SendDestroy(c);
}

BOOL DestroyWindow(HWND window) {
  Window* w = WinPtr(window);
  if (!w) return FALSE;
  // Owned pop-ups go first.
  for (int i = 0; i < WM_MAX_WINDOWS; i++)
    if (wmWindows[i].used && !wmWindows[i].parent && wmWindows[i].owner == window)
      DestroyWindow((HWND)(i + 1));
  bool top = !w->parent;
  if (w->style & WS_VISIBLE) ShowWindow(window, SW_HIDE);
  SendDestroy(window);
  // Focus and capture are dropped quietly, with no WM_KILLFOCUS, after the WM_DESTROY handlers
  // have run.
  if (WinIsDescendant(wmFocus, window)) wmFocus = 0;
  if (WinIsDescendant(wmCapture, window)) wmCapture = 0;
  bool wasActive = wmActive == window;
  if (wasActive) wmActive = 0;
  FreeWindow(window);
  wmActivity++;
  if (top && wasActive) WinAfterTopLevelGone();
  return TRUE;
}

// Classes are cleared too, so the built-ins register again on the next CreateWindow or
// RegisterClass. wmSerial keeps counting.
void WinResetWindows() {
  for (int i = 0; i < WM_MAX_WINDOWS; i++) {
    free(wmWindows[i].text);
    free(wmWindows[i].surface.pixels);
  }
  memset(wmWindows, 0, sizeof wmWindows);
  memset(wmClasses, 0, sizeof wmClasses);
  wmFocus = wmCapture = wmActive = 0;
  wmNextSlot = 0;
  wmCursor = 0;
  WinResetQueue();
}

BOOL IsWindow(HWND window) { return WinPtr(window) != 0; }

HWND GetParent(HWND window) {
  Window* w = WinPtr(window);
  return w ? (w->parent ? w->parent : w->owner) : 0;
}

WORD GetWindowWord(HWND window, int offset) {
  Window* w = WinPtr(window);
  if (!w) return 0;
  if (offset == GWW_ID) return w->id;
  // Extra bytes are little-endian, and both bytes must lie within the class's extraBytes. Example:
  // with 4 extra bytes, offsets 0 to 2 are valid.
  if (offset < 0 || offset + 2 > wmClasses[w->cls].extraBytes) return 0;
  return (WORD)(w->extra[offset] | (w->extra[offset + 1] << 8));
}

WORD SetWindowWord(HWND window, int offset, WORD value) {
  Window* w = WinPtr(window);
  // The old value is read before the write, so it can be returned.
  WORD old = GetWindowWord(window, offset);
  if (!w) return 0;
  if (offset == GWW_ID) {
    w->id = value;
  } else if (offset >= 0 && offset + 2 <= wmClasses[w->cls].extraBytes) {
    w->extra[offset] = (BYTE)value;
    w->extra[offset + 1] = (BYTE)(value >> 8);
  }
  return old;
}

// ---- Visibility, activation, focus ----

static void RaiseTop(Window* w) { w->z = ++wmSerial; }

// wmActive is cleared before the old window hears WM_ACTIVATE 0. The new window is stamped,
// raised, sent WM_ACTIVATE 1 and framed. Each send is followed by a check, because a handler may
// destroy the window.
void WinActivate(HWND window) {
  if (window == wmActive) return;
  HWND old = wmActive;
  Window* o = WinPtr(old);
  if (o) {
    if (WinIsDescendant(wmFocus, old)) o->lastFocus = wmFocus;
    wmActive = 0;
    SendMessage(old, WM_ACTIVATE, 0, 0);
    if (WinPtr(old)) WinDrawFrame(old);
  }
  // This is set even for 0 or a dead handle, so passing 0 just deactivates.
  wmActive = window;
  Window* w = WinPtr(window);
  if (!w) return;
  w->activated = ++wmActivations;
  RaiseTop(w);
  SendMessage(window, WM_ACTIVATE, 1, 0);
  if (!WinPtr(window)) return;
  WinDrawFrame(window);
  if (!WinIsDescendant(wmFocus, window)) {
    HWND f = w->lastFocus;
    // Focus goes back to the remembered control only while it is still inside the window and
    // really visible; otherwise the window itself takes focus.
    SetFocus(WinIsDescendant(f, window) && WinReallyVisible(f) ? f : window);
  }
}

HWND WinTopmost(DWORD below, DWORD need, DWORD refuse) {
  Window* best = 0;
  for (int i = 0; i < WM_MAX_WINDOWS; i++) {
    Window* w = &wmWindows[i];
    // `below` is exclusive, so 0xFFFFFFFF admits every window.
    if (w->used && !w->parent && w->z < below && (w->style & need) == need && !(w->style & refuse) &&
        (!best || w->z > best->z))
      best = w;
  }
  return best ? HandleOf(best) : 0;
}

// The active window went away: the topmost visible, enabled top level takes over.
void WinAfterTopLevelGone() {
  HWND next = WinTopmost(0xFFFFFFFF, WS_VISIBLE, WS_DISABLED);
  if (next) WinActivate(next);
}

BOOL ShowWindow(HWND window, int command) {
  Window* w = WinPtr(window);
  if (!w) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  // Any command other than SW_HIDE shows. When nothing changes, the call only returns the previous
  // visibility.
  if (show == (bool)was) return was;
  wmActivity++;
  // WM_SHOWWINDOW goes out before the style changes, and its handler may destroy the window.
  SendMessage(window, WM_SHOWWINDOW, show, 0);
  if (!(w = WinPtr(window))) return was;
  if (show) {
    w->style |= WS_VISIBLE;
    w->ncDirty = 1;
    WinInvalidateAll(window, true);
    if (!w->parent) {
      RaiseTop(w);
      if (Display()->shown) Display()->shown(window, true);
      WinDrawFrame(window);
      // Showing an enabled top level also activates it.
      if (!(w->style & WS_DISABLED)) WinActivate(window);
    }
  } else {
    if (w->parent) {
      Window* p = WinPtr(w->parent);
      RECT r = w->rect;
      // A hidden child's old area in the parent is repainted with erase.
      if (p) InvalidateRect(w->parent, &r, TRUE);
    }
    w->style &= ~WS_VISIBLE;
    // Focus inside the window moves to the parent, or to 0 for a top level.
    if (WinIsDescendant(wmFocus, window)) SetFocus(w->parent);
    if (!w->parent) {
      if (Display()->shown) Display()->shown(window, false);
      if (wmActive == window) {
        wmActive = 0;
        WinAfterTopLevelGone();
      }
    }
  }
  return was;
}

BOOL IsWindowVisible(HWND window) { return WinReallyVisible(window); }

BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = WinPtr(window);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  // Returns the previous disabled state, and does nothing when that state already matches.
  if ((bool)enable == !wasDisabled) return wasDisabled;
  wmActivity++;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // Disabling a top level keeps the focus; disabling a child that holds it clears it.
    if (WinIsDescendant(wmFocus, window) && w->parent) SetFocus(0);
    if (WinIsDescendant(wmCapture, window)) wmCapture = 0;
  }
  SendMessage(window, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = WinPtr(window);
  return w && !(w->style & WS_DISABLED);
}

HWND SetFocus(HWND window) {
  HWND old = wmFocus;
  if (window && !WinPtr(window)) return 0;
  if (window == old) return old;
  if (window) {
    HWND top = WinTopLevel(window);
    // Focusing into an inactive visible top level activates it first, with lastFocus preset so
    // that WinActivate's restore lands on `window`.
    if (top != wmActive && (WinPtr(top)->style & WS_VISIBLE)) {
      WinPtr(top)->lastFocus = window;
      WinActivate(top);
      if (wmFocus == window) return old;
    }
  }
  wmFocus = window;
  if (WinPtr(old)) SendMessage(old, WM_KILLFOCUS, window, 0);
  // WM_SETFOCUS is skipped if the WM_KILLFOCUS handler moved focus elsewhere.
  if (window && wmFocus == window) SendMessage(window, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetFocus() { return wmFocus; }
HWND GetActiveWindow() { return wmActive; }

HWND SetCapture(HWND window) {
  HWND old = wmCapture;
  wmCapture = WinPtr(window) ? window : 0;
  return old;
}

void ReleaseCapture() { wmCapture = 0; }

HWND GetLastActivePopup(HWND window) {
  Window* best = 0;
  for (int i = 0; i < WM_MAX_WINDOWS; i++) {
    Window* w = &wmWindows[i];
    // Looks only at visible owned top levels, picks the one most recently activated, and recurses
    // down the chain. A `window` of 0 yields 0.
    if (w->used && !w->parent && w->owner == window && window && (w->style & WS_VISIBLE) &&
        (!best || w->activated > best->activated))
      best = w;
  }
  return best ? GetLastActivePopup(HandleOf(best)) : window;
}

HWND GetTopWindow(HWND parent) {
  if (parent) return WinNextChild(parent, 0);
  HWND top = WinTopmost(0xFFFFFFFF, WS_VISIBLE, 0);
  // Falls back to hidden top levels when none is visible.
  return top ? top : WinTopmost(0xFFFFFFFF, 0, 0);
}

// ---- Text ----

// LPARAM holds 32 bits, a host pointer does not fit: pointer arguments of messages travel as
// tokens naming a slot of this small ring.
static const void* wmPointerRing[16];
static WORD wmPointerNext;

LPARAM WinPointerParam(const void* p) {
  // Only the last 16 tokens resolve. Example: the 17th pointer gets n = 17, slot 1 and token
  // 0x7E000011; once wmPointerNext reaches 33, 33 - 17 = 16 is no longer below 16, and the token
  // gives 0.
  WORD n = ++wmPointerNext;
  wmPointerRing[n & 15] = p;
  return (LPARAM)(0x7E000000 | n);
}

void* WinParamPointer(LPARAM token) {
  if (((DWORD)token & 0xFFFF0000) != 0x7E000000) return 0;
  WORD n = (WORD)token;
  return (WORD)(wmPointerNext - n) < 16 ? (void*)wmPointerRing[n & 15] : 0;
}

void SetWindowText(HWND window, LPCSTR text) {
  // Goes through WM_SETTEXT so the window procedure sees the change; DefWindowProc keeps its own
  // copy.
  SendMessage(window, WM_SETTEXT, 0, WinPointerParam(text));
}

int GetWindowText(HWND window, LPSTR buffer, int max) {
  // The buffer is emptied even for a dead handle. Text is cut to max - 1 characters, and the count
  // copied is returned.
  if (max > 0) buffer[0] = 0;
  Window* w = WinPtr(window);
  if (!w || max <= 0) return 0;
  int n = (int)strlen(w->text);
  if (n > max - 1) n = max - 1;
  memcpy(buffer, w->text, n);
  buffer[n] = 0;
  return n;
}

// ---- Geometry ----

void GetWindowRect(HWND window, RECT* rect) {
  Window* w = WinPtr(window);
  if (!w) {
    memset(rect, 0, sizeof *rect);
    return;
  }
  *rect = w->rect;
  // A top level's rect is already on the screen; a child's is moved out of its parent's client
  // coordinates.
  if (w->parent) {
    int x, y;
    WinScreenClientOrigin(w->parent, &x, &y);
    rect->left += x;
    rect->right += x;
    rect->top += y;
    rect->bottom += y;
  }
}

void GetClientRect(HWND window, RECT* rect) {
  Window* w = WinPtr(window);
  memset(rect, 0, sizeof *rect);
  if (!w) return;
  RECT in;
  WinInsets(w, &in);
  // Left and top stay 0. Example: a 200x100 top level with 5/24 insets has a 190x71 client area,
  // and a negative result becomes 0.
  rect->right = w->rect.right - w->rect.left - in.left - in.right;
  rect->bottom = w->rect.bottom - w->rect.top - in.top - in.bottom;
  if (rect->right < 0) rect->right = 0;
  if (rect->bottom < 0) rect->bottom = 0;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Window* w = WinPtr(window);
  if (!w) return FALSE;
  RECT old = w->rect, r = old;
  // Moving keeps the size and resizing keeps the position; negative sizes become 0.
  if (!(flags & SWP_NOMOVE)) {
    r.right += x - r.left;
    r.bottom += y - r.top;
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + (cx < 0 ? 0 : cx);
    r.bottom = r.top + (cy < 0 ? 0 : cy);
  }
  bool sized = r.right - r.left != old.right - old.left || r.bottom - r.top != old.bottom - old.top;
  bool moved = r.left != old.left || r.top != old.top;
  w->rect = r;
  // Only top levels are raised, and only for insertAfter 0; any other insertAfter value is
  // ignored.
  if (!(flags & SWP_NOZORDER) && !w->parent && insertAfter == 0) RaiseTop(w);
  if (sized || moved) {
    if (!w->parent) {
      if (sized) {
        // The new surface starts cleared, so the whole window is invalidated with erase and its
        // frame is drawn again.
        NewSurface(w);
        w->ncDirty = 1;
        WinInvalidateAll(window, true);
        if (w->style & WS_VISIBLE) WinDrawFrame(window);
      }
      DisplayTell(&DisplayBackend::moved, window);
    } else if ((w->style & WS_VISIBLE) && !(flags & SWP_NOREDRAW)) {
      // For a child, only the old area in the parent and the window itself are invalidated.
      InvalidateRect(w->parent, &old, TRUE);
      w->ncDirty = 1;
      WinInvalidateAll(window, true);
    }
    if (sized) {
      RECT c;
      GetClientRect(window, &c);
      // The low word carries the client width and the high word the client height.
      SendMessage(window, WM_SIZE, 0, MAKELONG(c.right, c.bottom));
    }
  }
  if (flags & SWP_SHOWWINDOW) {
    // With SWP_NOACTIVATE, the window that was active before is activated again after the show.
    HWND keep = wmActive;
    ShowWindow(window, SW_SHOW);
    if ((flags & SWP_NOACTIVATE) && WinPtr(keep)) WinActivate(keep);
  }
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return TRUE;
}

int GetSystemMetrics(int index) {
  // From index 2 on: 4 caption height with its line, 5 and 6 border, 7 and 8 dialog frame,
  // 11 and 12 icon.
  static const BYTE kFixed[] = {0, 0, 20, 1, 1, 5, 5, 0, 0, 32, 32};
  if (index == SM_CXSCREEN) return Display()->screenWidth;
  if (index == SM_CYSCREEN) return Display()->screenHeight;
  // The table starts at index 2. Example: index 4 reads kFixed[2], which is 20; indices 9 and 10
  // read 0, as does any index outside 2..12 other than the screen sizes.
  return index >= 2 && index <= 12 ? kFixed[index - 2] : 0;
}

// x and y start in the client coordinates of `top`. At each level the first visible child in
// creation order that holds the point wins; enabled state is not checked. Example: (30,40) over a
// child at (10,20) with a border becomes (19,19).
HWND WinControlAt(HWND top, int* x, int* y) {
  HWND found = top;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (HWND c = WinNextChild(found, 0); c; c = WinNextChild(found, c)) {
      Window* w = WinPtr(c);
      if (!(w->style & WS_VISIBLE) || *x < w->rect.left || *x >= w->rect.right ||
          *y < w->rect.top || *y >= w->rect.bottom)
        continue;
      RECT in;
      WinInsets(w, &in);
      *x -= w->rect.left + in.left;
      *y -= w->rect.top + in.top;
      found = c;
      deeper = true;
      break;
    }
  }
  return found;
}

// ---- Default processing ----

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = WinPtr(window);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT: {
      // A stale token gives empty text. The copy is made before the old text is freed, so a failed
      // copy leaves the old text in place.
      const char* text = (const char*)WinParamPointer(lParam);
      char* copy = strdup(text ? text : "");
      if (!copy) return 0;
      free(w->text);
      w->text = copy;
      if (!w->parent) {
        w->ncDirty = 1;
        if (w->style & WS_VISIBLE) WinDrawFrame(window);
        DisplayTell(&DisplayBackend::titleChanged, window);
      }
      return 1;
    }
    case WM_GETTEXT: {
      LPSTR buffer = (LPSTR)WinParamPointer(lParam);
      // wParam is the buffer size, NUL included.
      return buffer ? GetWindowText(window, buffer, wParam) : 0;
    }
    case WM_GETTEXTLENGTH: return (LRESULT)strlen(w->text);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH b = wmClasses[w->cls].background;
      if (!b) return 0;
      RECT r;
      GetClientRect(window, &r);
      // Values 1 to 31 are a system colour index plus one; for example, COLOR_WINDOW + 1 fills
      // with GetSysColor(COLOR_WINDOW). Larger values are real brushes.
      if (b <= 31) GdiFillSolid((HDC)wParam, &r, GetSysColor(b - 1));
      else FillRect((HDC)wParam, &r, b);
      return 1;
    }
    case WM_SETFONT:
      w->font = wParam;
      if (LOWORD(lParam)) InvalidateRect(window, 0, TRUE);
      return 0;
    case WM_GETFONT: return w->font;
    case WM_SETCURSOR:
      // Returns 1 even when the class has no cursor.
      if (wmClasses[w->cls].cursor) SetCursor(wmClasses[w->cls].cursor);
      return 1;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: return 0;
  }
}

// ---- Cursors ----

// System cursors: 32512 arrow, 32513 I-beam, 32514 hourglass; their handles are 1, 2, 3.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = (uintptr_t)name;
  // A non-null instance never yields a system cursor. Example: 32513 gives handle 2.
  return (!instance && id >= 32512 && id <= 32514) ? (HCURSOR)(id - 32511) : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = wmCursor;
  wmCursor = cursor;
  // The display hears only real changes, as the system id; for example, handle 2 is sent as 32513.
  if (cursor != old && Display()->cursor) Display()->cursor(cursor ? cursor + 32511 : 0);
  return old;
}

int WinCurrentCursor() { return wmCursor ? wmCursor + 32511 : 0; }

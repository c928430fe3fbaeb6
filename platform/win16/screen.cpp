// The window manager's side of the display interface: window facts for a backend, and its
// input turned into queued messages.
#include "platform/win16/wm.h"
#include <string.h>

bool DisplayGetWindow(HWND top, DisplayWindowInfo* info) {
  Window* w = WinPtr(top);
  if (!w || w->parent) return false;
  RECT in;
  WinInsets(w, &in);
  info->surface = w->surface;
  info->screen = w->rect;
  info->client.left = in.left;
  info->client.top = in.top;
  info->client.right = w->surface.width - in.right;
  info->client.bottom = w->surface.height - in.bottom;
  info->title = w->text;
  info->owner = w->owner;
  info->visible = (w->style & WS_VISIBLE) != 0;
  info->enabled = !(w->style & WS_DISABLED);
  info->active = wmActive == top;
  return true;
}

HWND DisplayMouseTarget(HWND top, int x, int y, bool* doubleClicks) {
  HWND target = wmCapture ? wmCapture : WinControlAt(top, &x, &y);
  Window* w = WinPtr(target);
  *doubleClicks = w && (wmClasses[w->cls].style & CS_DBLCLKS);
  return target;
}

int DisplayTopWindows(HWND* windows, int max) {
  int n = 0;
  for (HWND h; n < max && (h = WinTopmost(n ? WinPtr(windows[n - 1])->z : 0xFFFFFFFF, 0, 0)) != 0;)
    windows[n++] = h;
  return n;
}

void DisplayInputMouse(HWND top, UINT message, int x, int y, WPARAM keys) {
  Window* w = WinPtr(top);
  if (!w || w->parent || (w->style & WS_DISABLED)) return;
  HWND target = wmCapture;
  if (target) {
    int ox, oy;
    WinClientOrigin(target, &ox, &oy);
    int tx, ty;
    WinClientOrigin(top, &tx, &ty);
    x += tx - ox;
    y += ty - oy;
  } else {
    target = WinControlAt(top, &x, &y);
    if (!IsWindowEnabled(target)) return;
  }
  WinQueueInput(target, message, keys, MAKELONG(x, y));
}

// Keys go to the focus as it is when they are taken from the queue: a key typed after Tab goes
// to the control Tab moved the focus to. A top level without a focus inside (its focused button
// was disabled meanwhile) first gives it to its default button, where a person would click.
void DisplayInputKey(HWND top, UINT message, WORD virtualKey, BYTE character) {
  if (!IsWindowEnabled(top)) return;
  if (!WinIsDescendant(wmFocus, top) || wmFocus == top)
    for (HWND b = WinNextChild(top, 0); b; b = WinNextChild(top, b)) {
      Window* w = WinPtr(b);
      if (!strcmp(wmClasses[w->cls].name, "BUTTON") && (w->style & 0x0F) == BS_DEFPUSHBUTTON &&
          IsWindowEnabled(b) && IsWindowVisible(b))
        SetFocus(b);
    }
  DWORD up = message == WM_KEYUP || message == WM_SYSKEYUP ? 0xC0000000u : 0;
  WinQueueInput(top, message, virtualKey, (LPARAM)(up | 1 | ((DWORD)character << 16)), true);
}

void DisplayInputClose(HWND top) {
  if (IsWindowEnabled(top)) WinQueueInput(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DisplayInputActivate(HWND top) {
  if (IsWindowEnabled(top) && IsWindowVisible(top)) WinActivate(top);
}

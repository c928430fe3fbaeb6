// The BUTTON control: push and default push buttons in the old look, pressed and disabled
// looks, mouse capture while pressed, the space bar, and WM_COMMAND to the parent on a click.
#include "platform/win16/wm.h"
#include <string.h>

enum { PRESSED = 0, TRACKING = 1, BST_PUSHED = 0x0004, BST_FOCUS = 0x0008, BN_CLICKED = 0 };

static void Paint(HWND window, Window* w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT r;
    GetClientRect(window, &r);
    int cx = r.right, cy = r.bottom;
    bool def = (w->style & 0x0F) == BS_DEFPUSHBUTTON, down = w->ctl[PRESSED] != 0;
    COLORREF black = GetSysColor(COLOR_WINDOWFRAME), face = GetSysColor(COLOR_BTNFACE);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    WinFill(dc, 0, 0, cx, cy, WinBackColor(window));
    // Black outline with its corners left out; the default button's is two pixels wide.
    int o = def ? 2 : 1;
    WinFill(dc, 1, 0, cx - 1, o, black);
    WinFill(dc, 1, cy - o, cx - 1, cy, black);
    WinFill(dc, 0, 1, o, cy - 1, black);
    WinFill(dc, cx - o, 1, cx, cy - 1, black);
    WinFill(dc, o, o, cx - o, cy - o, face);
    if (down) {
      WinFill(dc, o, o, cx - o, o + 1, shadow);
      WinFill(dc, o, o, o + 1, cy - o, shadow);
    } else {
      WinFill(dc, o, o, cx - o - 1, o + 2, light);
      WinFill(dc, o, o, o + 2, cy - o - 1, light);
      WinFill(dc, o + 1, cy - o - 2, cx - o, cy - o, shadow);
      WinFill(dc, cx - o - 2, o + 1, cx - o, cy - o, shadow);
    }
    HFONT old = WinSelectWindowFont(dc, window);
    TEXTMETRIC tm;
    memset(&tm, 0, sizeof tm);
    GetTextMetrics(dc, &tm);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, GetSysColor(w->style & WS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    int shift = down ? 1 : 0, ty = (cy - tm.tmHeight) / 2 + shift, tw = 0;
    WinLayoutText(dc, w->text, 0, 0, 0x7FFF, SS_LEFT, false, true, &tw);
    int tx = (cx - tw) / 2 + shift;
    WinLayoutText(dc, w->text, tx, ty, tw + 1, SS_LEFT, true, true, 0);
    if (wmFocus == window) {
      // Dotted focus rectangle around the text.
      COLORREF c = GetSysColor(COLOR_BTNTEXT);
      int l = tx - 2, t = ty - 1, rr = tx + tw + 2, b = ty + tm.tmHeight + 1;
      for (int x = l; x < rr; x += 2) {
        WinFill(dc, x, t, x + 1, t + 1, c);
        WinFill(dc, x, b - 1, x + 1, b, c);
      }
      for (int y = t; y < b; y += 2) {
        WinFill(dc, l, y, l + 1, y + 1, c);
        WinFill(dc, rr - 1, y, rr, y + 1, c);
      }
    }
    if (old) SelectObject(dc, old);
  }
  EndPaint(window, &ps);
}

static void SetPressed(HWND window, Window* w, bool down) {
  if ((w->ctl[PRESSED] != 0) == down) return;
  w->ctl[PRESSED] = down;
  InvalidateRect(window, 0, FALSE);
  UpdateWindow(window);
}

static void Clicked(HWND window, Window* w) {
  SendMessage(w->parent, WM_COMMAND, w->id, MAKELONG(window, BN_CLICKED));
}

LRESULT ButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = WinPtr(window);
  switch (message) {
    case WM_PAINT: Paint(window, w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(window);
      if (!(w = WinPtr(window))) return 0;
      SetCapture(window);
      w->ctl[TRACKING] = 1;
      SetPressed(window, w, true);
      return 0;
    case WM_MOUSEMOVE:
      if (w->ctl[TRACKING]) {
        RECT r;
        GetClientRect(window, &r);
        int x = (int16_t)LOWORD(lParam), y = (int16_t)HIWORD(lParam);
        SetPressed(window, w, x >= 0 && y >= 0 && x < r.right && y < r.bottom);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!w->ctl[TRACKING]) return 0;
      bool was = w->ctl[PRESSED] != 0;
      w->ctl[TRACKING] = 0;
      if (wmCapture == window) ReleaseCapture();
      SetPressed(window, w, false);
      if (was) Clicked(window, w);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) SetPressed(window, w, true);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && w->ctl[PRESSED]) {
        SetPressed(window, w, false);
        Clicked(window, w);
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_BUTTON | ((w->style & 0x0F) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case BM_SETSTYLE:
      w->style = (w->style & ~0x0Fu) | (wParam & 0x0F);
      if (LOWORD(lParam)) InvalidateRect(window, 0, FALSE);
      return 0;
    case BM_SETSTATE: SetPressed(window, w, wParam != 0); return 0;
    case BM_GETSTATE: return (w->ctl[PRESSED] ? BST_PUSHED : 0) | (wmFocus == window ? BST_FOCUS : 0);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (message == WM_KILLFOCUS) w->ctl[PRESSED] = 0;
      InvalidateRect(window, 0, FALSE);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
      LRESULT r = DefWindowProc(window, message, wParam, lParam);
      if ((w = WinPtr(window)) != 0) {
        if (message == WM_ENABLE && !wParam) w->ctl[PRESSED] = w->ctl[TRACKING] = 0;
        InvalidateRect(window, 0, FALSE);
      }
      return r;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

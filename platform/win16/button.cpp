// The BUTTON control: push and default push buttons in the old look, pressed and disabled
// looks, mouse capture while pressed, the space bar, and WM_COMMAND to the parent on a click.
#include "platform/win16/wm.h"
#include <string.h>

enum { PRESSED = 0, TRACKING = 1, BST_PUSHED = 0x0004, BST_FOCUS = 0x0008 };

// The button's look as filled rectangles. Each edge is counted from the near side (0) or the
// far side (width or height), plus a number of outline widths (1, or 2 for the default button)
// and of pixels: EDGE(far, outlines, pixels).
#define EDGE(far, outlines, pixels) (BYTE)((far) << 6 | ((outlines) + 1) << 4 | ((pixels) + 4))
enum { BACK = 0 };   // colour 0: what the dialog sits on; else a COLOR_ index

struct Stroke {
  BYTE color, left, top, right, bottom;
};

static const Stroke kBody[] = {
    {BACK, EDGE(0, 0, 0), EDGE(0, 0, 0), EDGE(1, 0, 0), EDGE(1, 0, 0)},
    // Black outline with its corners left out.
    {COLOR_WINDOWFRAME, EDGE(0, 0, 1), EDGE(0, 0, 0), EDGE(1, 0, -1), EDGE(0, 1, 0)},
    {COLOR_WINDOWFRAME, EDGE(0, 0, 1), EDGE(1, -1, 0), EDGE(1, 0, -1), EDGE(1, 0, 0)},
    {COLOR_WINDOWFRAME, EDGE(0, 0, 0), EDGE(0, 0, 1), EDGE(0, 1, 0), EDGE(1, 0, -1)},
    {COLOR_WINDOWFRAME, EDGE(1, -1, 0), EDGE(0, 0, 1), EDGE(1, 0, 0), EDGE(1, 0, -1)},
    {COLOR_BTNFACE, EDGE(0, 1, 0), EDGE(0, 1, 0), EDGE(1, -1, 0), EDGE(1, -1, 0)},
    // Pressed: a one-pixel shadow at the top and left.
    {COLOR_BTNSHADOW, EDGE(0, 1, 0), EDGE(0, 1, 0), EDGE(1, -1, 0), EDGE(0, 1, 1)},
    {COLOR_BTNSHADOW, EDGE(0, 1, 0), EDGE(0, 1, 0), EDGE(0, 1, 1), EDGE(1, -1, 0)},
    // Up: two-pixel light at the top and left, two-pixel shadow at the bottom and right.
    {COLOR_BTNHIGHLIGHT, EDGE(0, 1, 0), EDGE(0, 1, 0), EDGE(1, -1, -1), EDGE(0, 1, 2)},
    {COLOR_BTNHIGHLIGHT, EDGE(0, 1, 0), EDGE(0, 1, 0), EDGE(0, 1, 2), EDGE(1, -1, -1)},
    {COLOR_BTNSHADOW, EDGE(0, 1, 1), EDGE(1, -1, -2), EDGE(1, -1, 0), EDGE(1, -1, 0)},
    {COLOR_BTNSHADOW, EDGE(1, -1, -2), EDGE(0, 1, 1), EDGE(1, -1, 0), EDGE(1, -1, 0)},
};
enum { BODY_COMMON = 6, BODY_DOWN = 6, BODY_UP = 8, BODY_END = 12 };

static int Edge(BYTE code, int size, int outline) {
  return (code >> 6 ? size : 0) + ((code >> 4 & 3) - 1) * outline + (code & 15) - 4;
}

static void PaintStrokes(HDC dc, HWND window, int from, int to, int cx, int cy, int o) {
  for (const Stroke* s = kBody + from; s < kBody + to; s++)
    WinFill(dc, Edge(s->left, cx, o), Edge(s->top, cy, o), Edge(s->right, cx, o),
            Edge(s->bottom, cy, o), s->color == BACK ? WinBackColor(window) : GetSysColor(s->color));
}

static void Paint(HWND window, Window* w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT r;
    GetClientRect(window, &r);
    int cx = r.right, cy = r.bottom;
    bool down = w->ctl[PRESSED] != 0;
    int o = (w->style & 0x0F) == BS_DEFPUSHBUTTON ? 2 : 1;   // the default button's outline is wider
    PaintStrokes(dc, window, 0, BODY_COMMON, cx, cy, o);
    if (down) PaintStrokes(dc, window, BODY_DOWN, BODY_UP, cx, cy, o);
    else PaintStrokes(dc, window, BODY_UP, BODY_END, cx, cy, o);
    HFONT old = WinSelectWindowFont(dc, window);
    TEXTMETRIC tm;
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

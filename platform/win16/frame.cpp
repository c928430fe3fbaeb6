// The window manager's own frames in the old look: black outline, a thick band in the caption
// colour, the caption bar with its centred title and the system menu box.
#include "platform/win16/wm.h"
#include <string.h>

void WinFill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  RECT r = {left, top, right, bottom};
  GdiFillSolid(dc, &r, color);
}

void WinOutline(HDC dc, int l, int t, int r, int b, COLORREF c) {
  WinFill(dc, l, t, r, t + 1, c);
  WinFill(dc, l, b - 1, r, b, c);
  WinFill(dc, l, t, l + 1, b, c);
  WinFill(dc, r - 1, t, r, b, c);
}

void WinDrawFrame(HWND top) {
  Window* w = WinPtr(top);
  if (!w || w->parent || !(w->style & WS_VISIBLE)) return;
  w->ncDirty = 0;
#ifndef TVSE_STUB_IMAGE   // no display of the shipped program shows frames: X11 and the
                          // terminal show client areas, the headless screen is seen by tests only
  RECT in;
  WinInsets(w, &in);
  if (!in.left && !in.top) return;
  HDC dc = GdiOpenWindowDC(top, false, 0);
  if (!dc) return;
  int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
  bool active = wmActive == top;
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  COLORREF band = GetSysColor(active ? COLOR_ACTIVECAPTION : 3);
  // Rings from the outside in: black, the band, black again on the innermost (b >= 1 here).
  int b = in.left;
  for (int i = 0; i < b; i++) WinOutline(dc, i, i, cx - i, cy - i, i == 0 || i == b - 1 ? black : band);
  if (in.top > b) {
    int bar = in.top - b - 1;   // caption bar height, a black line below it
    WinFill(dc, b, b, cx - b, b + bar, band);
    WinFill(dc, b, b + bar, cx - b, b + bar + 1, black);
    if (w->style & WS_SYSMENU) {
      // The system menu box: grey square, a bar with its shadow, a black line to its right.
      WinFill(dc, b, b, b + bar, b + bar, GetSysColor(COLOR_BTNFACE));
      WinFill(dc, b + bar, b, b + bar + 1, b + bar, black);
      int y = b + bar / 2 - 1;
      WinFill(dc, b + 3, y, b + bar - 3, y + 3, GetSysColor(COLOR_BTNSHADOW));
      WinFill(dc, b + 3, y, b + bar - 4, y + 2, GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    RECT clip = {b + bar + 2, b, cx - b - 1, b + bar};
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    ExtTextOut(dc, cx / 2, b + (bar - tm.tmHeight) / 2, ETO_CLIPPED, &clip, w->text,
               (UINT)strlen(w->text), 0);
  }
  GdiCloseDC(dc);
  WinSurfaceChanged(top);
#endif
}

// The STATIC control (left, centred and right text with word wrap, icons) and the text layout
// with '&' mnemonics that the controls and message boxes share.
#include "platform/win16/wm.h"
#include <stdlib.h>
#include <string.h>

// Width of the first n characters, taken from the low word of GetTextExtent. Gives 0 for n of 0 or
// less.
static int Extent(HDC dc, const char* s, int n) { return n > 0 ? (int)LOWORD(GetTextExtent(dc, s, n)) : 0; }

// Lays out one line at a time, lineH apart, drawing only when draw is set, and returns the total
// height. widest receives the width of the widest line. With draw false it only measures.
int WinLayoutText(HDC dc, const char* text, int x, int y, int width, int align, bool draw,
                  bool prefix, int* widest) {
  int len = (int)strlen(text), ul = -1, n = 0;
  char* disp = (char*)malloc(len + 1);
  if (widest) *widest = 0;
  if (!disp) return 0;
  for (int i = 0; i < len; i++) {
    if (text[i] == '\r') continue;
    // With prefix, a single '&' is dropped and marks the next character for underlining; only the
    // first mark counts. "&&" shows one '&', and a trailing '&' vanishes.
    if (prefix && text[i] == '&') {
      if (text[i + 1] != '&') {
        if (ul < 0 && text[i + 1]) ul = n;
        continue;
      }
      i++;
    }
    disp[n++] = text[i];
  }
  disp[n] = 0;
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int lineH = tm.tmHeight + tm.tmExternalLeading, top = y;
  // Reads the current text colour by setting and restoring it. The underline is drawn in that
  // colour.
  COLORREF ink = SetTextColor(dc, 0);
  SetTextColor(dc, ink);
  for (int s = 0; s < n;) {
    int lineEnd = s;
    while (lineEnd < n && disp[lineEnd] != '\n') lineEnd++;
    int end = lineEnd, next = lineEnd + 1;
    // Example: if "one two three" overflows after "two", the line shows "one two" and the next
    // starts at "three", with the spaces between skipped.
    if (Extent(dc, disp + s, lineEnd - s) > width) {
      // Break after the last word that fits; a word longer than the line breaks anywhere.
      int fit = -1;
      for (int j = s + 1; j <= lineEnd; j++)
        if ((j == lineEnd || disp[j] == ' ') && disp[j - 1] != ' ') {
          if (Extent(dc, disp + s, j - s) > width) break;
          fit = j;
        }
      if (fit > s) {
        end = fit;
        next = fit;
        while (next < n && disp[next] == ' ') next++;
      } else {
        // Each line takes at least one character, so the loop always advances.
        end = s + 1;
        while (end < lineEnd && Extent(dc, disp + s, end + 1 - s) <= width) end++;
        next = end;
      }
    }
    int w = Extent(dc, disp + s, end - s);
    if (widest && w > *widest) *widest = w;
    if (draw) {
      int lx = align == SS_CENTER ? x + (width - w) / 2 : align == SS_RIGHT ? x + width - w : x;
      TextOut(dc, lx, y, disp + s, end - s);
      if (ul >= s && ul < end) {
        int ux = lx + Extent(dc, disp + s, ul - s);
        // The underline is one pixel tall, one pixel below the ascent, under the marked character
        // only.
        WinFill(dc, ux, y + tm.tmAscent + 1, ux + Extent(dc, disp + ul, 1), y + tm.tmAscent + 2, ink);
      }
    }
    y += lineH;
    s = next;
  }
  free(disp);
  return y - top;
}

LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = WinPtr(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc) {
        RECT r;
        GetClientRect(window, &r);
        GdiFillSolid(dc, &r, WinBackColor(window));
        int kind = w->style & 0x0F;
        if (kind == SS_ICON) {
          if (w->icon) DrawIcon(dc, 0, 0, w->icon);
        } else {
          HFONT old = WinSelectWindowFont(dc, window);
          SetBkMode(dc, TRANSPARENT);
          SetTextColor(dc, GetSysColor(w->style & WS_DISABLED ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
          SetTextAlign(dc, TA_LEFT | TA_TOP);
          // Kinds above SS_RIGHT, other than the icon, align left. Style bit 0x80 turns off '&'
          // processing.
          WinLayoutText(dc, w->text, 0, 0, r.right, kind <= (int)SS_RIGHT ? kind : (int)SS_LEFT, true,
                        !(w->style & 0x80), 0);
          if (old) SelectObject(dc, old);
        }
      }
      EndPaint(window, &ps);
      return 0;
    }
    // Returns 1 because WM_PAINT fills the background itself.
    case WM_ERASEBKGND: return 1;
    case STM_SETICON: {
      HICON old = w->icon;
      // Returns the previous icon and repaints with the new one.
      w->icon = wParam;
      InvalidateRect(window, 0, TRUE);
      return old;
    }
    case STM_GETICON: return w->icon;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT:
    case WM_ENABLE: {
      LRESULT r = DefWindowProc(window, message, wParam, lParam);
      InvalidateRect(window, 0, TRUE);
      return r;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

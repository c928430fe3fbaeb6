// The EDIT control, one line: typing, backspace, delete, arrows, a text limit, the password
// mask '*', horizontal scrolling with ES_AUTOHSCROLL, and a caret while it has the focus.
#include "platform/win16/wm.h"
#include <stdlib.h>
#include <string.h>

// CARET, SCROLL and LIMIT index w->ctl: the caret as a character position, the first character
// shown, and the text limit, where 0 stands for DEFAULT_LIMIT. MASK_MAX sizes every mask buffer,
// and PAD is the inner margin in pixels on the left and right.
enum { CARET = 0, SCROLL = 1, LIMIT = 2, DEFAULT_LIMIT = 30000, MASK_MAX = 256, PAD = 2 };

// The characters as shown, from `from` on: the text itself or its mask.
static const char* Shown(Window* w, int from, char* mask) {
  // With ES_PASSWORD the caller's buffer gets one '*' per character from `from` on, at most 255 of
  // them, so it must hold MASK_MAX bytes.
  if (!(w->style & ES_PASSWORD)) return w->text + from;
  int n = (int)strlen(w->text + from);
  if (n > MASK_MAX - 1) n = MASK_MAX - 1;
  memset(mask, '*', n);
  mask[n] = 0;
  return mask;
}

// Pixel width of characters [from, to) as shown, in the window's font; 0 for an empty range or
// when no DC is had.
static int Width(HWND window, Window* w, int from, int to) {
  if (to <= from) return 0;
  HDC dc = GetDC(window);
  if (!dc) return 0;
  HFONT old = WinSelectWindowFont(dc, window);
  char mask[MASK_MAX];
  const char* s = Shown(w, from, mask);
  int n = to - from;
  // The mask holds at most 255 stars, so the count is cut to match and measuring never reads past
  // it.
  if ((w->style & ES_PASSWORD) && n > MASK_MAX - 1) n = MASK_MAX - 1;
  int cx = (int)LOWORD(GetTextExtent(dc, s, n));
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return cx;
}

// Usable width for text, e.g. a 100-pixel client leaves 96.
static int Room(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return r.right - 2 * PAD;
}

// Keep the caret inside the visible part.
static void Scroll(HWND window, Window* w) {
  // Two steps: a caret left of the first shown character pulls the view back to it; then the view
  // moves right one character at a time until the text from SCROLL to the caret fits Room. It
  // always repaints.
  if (w->ctl[SCROLL] > w->ctl[CARET]) w->ctl[SCROLL] = w->ctl[CARET];
  while (w->ctl[SCROLL] < w->ctl[CARET] && Width(window, w, w->ctl[SCROLL], w->ctl[CARET]) > Room(window))
    w->ctl[SCROLL]++;
  InvalidateRect(window, 0, TRUE);
}

// Builds a new heap string: the first `at` characters, then `n` from `insert`, then what follows
// the `remove` removed ones; needs at + remove <= length. On allocation failure the old text stays
// and false is returned.
static bool Replace(Window* w, int at, int remove, const char* insert, int n) {
  int len = (int)strlen(w->text);
  char* t = (char*)malloc(len - remove + n + 1);
  if (!t) return false;
  memcpy(t, w->text, at);
  memcpy(t + at, insert, n);
  strcpy(t + at + n, w->text + at + remove);
  free(w->text);
  w->text = t;
  return true;
}

static void Type(HWND window, Window* w, char c) {
  // At the limit the character is dropped: with a limit of 5 and 5 characters, nothing is typed.
  int len = (int)strlen(w->text), limit = w->ctl[LIMIT] ? w->ctl[LIMIT] : DEFAULT_LIMIT;
  if (len >= limit || !Replace(w, w->ctl[CARET], 0, &c, 1)) return;
  // Without horizontal scrolling the text must fit the box.
  if (!(w->style & ES_AUTOHSCROLL) && Width(window, w, 0, len + 1) > Room(window)) {
    // The caret has not moved yet, so the character just inserted is still at it and is taken back
    // out.
    Replace(w, w->ctl[CARET], 1, "", 0);
    return;
  }
  // Caret goes past the new character, then the view follows it.
  w->ctl[CARET]++;
  Scroll(window, w);
}

// Fills the client with the window colour, centres one line vertically, draws from SCROLL clipped
// inside the padding, in grey while WS_DISABLED.
static void Paint(HWND window, Window* w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT r;
    GetClientRect(window, &r);
    GdiFillSolid(dc, &r, GetSysColor(COLOR_WINDOW));
    HFONT old = WinSelectWindowFont(dc, window);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int y = (r.bottom - tm.tmHeight) / 2;
    char mask[MASK_MAX];
    const char* s = Shown(w, w->ctl[SCROLL], mask);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, GetSysColor(w->style & WS_DISABLED ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    RECT clip = {PAD, 0, r.right - PAD, r.bottom};
    ExtTextOut(dc, PAD, y, ETO_CLIPPED, &clip, s, (UINT)strlen(s), 0);
    if (wmFocus == window) {
      // No characters before the caret (or a negative count) measure 0.
      int x = PAD + (int)LOWORD(GetTextExtent(dc, s, w->ctl[CARET] - w->ctl[SCROLL]));
      WinFill(dc, x, y, x + 1, y + tm.tmHeight, GetSysColor(COLOR_WINDOWTEXT));
    }
    if (old) SelectObject(dc, old);
  }
  EndPaint(window, &ps);
}

LRESULT EditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = WinPtr(window);
  // Length taken once on entry; the cases below that change the text use it only before changing
  // it.
  int len = (int)strlen(w->text);
  switch (message) {
    case WM_PAINT: Paint(window, w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CHAR:
      // Backspace comes as WM_CHAR 8 and removes the character before the caret.
      if (wParam == VK_BACK) {
        if (w->ctl[CARET] > 0 && Replace(w, w->ctl[CARET] - 1, 1, "", 0)) {
          w->ctl[CARET]--;
          Scroll(window, w);
        }
      } else if (wParam >= 0x20 && wParam != 0x7F) {
        Type(window, w, (char)wParam);
      }
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_DELETE:
          // Delete removes the character at the caret; the caret stays.
          if (w->ctl[CARET] < len) Replace(w, w->ctl[CARET], 1, "", 0);
          break;
        case VK_LEFT: if (w->ctl[CARET] > 0) w->ctl[CARET]--; break;
        case VK_RIGHT: if (w->ctl[CARET] < len) w->ctl[CARET]++; break;
        case VK_HOME: w->ctl[CARET] = 0; break;
        case VK_END: w->ctl[CARET] = len; break;
        // Any other key is left alone, without a repaint.
        default: return 0;
      }
      Scroll(window, w);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(window);
      // The window is looked up again after SetFocus, and the click is dropped if it is gone.
      if (!(w = WinPtr(window))) return 0;
      // x is measured from the text's left edge. The caret goes past each character whose right
      // edge lies at or left of x: with 7-pixel characters and x = 10, the first fits (7), the
      // second does not (14), so the caret lands one past SCROLL.
      int x = (int16_t)LOWORD(lParam) - PAD, c = w->ctl[SCROLL];
      while (c < len && Width(window, w, w->ctl[SCROLL], c + 1) <= x) c++;
      w->ctl[CARET] = c;
      Scroll(window, w);
      return 0;
    }
    // A limit of 0 means the default limit.
    case EM_LIMITTEXT: w->ctl[LIMIT] = wParam ? (int)wParam : (int)DEFAULT_LIMIT; return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(window, message, wParam, lParam);
      // New text puts the caret and view back at the start.
      w->ctl[CARET] = w->ctl[SCROLL] = 0;
      InvalidateRect(window, 0, TRUE);
      return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(window, 0, TRUE); return 0;
    case WM_SETCURSOR: SetCursor(LoadCursor(0, IDC_IBEAM)); return 1;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

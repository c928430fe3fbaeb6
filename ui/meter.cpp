// The Meter control: a progress bar that carries the current entry's name in reversed colours.
#include <string.h>
#include "ui/ui.h"
#include "extract/extract.h"

// These are byte offsets into the window's extra bytes: the range word at 0 and the position word
// at 2, which fill cbWndExtra's 4 bytes.
enum { METER_RANGE_WORD = 0, METER_POS_WORD = 2, METER_TEXT_SIZE = 100 };

BOOL RegisterMeterClass(HINSTANCE instance) {
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MeterWndProc;
  wc.cbWndExtra = 4;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "Meter";
  return RegisterClass(&wc);
}

// Stores one of the two words and repaints at once.
static void StoreAndRepaint(HWND window, int offset, WPARAM value) {
  SetWindowWord(window, offset, value);
  InvalidateRect(window, 0, FALSE);
  // UpdateWindow repaints at once, so the new value is drawn before SendMessage returns.
  UpdateWindow(window);
}

// The entry name text, cut to the meter's 100-byte buffer when the name is long.
static void FormatMeterText(char* text) {
  char full[290];
  FormatUnzippingText(full);
  // FormatUnzippingText may fill the larger buffer, so the text is cut to 99 characters plus the
  // terminator.
  full[METER_TEXT_SIZE - 1] = 0;
  strcpy(text, full);
}

static void PaintMeter(HWND window) {
  WORD range = (WORD)SendMessage(window, METER_GETRANGE, 0, 0);
  WORD position = (WORD)SendMessage(window, METER_GETPOS, 0, 0);
  // A zero range would divide by zero, so it is drawn as an empty bar.
  if (range == 0) {
    range = 1;
    position = 0;
  }
  char text[METER_TEXT_SIZE];
  FormatMeterText(text);
  int length = (int)strlen(text);

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HFONT previous = SelectSmallFont(dc, 0, TRUE);
  COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
  COLORREF barText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  SetTextAlign(dc, TA_CENTER | TA_TOP);

  RECT client;
  GetClientRect(window, &client);
  // With position 50, width 200 and range 100, filled is 100. With position 100 and width 700, the
  // product wraps to 4464, so filled is 44.
  WORD width = (WORD)client.right;
  int height = client.bottom;
  // 16-bit arithmetic: the product is reduced modulo 65536 before the division.
  int filled = (WORD)((WORD)(position * width) / range);

  int x = (int16_t)width / 2;
  WORD letterHeight = HIWORD(GetTextExtent(dc, "X", 1));
  // y is a quarter of the spare height. A height of 20 and a letter height of 12 give y = 2.
  int y = (WORD)((WORD)(height - letterHeight) >> 2);

  RECT part = {0, 0, filled, height};
  SetBkColor(dc, bar);
  SetTextColor(dc, barText);
  // The same centred text is drawn twice, clipped first to the filled part in highlight colours
  // and then to the rest in reversed colours. The text therefore changes colour where the bar
  // ends.
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, text, length, 0);

  part.left = filled;
  part.right = width;
  SetBkColor(dc, barText);
  SetTextColor(dc, bar);
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, text, length, 0);

  SelectSmallFont(dc, previous, FALSE);
  EndPaint(window, &paint);
}

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case METER_SETRANGE:
      StoreAndRepaint(window, METER_RANGE_WORD, wParam);
      return 0;
    case METER_GETRANGE:
      return GetWindowWord(window, METER_RANGE_WORD);
    case METER_SETPOS:
      StoreAndRepaint(window, METER_POS_WORD, wParam);
      return 0;
    case METER_GETPOS:
      return GetWindowWord(window, METER_POS_WORD);
    case WM_CREATE:
      SendMessage(window, METER_SETRANGE, 100, 0);
      // A new meter starts half full until its owner sets a position.
      SendMessage(window, METER_SETPOS, 50, 0);
      return 0;
    case WM_GETDLGCODE:
      // DLGC_STATIC makes dialog keyboard navigation treat the meter as static text.
      return DLGC_STATIC;
    case WM_PAINT:
      PaintMeter(window);
      return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The credit banner at the bottom of the main dialog, and the small font it shares with the meter.
#include <string.h>
#include "ui/ui.h"
#include "startup/startup.h"

HFONT SelectSmallFont(HDC dc, HFONT previous, BOOL create) {
  if (!create) {
    // Nothing was selected when the font could not be created.
    if (previous) DeleteObject(SelectObject(dc, previous));
    return 0;
  }
  HDC display = CreateDC("DISPLAY", 0, 0, 0);
  int16_t pixelsPerInch = (int16_t)GetDeviceCaps(display, LOGPIXELSY);
  LOGFONT font;
  memset(&font, 0, sizeof font);
  strcpy(font.lfFaceName, "Helv");
  font.lfHeight = (int16_t)((int16_t)(pixelsPerInch * 6) / -72);   // 6 points
  HFONT small = CreateFontIndirect(&font);
  DeleteDC(display);
  if (!small) return 0;
  return (HFONT)SelectObject(dc, small);
}

void PaintBanner(HWND dialog) {
  if (HeaderFlags() & FLAG_NO_BANNER) return;
  HDC dc = GetDC(dialog);
  RECT client;
  GetClientRect(dialog, &client);
  HFONT previous = SelectSmallFont(dc, 0, TRUE);
  TEXTMETRIC metrics;
  GetTextMetrics(dc, &metrics);

  // The registered and copyright signs are kept as '*' and '$' in the table; replace them in
  // place, once for the life of the program.
  char* text = GetMessageText(MSG_BANNER);
  for (char* p = text; *p; p++) {
    if (*p == '*') *p = (char)0xAE;
    else if (*p == '$') *p = (char)0xA9;
  }

  int x = client.right / 2;
  int y = client.bottom - metrics.tmExternalLeading - metrics.tmHeight - 2;
  if (y < 0) y = 0;

  UINT align = SetTextAlign(dc, TA_CENTER | TA_TOP);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  int mode = SetBkMode(dc, TRANSPARENT);
  TextOut(dc, x, y, text, (int)strlen(text));
  SetTextAlign(dc, align);
  SetBkMode(dc, mode);
  SelectSmallFont(dc, previous, FALSE);
  ReleaseDC(dialog, dc);
}

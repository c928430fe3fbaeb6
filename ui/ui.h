// User interface: the main dialog, the Meter control and the credit banner.
#pragma once
#include "startup/sfx_state.h"

enum {
  DLG_PAINTBANNER = WM_USER + 2,
  METER_TIMER = 69,
  METER_SETRANGE = WM_USER + 0,
  METER_GETRANGE = WM_USER + 1,
  METER_SETPOS = WM_USER + 2,
  METER_GETPOS = WM_USER + 3,
  ID_SETUP = 1,
  ID_CANCEL = 2,
  ID_ABOUT = 112,
  ID_MESSAGE = 101,
  ID_STATUS = 109,
  ID_ICON = 120,
  ID_METER = 201,
};

BOOL CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintBanner(HWND dialog);
HFONT SelectSmallFont(HDC dc, HFONT previous, BOOL create);

// Moves a dialog to the centre of the screen without resizing or activating it.
void CentreDialog(HWND dialog);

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

// Entries of the message table that the dialog, the temporary folder, the launch and the
// cleanup show (indexes into GetMessageText).
enum {
  TEXT_SETUP_CAPTION = 3,
  TEXT_DONE_LABEL = 5,
  TEXT_ASK_DONE = 6,
  TEXT_ASK_CANCEL_DONE = 7,
  TEXT_NO_TEMP_FOLDER = 10,
  TEXT_COULD_NOT_RUN = 11,
  TEXT_ASK_CANCEL_RUNNING = 12,
  TEXT_NO_COMMAND = 13,
  TEXT_DELETING = 14,
  TEXT_UNZIP_ABORTED = 17,
  TEXT_FOLDER_NOT_ENTERED = 19,
  TEXT_TEMP_SUFFIX = 22,
  TEXT_ABOUT_FORMAT = 44,
  TEXT_BANNER = 47,
};

BOOL CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintBanner(HWND dialog);
HFONT SelectSmallFont(HDC dc, HFONT previous, BOOL create);

// Moves a dialog to the centre of the screen without resizing or activating it.
void CentreDialog(HWND dialog);

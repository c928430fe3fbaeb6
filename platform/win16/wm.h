// The window manager's own records and helpers, shared by its files (windows, queue, dialogs,
// controls, message boxes) and by the display side.
#pragma once
#include "platform/display/display.h"
#include "platform/win16/driver.h"
#include "platform/win16/internal.h"

enum { WM_MAX_EXTRA = 16, WM_MAX_CLASSES = 12, WM_CLASS_NAME = 24 };

struct WinClass {
  char name[WM_CLASS_NAME];   // empty: free slot
  WNDPROC proc;
  UINT style;
  int extraBytes;
  HCURSOR cursor;
  HBRUSH background;
};

struct Window {
  BYTE used;
  BYTE cls;              // index into wmClasses
  BYTE ncDirty;          // frame or border must be drawn again
  BYTE invalid, erase;   // an update rectangle is pending; erase the background first
  BYTE dlgEnded;
  BYTE msgBox;           // a message box (its own unattended rule)
  DWORD style;
  HWND parent, owner;
  WORD id;
  RECT rect;             // child: in the parent's client coordinates; top level: on the screen
  RECT update;           // pending update rectangle, client coordinates
  char* text;            // always a NUL-terminated heap copy
  WNDPROC proc;
  BYTE extra[WM_MAX_EXTRA];
  HFONT font;
  DWORD seq;             // creation order: sibling order and tab order
  DWORD z;               // top levels: higher is nearer the top
  DWORD activated;       // when it was last made the active window
  HWND lastFocus;        // top levels: focus to restore on activation
  DLGPROC dlgProc;
  int dlgResult;
  WORD defId;            // dialogs: default button id set by DM_SETDEFID (0: none set)
  int ctl[4];            // state of the built-in controls
  HICON icon;            // SS_ICON
  Surface surface;       // top levels only
};

extern Window wmWindows[WM_MAX_WINDOWS];
extern WinClass wmClasses[WM_MAX_CLASSES];
extern HWND wmFocus, wmCapture, wmActive;
extern DWORD wmActivity;   // bumped by everything that counts as acting on the screen

// Windows (window.cpp).
Window* WinPtr(HWND window);
HWND WinTopLevel(HWND window);
bool WinIsDescendant(HWND window, HWND ancestor);   // window == ancestor counts
bool WinReallyVisible(HWND window);                 // it and every ancestor visible
HWND WinNextChild(HWND parent, HWND after);         // children in creation order; 0 starts
void WinInsets(const Window* w, RECT* insets);      // frame widths: left, top, right, bottom
void WinStyleInsets(DWORD style, bool child, RECT* insets);   // the same for a window to be made
void WinClientOrigin(HWND window, int* x, int* y);  // client origin in its top-level surface
void WinScreenClientOrigin(HWND window, int* x, int* y);
void WinActivate(HWND window);
void WinAfterTopLevelGone();
// The topmost top level below Z order `below` with every style bit of `need` and none of `refuse`.
HWND WinTopmost(DWORD below, DWORD need, DWORD refuse);
int WinCurrentCursor();                             // system cursor id, 0 none
// Pointer arguments of messages (LPARAM has 32 bits) travel as tokens.
LPARAM WinPointerParam(const void* p);
void* WinParamPointer(LPARAM token);
COLORREF WinBackColor(HWND window);                 // what dialogs and their statics sit on
HWND WinControlAt(HWND top, int* x, int* y);        // deepest enabled visible child; x,y become its client coords

// Queue and painting (message.cpp).
// Input for `window`; with toFocus, key input that goes to the focus inside `window` as it is
// when the message is taken.
bool WinQueueInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool toFocus = false);
void WinPurgeQueue(HWND window);
void WinKillTimers(HWND window);
void WinResetQueue();
void WinInvalidateAll(HWND window, bool erase);
long WinMsUntilTimer();               // ms until the next timer is due (0 due now), -1 none
bool WinKeyDown(int virtualKey);
extern bool wmFailTimers;
extern DWORD wmClockOffset;

// Dialogs (dialog.cpp).
LRESULT DialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WinModalLoop(HWND dialog);
// Shows `dialog` (when `show`) and runs its modal loop with the owner's top level disabled,
// then destroys it with its font (its own, or `font` when it is gone) and activates the owner.
int WinRunModal(HWND dialog, HWND owner, bool show, HWND focus, HFONT font);
void WinWaitIdle();   // a handler's own wait found nothing to do
bool WinDialogKey(HWND dialog, const MSG* msg);
HFONT WinDialogFont(bool bold);
void WinBaseUnits(HDC dc, int* x, int* y);
// A screen DC with `font` selected (0: the stock face) for measuring, and that font's base
// units in *bx, *by; 0 when no DC is free (the base units are left as they are).
HDC WinMeasureDC(HFONT font, int* bx, int* by);
void WinPressButton(HWND dialog, int id);
// --password-stdin: types one line of standard input into the dialog's password field, if it
// has one, and presses OK.
void WinAnswerPassword(HWND dialog);

// Controls.
LRESULT ButtonWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Word-wrapped text with '&' mnemonics: returns the height; draws when `draw` (align: SS_LEFT,
// SS_CENTER, SS_RIGHT); `widest` receives the widest line.
int WinLayoutText(HDC dc, const char* text, int x, int y, int width, int align, bool draw,
                  bool prefix, int* widest);
HFONT WinSelectWindowFont(HDC dc, HWND window);

// Frames (frame.cpp).
void WinDrawFrame(HWND top);   // border, caption bar, system menu box
void WinFill(HDC dc, int left, int top, int right, int bottom, COLORREF color);
void WinOutline(HDC dc, int left, int top, int right, int bottom, COLORREF color);   // one pixel wide

// The test driver's side of the modal loops (driver.cpp).
bool DriverRunIdleHook(HWND modal);   // false when no hook is set
bool DriverHasIdleHook();
int DriverTakeAnswer();               // next queued answer, 0 when none
void DriverEchoBox(LPCSTR caption, LPCSTR text);   // as the box is shown
// As the box has closed: the record of what it asked and what it answered.
void DriverRecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type, int answer);
void DriverResetState();

// Between the window manager and a display backend (X11, the terminal, or headless in memory):
// what a backend is told about top-level windows, what it may ask of them, and how it hands
// input back. The window manager implements the asking and input calls (win16/screen.cpp) and
// the headless echo (win16/driver.cpp).
//
// Every top-level window owns a 32-bit surface holding the whole window, frame and caption
// included; the window manager draws the frame itself (DisplayWindowInfo gives where the client
// area starts inside the surface, so a backend whose own window manager draws frames shows only
// that part). Coordinates given to the input calls are client coordinates of the top level.
// Keyboard input carries the character a key makes (0 for none); TranslateMessage turns it
// into WM_CHAR.
#pragma once
#include "platform/win16/internal.h"

// Window handles run from 1 to WM_MAX_WINDOWS: a backend may keep a table by handle.
enum { WM_MAX_WINDOWS = 96 };

struct DisplayBackend {
  bool interactive;   // a person answers; false: the unattended rules of the modal loops apply
  int screenWidth, screenHeight;
  // Each may be null. All take a top-level window.
  void (*created)(HWND top);
  void (*destroyed)(HWND top);
  void (*shown)(HWND top, bool visible);
  void (*moved)(HWND top);            // position or size changed (the surface may be new)
  void (*titleChanged)(HWND top);
  void (*present)(HWND top);          // pixels of the surface changed
  void (*cursor)(int systemCursor);   // 32512 arrow, 32513 I-beam, 32514 hourglass
  int (*waitFd)();                    // readable when input waits; -1 none
  void (*pumpInput)();                // move waiting input into the queue; never blocks
  void (*handOver)(bool toCommand);   // a started command gets the device (true), gives it back
  void (*textDrawn)(HWND window, const char* text, int length);   // text drawn in a client area
};

// The backend in use, chosen on first use: X11 when DISPLAY is set and an X11 backend is linked
// in and opens; else the terminal when standard input and standard error are terminals and
// the run is not asked to be unattended; else headless.
const DisplayBackend* Display();
void DisplayUseHeadless();
// False where nobody will see a window's pixels: a run of the stub without a display or a
// terminal. Windows then draw nothing (their surfaces hold no pixels).
bool DisplayKeepsPixels();
// The headless display's present hook: an unattended run tells the first dialog's texts.
void DriverEchoDialog(HWND top);
// Calls one of the backend's window hooks (created, destroyed, moved, titleChanged, present)
// for top level `top`, when the backend has it.
void DisplayTell(void (*DisplayBackend::*hook)(HWND top), HWND top);
// An X11 backend defines this; it returns null when it cannot open the display.
extern const DisplayBackend* DisplayX11Open() __attribute__((weak));
// The terminal backend; null when the terminal's modes cannot be read.
const DisplayBackend* DisplayTerminalOpen();
// Puts the terminal back as it was found (mode, screen, cursor, colours) when the terminal
// backend holds it; safe inside a signal handler, and again and again.
void DisplayRestoreTerminal(void);
// The started command gets the terminal (true) or has given it back; nothing on other displays.
void DisplayHandOver(bool toCommand);
// GDI drew text into the client area of `window`.
void DisplayTextDrawn(HWND window, const char* text, int length);

// Character sets (charset.cpp). The locale's set is UTF-8 (else Latin-1).
bool DisplayUtf8();
// `text` (ANSI, or UTF-8 as names without an OEM form are kept) in UTF-8 or Latin-1 ('?' where
// Latin-1 has no form); NUL-terminated in `out`, cut to fit; returns its length.
int DisplayText(const char* text, char* out, int size, bool utf8);
// The ANSI byte of a Unicode character, 0 when the set has none (or for control characters).
BYTE DisplayAnsiOf(uint32_t code);

struct DisplayWindowInfo {
  Surface surface;
  RECT screen;        // window rectangle on the screen
  RECT client;        // client area inside the surface
  const char* title;
  HWND owner;         // 0 for none
  bool visible, enabled, active;
};
bool DisplayGetWindow(HWND top, DisplayWindowInfo* info);
// The window a mouse press at x, y (client coordinates of `top`) goes to: the window with the
// capture, else the deepest enabled visible control there (else `top`); *doubleClicks tells
// whether its class takes double clicks.
HWND DisplayMouseTarget(HWND top, int x, int y, bool* doubleClicks);
// The top-level windows, topmost first, shown or not.
int DisplayTopWindows(HWND* windows, int max);

// Input from the backend, queued like real input.
void DisplayInputMouse(HWND top, UINT message, int x, int y, WPARAM keys);
void DisplayInputKey(HWND top, UINT message, WORD virtualKey, BYTE character);
void DisplayInputClose(HWND top);     // the close command of the frame
void DisplayInputActivate(HWND top);

// The headless screen: every visible top level composed in Z order (not in the shipped program).
const uint32_t* DisplayCompose(int* width, int* height);

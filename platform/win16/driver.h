// The test driver of the headless screen: look at windows, act as the user, record message boxes.
#pragma once
#include "platform/win16/win16.h"

struct MessageBoxRecord {
  HWND owner;           // the owner given to MessageBox (0 for none)
  char caption[128];
  char text[1024];
  UINT type;            // the MB_ flags as given (buttons, icon, default button)
  int answer;           // IDOK, IDCANCEL, IDYES or IDNO, as returned
};

// Back to a clean screen: destroys every window, empties the queue, timers, records and
// queued answers, restores the clock offset, turns echo off (tests) and idle hook off.
void DriverReset();

// Message boxes: each box takes the next queued answer; with none queued it takes its default
// button. Every box shown is recorded when it has closed (a hook sees the box that is up as its
// modal window, not yet among the records).
void DriverQueueAnswer(int answer);
int DriverMessageBoxCount();
const MessageBoxRecord* DriverMessageBox(int index);   // 0 = first shown
// Echo message boxes to standard error ("caption: text") as an unattended run does.
void DriverSetEcho(bool on);

// Called whenever a modal loop (dialog or message box) has nothing left to do, with the
// modal window that is up; the hook acts as the user (click, type, answer). When the hook is
// not set or does nothing, the loop falls back to the unattended rule: press the default
// button once, then cancel, then end the dialog, so that a run always ends.
typedef void (*DriverIdleHook)(HWND modal, void* context);
void DriverSetIdleHook(DriverIdleHook hook, void* context);

// Acting as the user. Input is queued like real input and handled by the message loops.
void DriverClick(HWND window);                 // left button down and up at the centre
void DriverClickAt(HWND window, int x, int y); // client coordinates of window
void DriverKey(HWND window, WORD virtualKey);  // key down (+ WM_CHAR where it makes one) and up
void DriverType(HWND window, const char* text);

// Looking at the screen.
int DriverTopWindows(HWND* windows, int max);  // top-level windows, topmost first
HWND DriverFindChild(HWND parent, int id);
bool DriverIsVisible(HWND window);
bool DriverIsEnabled(HWND window);
int DriverGetText(HWND window, char* buffer, int max);
// The composed screen (every visible top-level window drawn in Z order) as 0x00RRGGBB pixels.
const uint32_t* DriverScreen(int* width, int* height);
// One top-level window's own surface (frame and caption included).
const uint32_t* DriverWindowPixels(HWND top, int* width, int* height, int* stride);

// Time: GetTickCount and the timers run on the real clock plus this offset.
void DriverAdvanceClock(DWORD ms);

// More of the same.
void DriverKeyShifted(HWND window, WORD virtualKey);  // the key with Shift held (Shift-Tab)
void DriverClose(HWND window);                 // the close command of the window's frame
void DriverClickCaption(HWND window);          // left button down and up on the caption bar
bool DriverChildRect(HWND window, RECT* rect); // a window's rectangle in its parent's client
                                               // coordinates (top levels: on the screen)
int DriverCursorShape();                       // the system cursor set last: 32512 arrow,
                                               // 32514 hourglass; 0 none yet
void DriverFailTimers(bool fail);              // SetTimer returns 0 while set

// What the window manager, GDI, KERNEL and the displays of the stand-in share among themselves.
#pragma once
#include "platform/win16/win16.h"

// A 32-bit framebuffer (0x00RRGGBB per pixel) belonging to one top-level window; it holds the
// whole window, frame and caption included.
struct Surface {
  uint32_t* pixels;
  int width, height;   // in pixels
  int stride;          // in pixels
};

// Window manager (window.cpp and friends) -> GDI: where a window draws.
// Fills the top-level surface of `window`, the window's client (or whole-window) origin within
// that surface, and the visible clip rectangle in surface coordinates. False for a bad handle.
bool WinGetDrawTarget(HWND window, bool client, Surface* surface, int* originX, int* originY,
                      RECT* clip);
// Tell the display that part of a top-level surface changed and should be shown.
void WinSurfaceChanged(HWND window);

// GDI -> window manager: device contexts for windows, used by BeginPaint/GetDC.
// `clip` is in the window's client coordinates (0 for the whole client area).
HDC GdiOpenWindowDC(HWND window, bool client, const RECT* clip);
void GdiCloseDC(HDC dc);
void GdiFillSolid(HDC dc, const RECT* rect, COLORREF color);   // rect in DC coordinates

// KERNEL -> message queue: a descriptor that becomes readable when a started program ends,
// so a waiting loop can sleep on it; -1 when there is none.
int KernelChildEventFd();
void KernelDrainChildEvents();

// Process-wide resets for tests: each owner clears its own state.
void WinResetWindows();   // windows, classes, queue, timers, focus, capture
void GdiReset();          // DCs, fonts, brushes
void KernelReset();       // started programs, memory fault injection, clock offset

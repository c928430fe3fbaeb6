// The headless display: no device, a 640x480 screen composed in memory from the top-level
// surfaces; its modal loops follow the unattended rules. The choice of display lives here too.
#include "platform/display/display.h"
#include "platform/win16/runmode.h"
#include <stdlib.h>
#include <unistd.h>

enum { SCREEN_W = 640, SCREEN_H = 480 };

static const DisplayBackend kHeadless = {false, SCREEN_W, SCREEN_H, 0, 0,       0, 0, 0,
                                         DriverEchoDialog, 0, 0, 0, 0, 0};
static const DisplayBackend* wmDisplay;

void DisplayUseHeadless() {
  DisplayRestoreTerminal();   // a test process started at a terminal may have taken it
  wmDisplay = &kHeadless;
}

const DisplayBackend* Display() {
  if (!wmDisplay) {
    const char* name = getenv("DISPLAY");
    if (name && *name && DisplayX11Open) wmDisplay = DisplayX11Open();
    if (!wmDisplay && !TheRunMode.unattended && isatty(0) && isatty(2))
      wmDisplay = DisplayTerminalOpen();
    if (!wmDisplay) wmDisplay = &kHeadless;
  }
  return wmDisplay;
}

bool DisplayKeepsPixels() {
#ifdef TVSE_STUB_IMAGE
  return Display() != &kHeadless;
#else
  return true;   // tests look at the composed screen
#endif
}

// These two do not choose a display: before one is chosen nothing is shown.
void DisplayHandOver(bool toCommand) {
  if (wmDisplay && wmDisplay->handOver) wmDisplay->handOver(toCommand);
}

void DisplayTextDrawn(HWND window, const char* text, int length) {
  if (wmDisplay && wmDisplay->textDrawn) wmDisplay->textDrawn(window, text, length);
}

void DisplayTell(void (*DisplayBackend::*hook)(HWND top), HWND top) {
  void (*call)(HWND) = Display()->*hook;
  if (call) call(top);
}

#ifndef TVSE_STUB_IMAGE   // the composed screen is for tests only
static uint32_t* wmScreen;

const uint32_t* DisplayCompose(int* width, int* height) {
  *width = SCREEN_W;
  *height = SCREEN_H;
  if (!wmScreen) wmScreen = (uint32_t*)malloc(SCREEN_W * SCREEN_H * 4);
  if (!wmScreen) return 0;
  for (int i = 0; i < SCREEN_W * SCREEN_H; i++) wmScreen[i] = 0x008080;   // the desktop
  HWND tops[WM_MAX_WINDOWS];
  int n = DisplayTopWindows(tops, WM_MAX_WINDOWS);
  while (n-- > 0) {   // bottom first
    DisplayWindowInfo w;
    if (!DisplayGetWindow(tops[n], &w) || !w.visible || !w.surface.pixels) continue;
    for (int y = 0; y < w.surface.height; y++) {
      int sy = w.screen.top + y;
      if (sy < 0 || sy >= SCREEN_H) continue;
      for (int x = 0; x < w.surface.width; x++) {
        int sx = w.screen.left + x;
        if (sx >= 0 && sx < SCREEN_W) wmScreen[sy * SCREEN_W + sx] = w.surface.pixels[y * w.surface.stride + x] & 0xFFFFFF;
      }
    }
  }
  return wmScreen;
}
#endif

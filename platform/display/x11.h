// What the X11 display offers beyond the backend interface of display.h.
#pragma once
#include "platform/win16/win16.h"

// The X window showing a top-level window, 0 when there is none (for tests and diagnostics).
unsigned long DisplayX11WindowOf(HWND top);

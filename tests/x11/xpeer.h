// The tests' own X client (independent of the stub's X code).
#pragma once
#include <stdint.h>

#include <vector>

// Sends the window manager's close request (WM_DELETE_WINDOW) to a window.
bool SendCloseRequest(unsigned long window);
// The image (ARGB) of the cursor the pointer shows now.
bool PointerCursorImage(std::vector<uint32_t>* pixels, int* width, int* height);
// The image of a cursor-font shape, shown by a window of our own under the pointer.
bool FontCursorImage(unsigned shape, std::vector<uint32_t>* pixels, int* width, int* height);
// Gives each key symbol a key code of its own (codes without symbols), as a keyboard with
// those keys would have, so that xdotool types them without changing the map meanwhile.
bool BindKeySymbols(const std::vector<unsigned long>& symbols);

// The icons the stand-in knows: the program's own and the system's stop and question icons.
#pragma once
#include "platform/win16/win16.h"

enum { ICON_SIZE = 32 };

// Unpacks a 32x32 icon as 0x00RRGGBB pixels with a mask (1 = opaque), row by row from the top.
// False for a handle that is no icon.
bool IconDecode(HICON icon, uint32_t* pixels, uint8_t* opaque);

// The X client library's records and constants used by the X11 display, from its published docs.
#pragma once
#include <stdint.h>

typedef unsigned long XlId;   // windows, atoms, cursors, key symbols, time stamps
struct XlDisplay;

// The events handled, laid out as the client library hands them over (LP64).
struct XlAnyEvent {
  int type;
  unsigned long serial;
  int sendEvent;
  XlDisplay* display;
  XlId window;
};
struct XlInputEvent {   // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
  int type;
  unsigned long serial;
  int sendEvent;
  XlDisplay* display;
  XlId window, root, subwindow;
  unsigned long time;
  int x, y, xRoot, yRoot;
  unsigned int state;
  unsigned int detail;   // key code or button; the motion event's hint flag is its first byte
  int sameScreen;
};
struct XlFocusEvent {
  int type;
  unsigned long serial;
  int sendEvent;
  XlDisplay* display;
  XlId window;
  int mode, detail;
};
struct XlExposeEvent {
  int type;
  unsigned long serial;
  int sendEvent;
  XlDisplay* display;
  XlId window;
  int x, y, width, height, count;
};
struct XlMapEvent {   // MapNotify and UnmapNotify
  int type;
  unsigned long serial;
  int sendEvent;
  XlDisplay* display;
  XlId event, window;
  int flag;
};
struct XlClientMessageEvent {
  int type;
  unsigned long serial;
  int sendEvent;
  XlDisplay* display;
  XlId window;
  XlId messageType;
  int format;
  long data[5];
};
union XlEvent {
  int type;
  XlAnyEvent any;
  XlInputEvent input;
  XlFocusEvent focus;
  XlExposeEvent expose;
  XlMapEvent map;
  XlClientMessageEvent client;
  long pad[24];
};

// An image in client memory; XInitImage fills the function table.
struct XlImage {
  int width, height, xoffset, format;
  char* data;
  int byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, depth, bytesPerLine, bitsPerPixel;
  unsigned long redMask, greenMask, blueMask;
  void* obdata;
  void* functions[6];
};

struct XlVisual {
  void* extData;
  XlId visualId;
  int visualClass;
  unsigned long redMask, greenMask, blueMask;
  int bitsPerRgb, mapEntries;
};

enum {
  XL_KEY_PRESS = 2, XL_KEY_RELEASE = 3, XL_BUTTON_PRESS = 4, XL_BUTTON_RELEASE = 5,
  XL_MOTION_NOTIFY = 6, XL_FOCUS_IN = 9, XL_EXPOSE = 12, XL_UNMAP_NOTIFY = 18,
  XL_MAP_NOTIFY = 19, XL_CLIENT_MESSAGE = 33, XL_MAPPING_NOTIFY = 34,
};
enum : long {
  XL_KEY_PRESS_MASK = 1L << 0, XL_KEY_RELEASE_MASK = 1L << 1, XL_BUTTON_PRESS_MASK = 1L << 2,
  XL_BUTTON_RELEASE_MASK = 1L << 3, XL_POINTER_MOTION_MASK = 1L << 6,
  XL_EXPOSURE_MASK = 1L << 15, XL_STRUCTURE_NOTIFY_MASK = 1L << 17,
  XL_FOCUS_CHANGE_MASK = 1L << 21,
};
// Modifier and button bits of an input event's state.
enum : unsigned {
  XL_SHIFT = 1, XL_CONTROL = 4, XL_MOD1 = 8, XL_BUTTON1 = 1 << 8, XL_BUTTON2 = 1 << 9,
  XL_BUTTON3 = 1 << 10,
};
// Predefined atoms.
enum : XlId { XL_ATOM = 4, XL_CARDINAL = 6, XL_STRING = 31, XL_WINDOW = 33, XL_WM_HINTS = 35,
              XL_WM_NAME = 39, XL_WM_NORMAL_HINTS = 40, XL_WM_SIZE_HINTS = 41,
              XL_WM_TRANSIENT_FOR = 68 };
enum { XL_ZPIXMAP = 2, XL_LSB_FIRST = 0, XL_TRUE_COLOR = 4, XL_PROP_REPLACE = 0,
       XL_REVERT_TO_PARENT = 2, XL_NOTIFY_POINTER = 5 };
// Window manager hints (the 18 fields of WM_SIZE_HINTS and 9 of WM_HINTS).
enum { XL_SIZE_HINT_FIELDS = 18, XL_US_POSITION = 1, XL_P_POSITION = 4, XL_P_MIN_SIZE = 16,
       XL_P_MAX_SIZE = 32, XL_P_WIN_GRAVITY = 512, XL_STATIC_GRAVITY = 10,
       XL_WM_HINT_FIELDS = 9, XL_INPUT_HINT = 1, XL_STATE_HINT = 2, XL_NORMAL_STATE = 1 };
// Cursor font shapes.
enum { XL_CURSOR_LEFT_PTR = 68, XL_CURSOR_WATCH = 150, XL_CURSOR_XTERM = 152 };

// The X11 display: top-level windows shown as X windows, X input turned into queued messages.
#include "platform/display/x11.h"
#include "platform/display/display.h"
#include "platform/display/x11_types.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

enum { VK_CONTROL = 0x11, VK_MENU = 0x12 };
enum { DOUBLE_CLICK_MS = 500, READ_EVERY_MS = 10, TITLE_MAX = 256 };
enum { QUEUED_ALREADY = 0 };

typedef int (*XlErrorHandler)(XlDisplay*, void*);

// The library's entry points, in the order of kXlNames.
struct XlLibrary {
  XlDisplay* (*OpenDisplay)(const char*);
  int (*CloseDisplay)(XlDisplay*);
  int (*DefaultScreen)(XlDisplay*);
  XlId (*RootWindow)(XlDisplay*, int);
  int (*DisplayWidth)(XlDisplay*, int);
  int (*DisplayHeight)(XlDisplay*, int);
  int (*DefaultDepth)(XlDisplay*, int);
  XlVisual* (*DefaultVisual)(XlDisplay*, int);
  void* (*DefaultGC)(XlDisplay*, int);
  int (*ConnectionNumber)(XlDisplay*);
  XlErrorHandler (*SetErrorHandler)(XlErrorHandler);
  int (*InternAtoms)(XlDisplay*, const char**, int, int, XlId*);
  XlId (*CreateSimpleWindow)(XlDisplay*, XlId, int, int, unsigned, unsigned, unsigned,
                             unsigned long, unsigned long);
  int (*DestroyWindow)(XlDisplay*, XlId);
  int (*SelectInput)(XlDisplay*, XlId, long);
  int (*ChangeProperty)(XlDisplay*, XlId, XlId, XlId, int, int, const void*, int);
  int (*MapRaised)(XlDisplay*, XlId);
  int (*UnmapWindow)(XlDisplay*, XlId);
  int (*MoveResizeWindow)(XlDisplay*, XlId, int, int, unsigned, unsigned);
  int (*RaiseWindow)(XlDisplay*, XlId);
  int (*SetInputFocus)(XlDisplay*, XlId, int, unsigned long);
  unsigned long (*NextRequest)(XlDisplay*);
  int (*InitImage)(XlImage*);
  int (*PutImage)(XlDisplay*, XlId, void*, XlImage*, int, int, int, int, unsigned, unsigned);
  XlId (*CreateFontCursor)(XlDisplay*, unsigned);
  int (*DefineCursor)(XlDisplay*, XlId, XlId);
  int (*Flush)(XlDisplay*);
  int (*Pending)(XlDisplay*);
  int (*EventsQueued)(XlDisplay*, int);
  int (*NextEvent)(XlDisplay*, XlEvent*);
  int (*LookupString)(XlInputEvent*, char*, int, XlId*, void*);
  int (*RefreshKeyboardMapping)(XlEvent*);
};
// Each name without the library's prefix "X", which the loader puts in front.
static constexpr char kXlNames[] =
    "OpenDisplay\0CloseDisplay\0DefaultScreen\0RootWindow\0DisplayWidth\0DisplayHeight\0"
    "DefaultDepth\0DefaultVisual\0DefaultGC\0ConnectionNumber\0SetErrorHandler\0"
    "InternAtoms\0CreateSimpleWindow\0DestroyWindow\0SelectInput\0ChangeProperty\0"
    "MapRaised\0UnmapWindow\0MoveResizeWindow\0RaiseWindow\0SetInputFocus\0NextRequest\0"
    "InitImage\0"
    "PutImage\0CreateFontCursor\0DefineCursor\0Flush\0Pending\0EventsQueued\0NextEvent\0"
    "LookupString\0RefreshKeyboardMapping\0";
static constexpr int CountNames(const char* s) {
  int n = 0;
  for (; *s; n++)
    while (*s++) {
    }
  return n;
}
static_assert(sizeof(XlLibrary) == CountNames(kXlNames) * sizeof(void*), "one name per entry");

enum { A_PROTOCOLS, A_DELETE_WINDOW, A_NET_NAME, A_UTF8, A_NET_TYPE, A_NET_TYPE_DIALOG, ATOMS };
static const char kAtomNames[] =
    "WM_PROTOCOLS\0WM_DELETE_WINDOW\0_NET_WM_NAME\0UTF8_STRING\0_NET_WM_WINDOW_TYPE\0"
    "_NET_WM_WINDOW_TYPE_DIALOG";

// Older key symbols outside Latin-1 that have a place in the ANSI set.
struct SymChar {
  uint16_t sym;
  uint8_t ch;
};
static const SymChar kSymChars[] = {
    {0x20AC, 0x80}, {0x01A9, 0x8A}, {0x01B9, 0x9A}, {0x01AE, 0x8E}, {0x01BE, 0x9E},
    {0x13BC, 0x8C}, {0x13BD, 0x9C}, {0x13BE, 0x9F}, {0x0AD0, 0x91}, {0x0AD1, 0x92},
    {0x0AD2, 0x93}, {0x0AD3, 0x94}, {0x0AAA, 0x96}, {0x0AA9, 0x97}, {0x0AC9, 0x99},
    {0x0AAE, 0x85}, {0x0AF1, 0x86}, {0x0AF2, 0x87}, {0x0AFD, 0x82}, {0x0AFE, 0x84},
    {0x0AE6, 0x95}};

// Function keys (key symbols 0xFExx and 0xFFxx) and their virtual keys.
// The keypad's Home..End (0xFF95..0xFF9C) are looked up as the ordinary ones, 0x45 lower.
static const SymChar kSymKeys[] = {
    {0xFF08, VK_BACK},   {0xFF09, VK_TAB},     {0xFE20, VK_TAB},    {0xFF0D, VK_RETURN},
    {0xFF8D, VK_RETURN}, {0xFF1B, VK_ESCAPE},  {0xFFFF, VK_DELETE}, {0xFF9F, VK_DELETE},
    {0xFF50, VK_HOME},   {0xFF57, VK_END},     {0xFF51, VK_LEFT},   {0xFF52, VK_UP},
    {0xFF53, VK_RIGHT},  {0xFF54, VK_DOWN},    {0xFFE1, VK_SHIFT},  {0xFFE2, VK_SHIFT},
    {0xFFE3, VK_CONTROL}, {0xFFE4, VK_CONTROL}, {0xFFE9, VK_MENU},  {0xFFEA, VK_MENU}};

// Cursor font shapes for the arrow, the I-beam and the hourglass (system cursors 32512..32514).
static const uint8_t kCursorShapes[3] = {XL_CURSOR_LEFT_PTR, XL_CURSOR_XTERM, XL_CURSOR_WATCH};

static XlLibrary xl;
static XlDisplay* xd;
static XlId xRoot;
static void* xGc;
static XlId xAtoms[ATOMS];
static XlId xWindows[WM_MAX_WINDOWS + 1];   // by window handle; 0: none
static BYTE xMapped[WM_MAX_WINDOWS + 1], xDirty[WM_MAX_WINDOWS + 1];
static XlId xCursors[3];
static int xCursorShape;
static HWND xFocus;              // the top level the X input focus was last given to
static unsigned long xFocusSerial;   // the request that gave it: older focus events are stale
static bool xReadNow;            // the queue is about to sleep on the connection: read it
static DWORD xLastRead;
static int xAwake = -1;          // /dev/null: readable at once
static HWND xMoveTop;            // a pointer motion held back so that a burst becomes one move
static int xMoveX, xMoveY;
static WPARAM xMoveKeys;
static HWND xClickTarget;        // the last left press, for double clicks
static unsigned long xClickTime;

// ---- Texts ----

static void Property(XlId x, XlId name, XlId type, int format, const void* data, int count) {
  xl.ChangeProperty(xd, x, name, type, format, XL_PROP_REPLACE, data, count);
}

// Window titles: UTF-8 for _NET_WM_NAME, Latin-1 for WM_NAME ('?' where it has no form).
static void SetTitle(XlId x, const char* title) {
  char latin[TITLE_MAX], utf8[TITLE_MAX * 3];
  int n = DisplayText(title, latin, sizeof latin, false), u = DisplayText(title, utf8, sizeof utf8, true);
  Property(x, XL_WM_NAME, XL_STRING, 8, latin, n);
  Property(x, xAtoms[A_NET_NAME], xAtoms[A_UTF8], 8, utf8, u);
}

// The character a key symbol stands for in the ANSI set, 0 for none.
static BYTE AnsiOfSym(XlId sym) {
  unsigned long u = sym;
  if ((sym >> 24) == 1) {
    u = sym & 0xFFFFFF;   // a Unicode key symbol
  } else {
    for (unsigned i = 0; i < sizeof kSymChars / sizeof *kSymChars; i++)
      if (kSymChars[i].sym == sym) return kSymChars[i].ch;
  }
  return DisplayAnsiOf(u);
}

static WORD VirtualKeyOfSym(XlId sym) {
  if (sym >= 'a' && sym <= 'z') return (WORD)(sym - 32);
  if ((sym >= 'A' && sym <= 'Z') || (sym >= '0' && sym <= '9') || sym == ' ') return (WORD)sym;
  if (sym >= 0xFF95 && sym <= 0xFF9C) sym -= 0x45;
  for (unsigned i = 0; i < sizeof kSymKeys / sizeof *kSymKeys; i++)
    if (kSymKeys[i].sym == sym) return kSymKeys[i].ch;
  return 0;
}

// ---- Windows ----

static HWND TopOf(XlId x) {
  for (int h = 1; h <= WM_MAX_WINDOWS; h++)
    if (xWindows[h] == x && x) return (HWND)h;
  return 0;
}

static XlId XOf(HWND top) { return top && top <= WM_MAX_WINDOWS ? xWindows[top] : 0; }

unsigned long DisplayX11WindowOf(HWND top) { return XOf(top); }

// The X window covers the client area where the window manager of the stand-in put it; its
// size is fixed (minimum = maximum) and its place kept as given (static gravity). Leaves the
// window's facts in *info; false when `top` is no top-level window.
static bool Place(HWND top, XlId x, DisplayWindowInfo* info) {
  if (!DisplayGetWindow(top, info)) return false;
  long hints[XL_SIZE_HINT_FIELDS];
  memset(hints, 0, sizeof hints);
  int width = info->client.right - info->client.left, height = info->client.bottom - info->client.top;
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  hints[0] = XL_US_POSITION | XL_P_POSITION | XL_P_MIN_SIZE | XL_P_MAX_SIZE | XL_P_WIN_GRAVITY;
  hints[1] = info->screen.left + info->client.left;
  hints[2] = info->screen.top + info->client.top;
  hints[3] = hints[5] = hints[7] = width;
  hints[4] = hints[6] = hints[8] = height;
  hints[17] = XL_STATIC_GRAVITY;
  Property(x, XL_WM_NORMAL_HINTS, XL_WM_SIZE_HINTS, 32, hints, XL_SIZE_HINT_FIELDS);
  xl.MoveResizeWindow(xd, x, (int)hints[1], (int)hints[2], width, height);
  return true;
}

static XlId CursorFor(int shape) {
  int i = shape - 32512;
  if (i < 0 || i > 2) return 0;
  if (!xCursors[i]) xCursors[i] = xl.CreateFontCursor(xd, kCursorShapes[i]);
  return xCursors[i];
}

static void X11Created(HWND top) {
  if (!top || top > WM_MAX_WINDOWS) return;
  XlId x = xl.CreateSimpleWindow(xd, xRoot, 0, 0, 1, 1, 0, 0, 0xC0C0C0);
  if (!x) return;
  xWindows[top] = x;
  xMapped[top] = xDirty[top] = 0;
  DisplayWindowInfo info;
  bool known = Place(top, x, &info);
  xl.SelectInput(xd, x, XL_KEY_PRESS_MASK | XL_KEY_RELEASE_MASK | XL_BUTTON_PRESS_MASK |
                            XL_BUTTON_RELEASE_MASK | XL_POINTER_MOTION_MASK | XL_EXPOSURE_MASK |
                            XL_STRUCTURE_NOTIFY_MASK | XL_FOCUS_CHANGE_MASK);
  Property(x, xAtoms[A_PROTOCOLS], XL_ATOM, 32, &xAtoms[A_DELETE_WINDOW], 1);
  long wmHints[XL_WM_HINT_FIELDS] = {XL_INPUT_HINT | XL_STATE_HINT, 1, XL_NORMAL_STATE};
  Property(x, XL_WM_HINTS, XL_WM_HINTS, 32, wmHints, XL_WM_HINT_FIELDS);
  XlId owner = XOf(known ? info.owner : 0);
  if (owner) {
    // Message boxes and prompts stay above their owner and are dialogs to the window manager.
    Property(x, XL_WM_TRANSIENT_FOR, XL_WINDOW, 32, &owner, 1);
    Property(x, xAtoms[A_NET_TYPE], XL_ATOM, 32, &xAtoms[A_NET_TYPE_DIALOG], 1);
  }
  if (known) SetTitle(x, info.title);
  if (xCursorShape) xl.DefineCursor(xd, x, CursorFor(xCursorShape));
}

static void X11Destroyed(HWND top) {
  XlId x = XOf(top);
  if (!x) return;
  xl.DestroyWindow(xd, x);
  xWindows[top] = 0;
  xMapped[top] = xDirty[top] = 0;
  if (xFocus == top) xFocus = 0;
  if (xMoveTop == top) xMoveTop = 0;
  xClickTarget = 0;
}

static void X11Shown(HWND top, bool visible) {
  XlId x = XOf(top);
  if (!x) return;
  if (visible) {
    DisplayWindowInfo info;
    Place(top, x, &info);
    xl.MapRaised(xd, x);
  } else {
    xl.UnmapWindow(xd, x);
    xMapped[top] = 0;
    if (xFocus == top) xFocus = 0;
  }
}

static void X11Moved(HWND top) {
  XlId x = XOf(top);
  DisplayWindowInfo info;
  if (x && Place(top, x, &info)) xDirty[top] = 1;
}

static void X11TitleChanged(HWND top) {
  DisplayWindowInfo info;
  if (XOf(top) && DisplayGetWindow(top, &info)) SetTitle(XOf(top), info.title);
}

// Copying happens when the queue next looks for input, so a burst of paintings is sent once.
static void X11Present(HWND top) {
  if (XOf(top)) xDirty[top] = 1;
}

static void X11Cursor(int shape) {
  xCursorShape = shape;
  XlId c = CursorFor(shape);
  for (int h = 1; h <= WM_MAX_WINDOWS; h++)
    if (xWindows[h]) xl.DefineCursor(xd, xWindows[h], c);
}

// The client area of the surface, as a 32-bit image in the host's byte order.
static void PutPixels(HWND top) {
  DisplayWindowInfo info;
  if (!DisplayGetWindow(top, &info) || !info.surface.pixels) return;
  int width = info.client.right - info.client.left, height = info.client.bottom - info.client.top;
  if (width <= 0 || height <= 0) return;
  XlImage image;
  memset(&image, 0, sizeof image);
  image.width = info.surface.width;
  image.height = info.surface.height;
  image.format = XL_ZPIXMAP;
  image.data = (char*)info.surface.pixels;
  image.byteOrder = image.bitmapBitOrder = XL_LSB_FIRST;
  image.bitmapUnit = image.bitmapPad = image.bitsPerPixel = 32;
  image.depth = 24;
  image.bytesPerLine = info.surface.stride * 4;
  image.redMask = 0xFF0000;
  image.greenMask = 0xFF00;
  image.blueMask = 0xFF;
  if (!xl.InitImage(&image)) return;
  xl.PutImage(xd, xWindows[top], xGc, &image, info.client.left, info.client.top, 0, 0, width,
              height);
}

// Gives the X input focus to the top level of the stand-in that is active, once it is shown.
static void FollowActive() {
  HWND a = GetActiveWindow();
  if (!a || a == xFocus || !XOf(a) || !xMapped[a]) return;
  xl.RaiseWindow(xd, xWindows[a]);
  xFocusSerial = xl.NextRequest(xd);
  xl.SetInputFocus(xd, xWindows[a], XL_REVERT_TO_PARENT, 0);
  xFocus = a;
}

static void Refresh() {
  for (int h = 1; h <= WM_MAX_WINDOWS; h++)
    if (xDirty[h] && xMapped[h] && xWindows[h]) {
      xDirty[h] = 0;
      PutPixels((HWND)h);
    }
  FollowActive();
}

// ---- Input ----

static WPARAM MouseKeys(unsigned state) {
  return (state & XL_BUTTON1 ? MK_LBUTTON : 0) | (state & XL_BUTTON3 ? MK_RBUTTON : 0) |
         (state & XL_SHIFT ? MK_SHIFT : 0) | (state & XL_CONTROL ? MK_CONTROL : 0);
}

static void SendHeldMove() {
  if (xMoveTop) DisplayInputMouse(xMoveTop, WM_MOUSEMOVE, xMoveX, xMoveY, xMoveKeys);
  xMoveTop = 0;
}

// A second left press on the same window within the double-click time is a double click;
// windows whose class does not ask for double clicks get it as an ordinary press.
static UINT LeftPress(HWND top, int x, int y, unsigned long time) {
  bool takes;
  HWND target = DisplayMouseTarget(top, x, y, &takes);
  bool twice = target == xClickTarget && time - xClickTime <= DOUBLE_CLICK_MS;
  xClickTarget = twice ? 0 : target;
  xClickTime = time;
  return twice && takes ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
}

static void Button(HWND top, const XlInputEvent* e) {
  bool press = e->type == XL_BUTTON_PRESS;
  unsigned bit = e->detail == 1 ? (unsigned)XL_BUTTON1 : e->detail == 3 ? (unsigned)XL_BUTTON3 : 0u;
  if (!bit) return;   // middle button and wheel: nothing in the stand-in uses them
  WPARAM keys = MouseKeys(press ? e->state | bit : e->state & ~bit);
  UINT message;
  if (e->detail == 1) message = press ? LeftPress(top, e->x, e->y, e->time) : (UINT)WM_LBUTTONUP;
  else message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  DisplayInputMouse(top, message, e->x, e->y, keys);
}

static void Key(HWND top, XlInputEvent* e) {
  bool press = e->type == XL_KEY_PRESS;
  char text[8];
  XlId sym = 0;
  int n = xl.LookupString(e, text, sizeof text, &sym, 0);
  WORD vk = VirtualKeyOfSym(sym);
  BYTE ch = 0;
  // Function keys (every virtual key below '0' but Space) make a character only when it is a
  // control character of their own: Backspace, Tab, Enter, Escape.
  if (!press) {
  } else if (vk && vk != VK_SPACE && vk < '0') {
    if (vk < VK_SHIFT || vk == VK_ESCAPE) ch = (BYTE)vk;
  } else if (n == 1 && (BYTE)text[0] < 0x20) {
    ch = (BYTE)text[0];   // control characters
  } else {
    ch = AnsiOfSym(sym);
  }
  if (!vk && !ch) return;
  bool alt = (e->state & XL_MOD1) || vk == VK_MENU;
  UINT message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  DisplayInputKey(top, message, vk, ch);
}

// The X focus came to one of our windows: it becomes the active window, unless it waits for a
// modal pop-up, which is then brought forward instead.
static void FocusCame(HWND top) {
  if (IsWindowEnabled(top)) {
    xFocus = top;
    DisplayInputActivate(top);
    return;
  }
  xFocus = 0;
  FollowActive();
}

static void Handle(XlEvent* e) {
  if (e->type == XL_MAPPING_NOTIFY) {
    xl.RefreshKeyboardMapping(e);
    return;
  }
  HWND top = TopOf(e->any.window);
  if (e->type == XL_MAP_NOTIFY || e->type == XL_UNMAP_NOTIFY) top = TopOf(e->map.window);
  if (!top) return;
  if (e->type == XL_MOTION_NOTIFY) {
    if (xMoveTop && xMoveTop != top) SendHeldMove();
    xMoveTop = top;
    xMoveX = e->input.x;
    xMoveY = e->input.y;
    xMoveKeys = MouseKeys(e->input.state);
    return;
  }
  SendHeldMove();
  switch (e->type) {
    case XL_KEY_PRESS:
    case XL_KEY_RELEASE: Key(top, &e->input); break;
    case XL_BUTTON_PRESS:
    case XL_BUTTON_RELEASE: Button(top, &e->input); break;
    case XL_FOCUS_IN:
      // Our own focus requests come back as focus events: only others' changes count.
      if (e->focus.detail != XL_NOTIFY_POINTER && top != xFocus &&
          (long)(e->any.serial - xFocusSerial) >= 0)
        FocusCame(top);
      break;
    case XL_EXPOSE: xDirty[top] = 1; break;
    case XL_MAP_NOTIFY: xMapped[top] = xDirty[top] = 1; break;
    case XL_UNMAP_NOTIFY:
      xMapped[top] = 0;
      if (xFocus == top) xFocus = 0;
      break;
    case XL_CLIENT_MESSAGE:
      if (e->client.messageType == xAtoms[A_PROTOCOLS] &&
          (XlId)e->client.data[0] == xAtoms[A_DELETE_WINDOW]) {
        if (IsWindowEnabled(top)) DisplayInputClose(top);
        else FollowActive();
      }
      break;
  }
}

// Called by every look at the queue. A busy loop (the extraction pass looks after every write)
// pays for reading the connection and sending pixels at most every few milliseconds; when the
// queue is about to sleep, at once.
static void X11PumpInput() {
  DWORD now = GetTickCount();
  if (!xReadNow && now - xLastRead < READ_EVERY_MS && xl.EventsQueued(xd, QUEUED_ALREADY) <= 0)
    return;
  xReadNow = false;
  xLastRead = now;
  while (xl.Pending(xd) > 0) {
    XlEvent e;
    xl.NextEvent(xd, &e);
    Handle(&e);
  }
  SendHeldMove();
  Refresh();
  xl.Flush(xd);
}

// Before the queue sleeps: everything drawn goes out; events that arrived meanwhile (sending
// can read them into the library's queue) wake it at once through an always-readable
// descriptor instead of the connection.
static int X11WaitFd() {
  Refresh();
  xReadNow = true;
  if (xl.Pending(xd) > 0 && xAwake >= 0) return xAwake;
  return xl.ConnectionNumber(xd);
}

static int IgnoreError(XlDisplay*, void*) { return 0; }

static DisplayBackend xBackend = {true,           0,         0,          X11Created,
                                  X11Destroyed,   X11Shown,  X11Moved,   X11TitleChanged,
                                  X11Present,     X11Cursor, X11WaitFd,  X11PumpInput,
                                  0,              0};

// Loads the X client library at run time, so the program still starts (and runs unattended)
// where there is none: the one named by TVSE_X11_LIBRARY, else libX11.so.6. Opens the display
// of DISPLAY. Null when either fails or the screen is not a 24-bit true-colour one.
const DisplayBackend* DisplayX11Open() {
  if (xd) return &xBackend;
  const char* name = getenv("TVSE_X11_LIBRARY");
  void* library = dlopen(name && *name ? name : "libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library) return 0;
  int slot = 0;
  for (const char* s = kXlNames; *s; s += strlen(s) + 1, slot++) {
    char name[32] = "X";
    void* f = dlsym(library, strcat(name, s));
    if (!f) {
      dlclose(library);
      return 0;
    }
    memcpy((char*)&xl + slot * sizeof f, &f, sizeof f);
  }
  XlDisplay* d = xl.OpenDisplay(0);
  if (!d) {
    dlclose(library);
    return 0;
  }
  int screen = xl.DefaultScreen(d);
  XlVisual* v = xl.DefaultVisual(d, screen);
  if (!v || v->visualClass != XL_TRUE_COLOR || v->redMask != 0xFF0000 || v->greenMask != 0xFF00 ||
      v->blueMask != 0xFF || xl.DefaultDepth(d, screen) != 24) {
    xl.CloseDisplay(d);
    dlclose(library);
    return 0;
  }
  xd = d;
  xAwake = open("/dev/null", O_RDONLY | O_CLOEXEC);
  xl.SetErrorHandler(IgnoreError);   // a window gone meanwhile must not end the program
  xRoot = xl.RootWindow(d, screen);
  xGc = xl.DefaultGC(d, screen);
  const char* atoms[ATOMS];
  const char* a = kAtomNames;
  for (int i = 0; i < ATOMS; a += strlen(a) + 1) atoms[i++] = a;
  xl.InternAtoms(d, atoms, ATOMS, 0, xAtoms);
  xBackend.screenWidth = xl.DisplayWidth(d, screen);
  xBackend.screenHeight = xl.DisplayHeight(d, screen);
  return &xBackend;
}

// The tests' own X client, written against the system's Xlib headers (the library is loaded at
// run time, as the tests are not linked with it): the close request and the pointer's cursor.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "x11/xpeer.h"

namespace {

// Loads the library at run time. A library that cannot be loaded gives null, which Get turns into
// null functions, so every caller returns false.
void* Library(const char* name) {
  void* l = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  return l;
}

// The decltype of the Xlib declaration gives the pointer type, so each call is checked against the
// signature in the system headers.
template <typename F>
F Get(void* library, const char* name) {
  return library ? (F)dlsym(library, name) : nullptr;
}

}  // namespace

// Sends the window a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, the same request a
// window manager sends when a user closes a window.
bool SendCloseRequest(unsigned long window) {
  void* x = Library("libX11.so.6");
  auto open = Get<decltype(&XOpenDisplay)>(x, "XOpenDisplay");
  auto intern = Get<decltype(&XInternAtom)>(x, "XInternAtom");
  auto send = Get<decltype(&XSendEvent)>(x, "XSendEvent");
  auto sync = Get<decltype(&XSync)>(x, "XSync");
  auto closeDisplay = Get<decltype(&XCloseDisplay)>(x, "XCloseDisplay");
  if (!open || !intern || !send || !sync || !closeDisplay) return false;
  Display* d = open(nullptr);
  if (!d) return false;
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)intern(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  // With no event mask, the X protocol delivers the event to the client that created the window;
  // the client's reaction is not awaited.
  Status ok = send(d, window, False, NoEventMask, &e);
  sync(d, False);
  closeDisplay(d);
  return ok != 0;
}

// Gives each symbol a keycode of its own. Keycodes are scanned from the highest down, and each one
// whose whole row is NoSymbol takes the next symbol as its only keysym; with codes 255 and 254
// unused, 255 gets the first symbol and 254 the second.
bool BindKeySymbols(const std::vector<unsigned long>& symbols) {
  void* x = Library("libX11.so.6");
  auto open = Get<decltype(&XOpenDisplay)>(x, "XOpenDisplay");
  auto closeDisplay = Get<decltype(&XCloseDisplay)>(x, "XCloseDisplay");
  auto range = Get<decltype(&XDisplayKeycodes)>(x, "XDisplayKeycodes");
  auto getMap = Get<decltype(&XGetKeyboardMapping)>(x, "XGetKeyboardMapping");
  auto changeMap = Get<decltype(&XChangeKeyboardMapping)>(x, "XChangeKeyboardMapping");
  auto xfree = Get<decltype(&XFree)>(x, "XFree");
  auto sync = Get<decltype(&XSync)>(x, "XSync");
  if (!open || !closeDisplay || !range || !getMap || !changeMap || !xfree || !sync) return false;
  Display* d = open(nullptr);
  if (!d) return false;
  int first, last, per;
  range(d, &first, &last);
  KeySym* map = getMap(d, (KeyCode)first, last - first + 1, &per);
  size_t next = 0;
  for (int code = last; code >= first && next < symbols.size() && map; code--) {
    KeySym* row = map + (size_t)(code - first) * per;
    bool empty = true;
    for (int i = 0; i < per; i++) empty = empty && row[i] == NoSymbol;
    if (!empty) continue;
    KeySym sym = symbols[next++];
    changeMap(d, code, 1, &sym, 1);
  }
  if (map) xfree(map);
  sync(d, False);
  closeDisplay(d);
  // True only when every symbol found a free keycode; a failed map fetch leaves next at 0.
  return next == symbols.size();
}

bool PointerCursorImage(std::vector<uint32_t>* pixels, int* width, int* height) {
  void* x = Library("libX11.so.6");
  void* fixes = Library("libXfixes.so.3");
  auto open = Get<decltype(&XOpenDisplay)>(x, "XOpenDisplay");
  auto closeDisplay = Get<decltype(&XCloseDisplay)>(x, "XCloseDisplay");
  auto xfree = Get<decltype(&XFree)>(x, "XFree");
  auto image = Get<decltype(&XFixesGetCursorImage)>(fixes, "XFixesGetCursorImage");
  auto query = Get<decltype(&XFixesQueryExtension)>(fixes, "XFixesQueryExtension");
  if (!open || !closeDisplay || !xfree || !image || !query) return false;
  Display* d = open(nullptr);
  if (!d) return false;
  int event, error;
  XFixesCursorImage* c = nullptr;
  // Right after a change the server may still report a 1x1 stand-in image.
  for (int tries = 0; tries < 50 && query(d, &event, &error); tries++) {
    c = image(d);
    // Stops on an error or on a real image. A 1x1 image is freed and asked for again after 20 ms,
    // up to 50 times, and a 1x1 image on the last try leaves c null, so the call returns false.
    if (!c || c->width > 1) break;
    xfree(c);
    c = nullptr;
    usleep(20 * 1000);
  }
  if (c) {
    *width = c->width;
    *height = c->height;
    // XFixes gives each ARGB pixel as an unsigned long; assign narrows each one to uint32_t.
    pixels->assign(c->pixels, c->pixels + (size_t)c->width * c->height);
    xfree(c);
  }
  closeDisplay(d);
  return c != nullptr;
}

bool FontCursorImage(unsigned shape, std::vector<uint32_t>* pixels, int* width, int* height) {
  // A window of our own under the pointer, with the cursor of the cursor font.
  void* x = Library("libX11.so.6");
  auto open = Get<decltype(&XOpenDisplay)>(x, "XOpenDisplay");
  auto closeDisplay = Get<decltype(&XCloseDisplay)>(x, "XCloseDisplay");
  auto create = Get<decltype(&XCreateSimpleWindow)>(x, "XCreateSimpleWindow");
  auto map = Get<decltype(&XMapRaised)>(x, "XMapRaised");
  auto cursor = Get<decltype(&XCreateFontCursor)>(x, "XCreateFontCursor");
  auto define = Get<decltype(&XDefineCursor)>(x, "XDefineCursor");
  auto warp = Get<decltype(&XWarpPointer)>(x, "XWarpPointer");
  auto sync = Get<decltype(&XSync)>(x, "XSync");
  auto root = Get<decltype(&XDefaultRootWindow)>(x, "XDefaultRootWindow");
  if (!open || !closeDisplay || !create || !map || !cursor || !define || !warp || !sync || !root)
    return false;
  Display* d = open(nullptr);
  if (!d) return false;
  // Creates a 60x60 window at (900, 600), inside the 1024x768 screen, with no border and with
  // border and background pixel 0.
  Window w = create(d, root(d), 900, 600, 60, 60, 0, 0, 0);
  map(d, w);
  define(d, w, cursor(d, shape));
  sync(d, False);
  // The first sync lets the window be mapped before the pointer moves to its centre (30, 30), and
  // the second lets the server apply the move before the cursor is read.
  warp(d, None, w, 0, 0, 0, 0, 30, 30);
  sync(d, False);
  // The image is read through a second connection while d still holds the window, so the cursor
  // reported is this window's.
  bool ok = PointerCursorImage(pixels, width, height);
  closeDisplay(d);   // the window goes with the connection
  return ok;
}

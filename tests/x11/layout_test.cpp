// The X11 display declares the client library's records itself; here they are laid side by side
// with the system's Xlib headers, field by field.
#include <gtest/gtest.h>
#include <stddef.h>
// After the test framework: Xlib's macros (None, Bool, ...) would clash with its names.
#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include "platform/display/x11_types.h"

namespace {

// Holds one checked field: a printable name, its offset in the Xl record and the matching offset
// in the Xlib struct.
struct Field {
  const char* name;
  size_t ours, theirs;
};

// Stringizes type and field into the name, for example "XlInputEvent.detail", so a failure names
// the field whose offsets differ rather than only two numbers.
#define SAME(ourType, ourField, theirType, theirField) \
  Field { #ourType "." #ourField, offsetof(ourType, ourField), offsetof(theirType, theirField) }

// One Xl record may stand for several Xlib events, so it is checked against each of them.
// XlInputEvent must line up with key, button and motion events alike. Its detail must sit where
// XKeyEvent keeps keycode and where XButtonEvent keeps button, so those two offsets must also be
// equal. XlMapEvent's window is checked against both map and unmap events.
TEST(X11Layout, RecordsMatchTheSystemHeaders) {
  const Field fields[] = {
      SAME(XlAnyEvent, serial, XAnyEvent, serial),
      SAME(XlAnyEvent, window, XAnyEvent, window),
      SAME(XlInputEvent, window, XKeyEvent, window),
      SAME(XlInputEvent, time, XKeyEvent, time),
      SAME(XlInputEvent, x, XKeyEvent, x),
      SAME(XlInputEvent, y, XKeyEvent, y),
      SAME(XlInputEvent, state, XKeyEvent, state),
      SAME(XlInputEvent, detail, XKeyEvent, keycode),
      SAME(XlInputEvent, detail, XButtonEvent, button),
      SAME(XlInputEvent, x, XButtonEvent, x),
      SAME(XlInputEvent, time, XButtonEvent, time),
      SAME(XlInputEvent, state, XMotionEvent, state),
      SAME(XlInputEvent, x, XMotionEvent, x),
      SAME(XlFocusEvent, detail, XFocusChangeEvent, detail),
      SAME(XlMapEvent, window, XMapEvent, window),
      SAME(XlMapEvent, window, XUnmapEvent, window),
      SAME(XlClientMessageEvent, messageType, XClientMessageEvent, message_type),
      SAME(XlClientMessageEvent, data, XClientMessageEvent, data),
      SAME(XlImage, data, XImage, data),
      SAME(XlImage, bytesPerLine, XImage, bytes_per_line),
      SAME(XlImage, bitsPerPixel, XImage, bits_per_pixel),
      SAME(XlImage, blueMask, XImage, blue_mask),
      SAME(XlImage, functions, XImage, f),
      SAME(XlVisual, visualClass, Visual, c_class),
      SAME(XlVisual, redMask, Visual, red_mask),
      SAME(XlVisual, blueMask, Visual, blue_mask),
  };
  // The name is streamed with each comparison, so every mismatching field is reported, not just
  // the first.
  for (const Field& f : fields) EXPECT_EQ(f.ours, f.theirs) << f.name;
  // Offsets alone miss padding and trailing fields, so whole sizes are compared too. XlEvent is
  // compared with the XEvent union, not with any single event.
  EXPECT_EQ(sizeof(XlEvent), sizeof(XEvent));
  EXPECT_EQ(sizeof(XlImage), sizeof(XImage));
}

// Each row holds the value declared in x11_types.h and then the one from the system headers. The
// last two rows compare against literal numbers because these values have no named constant among
// the included headers.
TEST(X11Layout, ConstantsMatchTheSystemHeaders) {
  const long pairs[][2] = {
      {XL_KEY_PRESS, KeyPress}, {XL_KEY_RELEASE, KeyRelease}, {XL_BUTTON_PRESS, ButtonPress},
      {XL_BUTTON_RELEASE, ButtonRelease}, {XL_MOTION_NOTIFY, MotionNotify},
      {XL_FOCUS_IN, FocusIn}, {XL_EXPOSE, Expose}, {XL_UNMAP_NOTIFY, UnmapNotify},
      {XL_MAP_NOTIFY, MapNotify}, {XL_CLIENT_MESSAGE, ClientMessage},
      {XL_MAPPING_NOTIFY, MappingNotify}, {XL_KEY_PRESS_MASK, KeyPressMask},
      {XL_KEY_RELEASE_MASK, KeyReleaseMask}, {XL_BUTTON_PRESS_MASK, ButtonPressMask},
      {XL_BUTTON_RELEASE_MASK, ButtonReleaseMask}, {XL_POINTER_MOTION_MASK, PointerMotionMask},
      {XL_EXPOSURE_MASK, ExposureMask}, {XL_STRUCTURE_NOTIFY_MASK, StructureNotifyMask},
      {XL_FOCUS_CHANGE_MASK, FocusChangeMask}, {XL_SHIFT, ShiftMask}, {XL_CONTROL, ControlMask},
      {XL_MOD1, Mod1Mask}, {XL_BUTTON1, Button1Mask}, {XL_BUTTON3, Button3Mask},
      {XL_ZPIXMAP, ZPixmap}, {XL_LSB_FIRST, LSBFirst}, {XL_TRUE_COLOR, TrueColor},
      {XL_PROP_REPLACE, PropModeReplace}, {XL_REVERT_TO_PARENT, RevertToParent},
      {XL_NOTIFY_POINTER, NotifyPointer}, {XL_US_POSITION, USPosition},
      {XL_P_POSITION, PPosition}, {XL_P_MIN_SIZE, PMinSize}, {XL_P_MAX_SIZE, PMaxSize},
      {XL_P_WIN_GRAVITY, PWinGravity}, {XL_STATIC_GRAVITY, StaticGravity},
      {XL_INPUT_HINT, InputHint}, {XL_STATE_HINT, StateHint}, {XL_NORMAL_STATE, NormalState},
      {XL_CURSOR_LEFT_PTR, XC_left_ptr}, {XL_CURSOR_WATCH, XC_watch},
      {XL_CURSOR_XTERM, XC_xterm}, {XL_ATOM, 4}, {XL_CARDINAL, 6}};
  // A failing row reports only its two values, not which constant it was. Find the row by its
  // value.
  for (const auto& p : pairs) EXPECT_EQ(p[0], p[1]);
}

}  // namespace

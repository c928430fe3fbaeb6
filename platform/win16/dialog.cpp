// Dialogs: the in-memory template, dialog units, the dialog class, the modal loop with its
// unattended rule, and the dialog keyboard (Tab, Enter, Escape, mnemonics).
#include "platform/win16/wm.h"
#include "platform/display/display.h"
#include "platform/win16/runmode.h"
#include <string.h>
#include <ctype.h>

enum { DC_HASDEFID = 0x534B, IDLE_MOMENT_MS = 50, BUSY_GRACE_MS = 250 };

// ---- Template reading, bounded by the block's size ----

struct Reader {
  const BYTE* p;
  const BYTE* end;
  bool bad;
};

static unsigned Take(Reader* r, int bytes) {
  if (r->bad || r->end - r->p < bytes) {
    r->bad = true;
    return 0;
  }
  unsigned v = 0;
  for (int i = 0; i < bytes; i++) v |= (unsigned)r->p[i] << (8 * i);
  r->p += bytes;
  return v;
}

static const char* TakeString(Reader* r) {
  if (r->bad) return "";
  const BYTE* nul = (const BYTE*)memchr(r->p, 0, r->end - r->p);
  if (!nul) {
    r->bad = true;
    return "";
  }
  const char* s = (const char*)r->p;
  r->p = nul + 1;
  return s;
}

// A name field: a string, or 0xFF and a 16-bit resource number (returned in *number).
static const char* TakeName(Reader* r, int* number) {
  *number = -1;
  if (r->p < r->end && *r->p == 0xFF) {
    r->p++;
    *number = (int)Take(r, 2);
    return "";
  }
  return TakeString(r);
}

struct DlgItem {
  int x, y, cx, cy, id;
  DWORD style;
  const char* cls;
  const char* text;
  int resource;
};

static bool TakeItem(Reader* r, DlgItem* item) {
  static const char* const kClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
  item->x = (int16_t)Take(r, 2);
  item->y = (int16_t)Take(r, 2);
  item->cx = (int16_t)Take(r, 2);
  item->cy = (int16_t)Take(r, 2);
  item->id = Take(r, 2);
  item->style = Take(r, 4);
  if (r->p < r->end && *r->p >= 0x80) {
    unsigned k = Take(r, 1) - 0x80;
    item->cls = k < 6 ? kClasses[k] : "";
  } else {
    item->cls = TakeString(r);
  }
  item->text = TakeName(r, &item->resource);
  unsigned extra = Take(r, 1);
  if (!r->bad && (unsigned)(r->end - r->p) < extra) r->bad = true;
  if (!r->bad) r->p += extra;
  return !r->bad;
}

// ---- Fonts and dialog units ----

HFONT WinDialogFont(bool bold) {
  enum { DPI = 96 };   // what GetDeviceCaps(LOGPIXELSY) tells of the screen here
  LOGFONT lf;
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = (int16_t)-((8 * DPI + 36) / 72);
  lf.lfWeight = bold ? 700 : 400;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  return CreateFontIndirect(&lf);
}

void WinBaseUnits(HDC dc, int* x, int* y) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  *x = ((int)LOWORD(GetTextExtent(dc, kLetters, 52)) / 26 + 1) / 2;
  *y = tm.tmHeight;
  if (*x < 1) *x = 1;
  if (*y < 1) *y = 1;
}

HDC WinMeasureDC(HFONT font, int* bx, int* by) {
  HDC dc = CreateDC("DISPLAY", 0, 0, 0);
  if (dc) {
    if (font) SelectObject(dc, font);
    WinBaseUnits(dc, bx, by);
  }
  return dc;
}

static int MulDivRound(int a, int b, int c) { return (a * b + (a * b >= 0 ? c / 2 : -c / 2)) / c; }

// A rectangle in dialog units (x, y, width, height) to pixels, from the base units.
static RECT DluToPixels(int x, int y, int cx, int cy, int bx, int by) {
  RECT r = {MulDivRound(x, bx, 4), MulDivRound(y, by, 8), MulDivRound(cx, bx, 4), MulDivRound(cy, by, 8)};
  return r;
}

HFONT WinSelectWindowFont(HDC dc, HWND window) {
  Window* w = WinPtr(window);
  return (w && w->font) ? SelectObject(dc, w->font) : 0;
}

// ---- DialogBoxIndirect ----

// A control the Tab key can reach: a tab stop, visible and enabled.
static bool IsTabStop(const Window* w) {
  return (w->style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE);
}

// The first tab stop after `after` (0: from the start).
static HWND NextTabStop(HWND dialog, HWND after) {
  for (HWND c = WinNextChild(dialog, after); c; c = WinNextChild(dialog, c))
    if (IsTabStop(WinPtr(c))) return c;
  return 0;
}

static HWND FirstTabStop(HWND dialog) { return NextTabStop(dialog, 0); }

static HWND CreateFromTemplate(const BYTE* data, DWORD size, HINSTANCE instance, HWND owner,
                               DLGPROC proc) {
  Reader r = {data, data + size, false};
  DWORD style = Take(&r, 4);
  int count = Take(&r, 1);
  int x = (int16_t)Take(&r, 2), y = (int16_t)Take(&r, 2);
  int cx = (int16_t)Take(&r, 2), cy = (int16_t)Take(&r, 2);
  int number;
  TakeName(&r, &number);                     // menu: dialogs here have none
  const char* cls = TakeString(&r);
  const char* caption = TakeString(&r);
  int points = 0;
  if (style & DS_SETFONT) {
    points = Take(&r, 2);
    TakeString(&r);                          // face: every dialog uses the one dialog font
  }
  // Every record is read before anything is made: a damaged template makes nothing.
  Reader items = r;
  DlgItem item;
  for (int i = 0; i < count; i++)
    if (!TakeItem(&r, &item)) return 0;
  if (r.bad) return 0;

  HFONT font = (style & DS_SETFONT) && points ? WinDialogFont(!(style & DS_3DLOOK)) : 0;
  int bx = 8, by = 16;
  HDC dc = WinMeasureDC(font, &bx, &by);
  if (dc) DeleteDC(dc);
  int ox = 0, oy = 0;
  if (owner) WinScreenClientOrigin(owner, &ox, &oy);
  RECT in;
  WinStyleInsets(style, false, &in);
  RECT px = DluToPixels(x, y, cx, cy, bx, by);   // right and bottom hold the size
  int left = ox + px.left - in.left, top = oy + px.top - in.top;
  int width = px.right + in.left + in.right;
  int height = px.bottom + in.top + in.bottom;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  HWND dialog = CreateWindow(cls[0] ? cls : "#32770", caption, (style & ~(WS_VISIBLE | WS_CHILD)),
                             left, top, width, height, owner, 0, instance, 0);
  Window* d = WinPtr(dialog);
  if (!d) {
    if (font) DeleteObject(font);
    return 0;
  }
  d->dlgProc = proc;
  d->font = font;
  d->ctl[0] = style & WS_VISIBLE ? 1 : 0;
  for (int i = 0; i < count; i++) {
    TakeItem(&items, &item);
    px = DluToPixels(item.x, item.y, item.cx, item.cy, bx, by);
    HWND c = CreateWindow(item.cls, item.text, item.style | WS_CHILD, px.left, px.top, px.right,
                          px.bottom, dialog, (WORD)item.id, instance, 0);
    if (!c) {
      DestroyWindow(dialog);
      if (font) DeleteObject(font);
      return 0;
    }
    if (item.resource >= 0) {
      HICON icon = LoadIcon(instance, MAKEINTRESOURCE(item.resource));
      if (icon) SendMessage(c, STM_SETICON, icon, 0);
    }
    if (font) SendMessage(c, WM_SETFONT, font, 0);
  }
  return dialog;
}

int DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc) {
  const BYTE* data = dialogTemplate ? (const BYTE*)GlobalLock(dialogTemplate) : 0;
  if (!data) return -1;
  HWND dialog = CreateFromTemplate(data, GlobalSize(dialogTemplate), instance, owner, proc);
  GlobalUnlock(dialogTemplate);
  if (!dialog) return -1;
  HWND first = FirstTabStop(dialog);
  if (SendMessage(dialog, WM_INITDIALOG, first, 0) && first && WinPtr(first)) SetFocus(first);
  if (TheRunMode.passwordStdin) WinAnswerPassword(dialog);
  Window* d = WinPtr(dialog);
  return WinRunModal(dialog, owner, d && d->ctl[0], 0, 0);
}

int WinRunModal(HWND dialog, HWND owner, bool show, HWND focus, HFONT font) {
  Window* d = WinPtr(dialog);
  HWND ownerTop = WinTopLevel(owner);
  bool disabled = false;
  if (d && !d->dlgEnded) {
    if (ownerTop && IsWindowEnabled(ownerTop)) {
      EnableWindow(ownerTop, FALSE);
      disabled = true;
    }
    if (show) ShowWindow(dialog, SW_SHOW);
    if (focus) SetFocus(focus);
  }
  int result = WinModalLoop(dialog);
  if (disabled && WinPtr(ownerTop)) EnableWindow(ownerTop, TRUE);
  if ((d = WinPtr(dialog)) != 0) {
    font = d->font;
    DestroyWindow(dialog);
  }
  if (font) DeleteObject(font);
  if (ownerTop && WinPtr(ownerTop) && IsWindowVisible(ownerTop)) WinActivate(ownerTop);
  return result;
}

void EndDialog(HWND dialog, int result) {
  Window* d = WinPtr(dialog);
  if (!d) return;
  d->dlgEnded = 1;
  d->dlgResult = result;
  wmActivity++;
  ShowWindow(dialog, SW_HIDE);
}

HWND GetDlgItem(HWND dialog, int id) {
  for (HWND c = WinNextChild(dialog, 0); c; c = WinNextChild(dialog, c))
    if (WinPtr(c)->id == (WORD)id) return c;
  return 0;
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) { SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int max) {
  return GetWindowText(GetDlgItem(dialog, id), buffer, max);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

// ---- The dialog class ----

static WORD DefaultId(HWND dialog) {
  Window* d = WinPtr(dialog);
  if (d->defId) return d->defId;
  for (HWND c = WinNextChild(dialog, 0); c; c = WinNextChild(dialog, c)) {
    Window* w = WinPtr(c);
    if (!strcmp(wmClasses[w->cls].name, "BUTTON") && (w->style & 0x0F) == BS_DEFPUSHBUTTON)
      return w->id;
  }
  return 0;
}

LRESULT DialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* d = WinPtr(window);
  if (!d) return 0;
  if (d->dlgProc) {
    bool open = !d->dlgEnded && !d->msgBox;
    BOOL handled = d->dlgProc(window, message, wParam, lParam);
    d = WinPtr(window);
    // The run record notes a dialog that its Cancel command ended.
    if (open && message == WM_COMMAND && wParam == IDCANCEL && d && d->dlgEnded) TheRunMode.cancelled = true;
    if (handled || !d) return handled;
  } else if (message == WM_INITDIALOG) {
    return 1;
  }
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(window, &r);
      GdiFillSolid((HDC)wParam, &r, WinBackColor(window));
      return 1;
    }
    case WM_CLOSE: WinPressButton(window, IDCANCEL); return 0;
    case DM_SETDEFID: d->defId = wParam; return 1;
    case DM_GETDEFID: {
      WORD id = DefaultId(window);
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case WM_SETFOCUS: {
      HWND f = WinIsDescendant(d->lastFocus, window) && d->lastFocus != window ? d->lastFocus
                                                                             : FirstTabStop(window);
      if (f) SetFocus(f);
      return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// ---- The dialog keyboard ----

static UINT DlgCode(HWND window) { return window ? (UINT)SendMessage(window, WM_GETDLGCODE, 0, 0) : 0; }

void WinPressButton(HWND dialog, int id) {
  HWND b = GetDlgItem(dialog, id);
  if (b && !IsWindowEnabled(b)) return;
  SendMessage(dialog, WM_COMMAND, (WPARAM)id, MAKELONG(b, BN_CLICKED));
}

static void MoveTab(HWND dialog, bool back) {
  HWND order[WM_MAX_WINDOWS];
  int n = 0, at = -1;
  for (HWND c = WinNextChild(dialog, 0); c; c = WinNextChild(dialog, c)) {
    Window* w = WinPtr(c);
    if (c == wmFocus) at = n;
    if (IsTabStop(w) || c == wmFocus) order[n++] = c;
  }
  if (!n) return;
  for (int step = 1; step <= n; step++) {
    int i = at < 0 ? (back ? n - step : step - 1) : ((at + (back ? -step : step)) % n + n) % n;
    Window* w = WinPtr(order[i]);
    if ((w->style & WS_TABSTOP) && !(w->style & WS_DISABLED)) {
      SetFocus(order[i]);
      return;
    }
  }
}

// The control whose text marks `ch` with '&'.
static HWND FindMnemonic(HWND dialog, BYTE ch) {
  for (HWND c = WinNextChild(dialog, 0); c; c = WinNextChild(dialog, c)) {
    Window* w = WinPtr(c);
    if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
    for (const char* p = w->text; (p = strchr(p, '&')) != 0; p += 2) {
      if (p[1] == '&') continue;
      if (p[1] && tolower((BYTE)p[1]) == tolower(ch)) return c;
      break;
    }
  }
  return 0;
}

static bool IsPushButton(HWND c) {
  Window* w = WinPtr(c);
  return w && !strcmp(wmClasses[w->cls].name, "BUTTON");
}

bool WinDialogKey(HWND dialog, const MSG* msg) {
  if (!WinIsDescendant(msg->hwnd, dialog)) return false;
  UINT code = DlgCode(wmFocus && WinIsDescendant(wmFocus, dialog) ? wmFocus : 0);
  if (code & DLGC_WANTALLKEYS) return false;
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_TAB:
        if (code & DLGC_WANTTAB) return false;
        MoveTab(dialog, WinKeyDown(VK_SHIFT));
        return true;
      case VK_RETURN: {
        if (code & DLGC_DEFPUSHBUTTON) {
          WinPressButton(dialog, WinPtr(wmFocus)->id);
          return true;
        }
        LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
        WinPressButton(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : (WORD)IDOK);
        return true;
      }
      case VK_ESCAPE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
        return true;
      }
      default: return false;
    }
  }
  if ((msg->message == WM_CHAR && !(code & DLGC_WANTCHARS)) || msg->message == WM_SYSCHAR) {
    HWND c = FindMnemonic(dialog, (BYTE)msg->wParam);
    if (!c) return msg->message == WM_SYSCHAR;
    if (IsPushButton(c)) {
      SetFocus(c);
      WinPressButton(dialog, WinPtr(c)->id);
    } else {
      // A label hands the focus to the next control that takes it.
      HWND next = NextTabStop(dialog, c);
      if (next) SetFocus(next);
    }
    return true;
  }
  return false;
}

// ---- The modal loop ----

// The modal windows that are up, innermost last; set while a modal loop itself waits.
static HWND wmModal[8];
static int wmModalDepth;
static bool wmModalWaiting;

// The dialog's default push button when it has one that is enabled and visible; its id goes
// to *id (also when there is none: a message box takes it as its answer).
static HWND UsableDefault(HWND dialog, WORD* id) {
  LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  *id = LOWORD(def);
  HWND b = HIWORD(def) == DC_HASDEFID ? GetDlgItem(dialog, *id) : 0;
  return b && IsWindowEnabled(b) && IsWindowVisible(b) ? b : 0;
}

// Nothing else to do: the hook acts as the user; without it (or when it did nothing) the
// unattended rule: a message box takes the queued answer or its default button; a dialog gets
// its default button pressed once, then Cancel (id 2), then it is ended.
static void Idle(HWND dialog, int* stage) {
  DWORD before = wmActivity;
  bool hooked = DriverRunIdleHook(dialog);
  if (hooked && wmActivity != before) return;
  if (Display()->interactive) {
    if (!hooked) {
      wmModalWaiting = true;
      WaitMessage();
      wmModalWaiting = false;
    }
    return;
  }
  Window* d = WinPtr(dialog);
  if (!d || d->dlgEnded) return;
  WORD id;
  if (d->msgBox) {
    int answer = DriverTakeAnswer();
    if (!answer || !GetDlgItem(dialog, answer)) {
      UsableDefault(dialog, &id);
      answer = id;
    }
    WinPressButton(dialog, answer);
    return;
  }
  int s = (*stage)++;
  if (s == 0) {
    if (UsableDefault(dialog, &id)) WinPressButton(dialog, id);
  } else if (s == 1) {
    TheRunMode.unanswered = true;
    WinPressButton(dialog, IDCANCEL);
  } else {
    EndDialog(dialog, IDCANCEL);
  }
}


// A handler of the innermost modal window waits in a loop of its own (it pumps the queue and
// calls WaitMessageTimeout). Unattended and without an idle hook (a hook is a test acting as
// the user, which drives such waits itself), that window's default button is pressed once,
// unless it is Cancel or disabled: a default that would only ask whether to cancel is left
// alone, and the wait ends by itself.
void WinWaitIdle() {
  if (wmModalWaiting || !wmModalDepth || DriverHasIdleHook() || Display()->interactive) return;
  HWND dialog = wmModal[wmModalDepth - 1];
  Window* d = WinPtr(dialog);
  if (!d || d->dlgEnded || d->ctl[2]) return;
  WORD id;
  HWND b = UsableDefault(dialog, &id);
  if (!b || id == IDCANCEL) return;
  d->ctl[2] = 1;
  PostMessage(dialog, WM_COMMAND, id, MAKELONG(b, BN_CLICKED));
}

int WinModalLoop(HWND dialog) {
  if (wmModalDepth < 8) wmModal[wmModalDepth] = dialog;
  wmModalDepth++;
  int stage = 0;
  DWORD busy = GetTickCount();
  for (Window* d; (d = WinPtr(dialog)) != 0 && !d->dlgEnded;) {
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(m.wParam);
        break;
      }
      if (m.message != WM_TIMER) busy = GetTickCount();
      if (!WinDialogKey(dialog, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      continue;
    }
    long t = WinMsUntilTimer();
    if (t >= 0 && t <= IDLE_MOMENT_MS && GetTickCount() - busy < BUSY_GRACE_MS) {
      wmModalWaiting = true;
      WaitMessageTimeout((DWORD)t);
      wmModalWaiting = false;
      continue;
    }
    Idle(dialog, &stage);
  }
  wmModalDepth--;
  Window* d = WinPtr(dialog);
  return d && d->dlgEnded ? d->dlgResult : IDCANCEL;
}

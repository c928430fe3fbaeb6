// The test driver of the headless screen: acts as the user, looks at windows, records message
// boxes and runs the idle hook of the modal loops.
#include "platform/win16/driver.h"
#include "platform/win16/wm.h"
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

enum { MAX_RECORDS = 48, MAX_ANSWERS = 32 };

[[maybe_unused]] static MessageBoxRecord wmRecords[MAX_RECORDS];
static int wmRecordCount;
[[maybe_unused]] static int wmAnswers[MAX_ANSWERS];
static int wmAnswerHead, wmAnswerCount;
static bool wmEcho = true;   // an unattended run tells what it answered; DriverReset turns it off
static bool wmEchoedDialog;  // the first dialog's texts have been told
static DriverIdleHook wmHook;
static void* wmHookContext;

void DriverReset() {
  WinResetWindows();
  DriverResetState();
  DisplayUseHeadless();
}

void DriverResetState() {
  wmRecordCount = wmAnswerHead = wmAnswerCount = 0;
  wmEcho = false;
  wmEchoedDialog = false;
  wmHook = 0;
  wmHookContext = 0;
}

// ---- The echo of an unattended run, on standard error in the locale's character set ----

static void Echo(const char* text, const char* after) {
  static char out[4096];
  DisplayText(text, out, sizeof out, DisplayUtf8());
  fputs(out, stderr);
  fputs(after, stderr);
}

void DriverEchoBox(LPCSTR caption, LPCSTR text) {
  if (!wmEcho || Display()->interactive) return;
  Echo(caption, ": ");
  Echo(text, "\n");
}

// The answer a box took, after its text.
static void EchoAnswer(int answer) {
  const char* name = answer == IDOK ? "OK" : answer == IDCANCEL ? "Cancel" : answer == IDYES ? "Yes" : answer == IDNO ? "No" : 0;
  if (name && wmEcho && !Display()->interactive) fprintf(stderr, "  -> %s\n", name);
}

// The first dialog shown (the main dialog: the packager's message) is told once, as it is
// first drawn: its caption and the texts of its statics.
void DriverEchoDialog(HWND top) {
  Window* w = WinPtr(top);
  if (wmEchoedDialog || !wmEcho || !w || w->msgBox || !(w->style & WS_VISIBLE)) return;
  const char* sep = ": ";
  for (HWND c = WinNextChild(top, 0); c; c = WinNextChild(top, c)) {
    Window* s = WinPtr(c);
    if (strcasecmp(wmClasses[s->cls].name, "STATIC") || (s->style & 0x0F) == SS_ICON || !s->text[0])
      continue;
    if (!wmEchoedDialog) Echo(w->text, sep);
    wmEchoedDialog = true;
    Echo(s->text, "\n");
  }
  wmEchoedDialog = true;   // told once, as first drawn: a status text shown later is not its message
}

#ifdef TVSE_STUB_IMAGE
// The shipped program has no test driver: nothing queues answers, records boxes or hooks idle.
int DriverTakeAnswer() { return 0; }
void DriverRecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type, int answer) { EchoAnswer(answer); }
bool DriverHasIdleHook() { return false; }
bool DriverRunIdleHook(HWND modal) { return false; }
#else
void DriverQueueAnswer(int answer) {
  if (wmAnswerCount < MAX_ANSWERS) wmAnswers[(wmAnswerHead + wmAnswerCount++) % MAX_ANSWERS] = answer;
}

int DriverTakeAnswer() {
  if (!wmAnswerCount) return 0;
  int a = wmAnswers[wmAnswerHead];
  wmAnswerHead = (wmAnswerHead + 1) % MAX_ANSWERS;
  wmAnswerCount--;
  return a;
}

int DriverMessageBoxCount() { return wmRecordCount; }

const MessageBoxRecord* DriverMessageBox(int index) {
  return index >= 0 && index < wmRecordCount && index < MAX_RECORDS ? &wmRecords[index] : 0;
}

void DriverRecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type, int answer) {
  EchoAnswer(answer);
  if (wmRecordCount++ >= MAX_RECORDS) return;
  MessageBoxRecord* r = &wmRecords[wmRecordCount - 1];
  r->owner = owner;
  snprintf(r->caption, sizeof r->caption, "%s", caption);
  snprintf(r->text, sizeof r->text, "%s", text);
  r->type = type;
  r->answer = answer;
}

void DriverSetEcho(bool on) { wmEcho = on; }

void DriverSetIdleHook(DriverIdleHook hook, void* context) {
  wmHook = hook;
  wmHookContext = context;
}

bool DriverHasIdleHook() { return wmHook != 0; }

bool DriverRunIdleHook(HWND modal) {
  if (!wmHook) return false;
  wmHook(modal, wmHookContext);
  return true;
}
#endif

// ---- Acting as the user ----

// Input reaches only windows that could take it: shown and enabled, in an enabled top level.
static bool Reachable(HWND window) {
  return WinReallyVisible(window) && IsWindowEnabled(window) && IsWindowEnabled(WinTopLevel(window));
}

void DriverClickAt(HWND window, int x, int y) {
  if (!Reachable(window)) return;
  HWND target = wmCapture ? wmCapture : window;
  LPARAM at = MAKELONG(x, y);
  WinQueueInput(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  WinQueueInput(target, WM_LBUTTONUP, 0, at);
}

void DriverClick(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  DriverClickAt(window, r.right / 2, r.bottom / 2);
}

// Keys go to the focus when, as they are taken from the queue, it lies inside `window`; else
// to `window` itself.
static HWND KeyTarget(HWND window) { return window ? window : wmFocus ? wmFocus : wmActive; }

static void Key(HWND window, WORD vk, BYTE ch) {
  HWND t = KeyTarget(window);
  if (!Reachable(t)) return;
  WinQueueInput(t, WM_KEYDOWN, vk, (LPARAM)(1 | ((DWORD)ch << 16)), true);
  WinQueueInput(t, WM_KEYUP, vk, (LPARAM)(0xC0000001u | ((DWORD)ch << 16)), true);
}

static BYTE KeyChar(WORD vk, bool shift) {
  if (vk == VK_RETURN) return '\r';
  if (vk == VK_ESCAPE) return 0x1B;
  if (vk == VK_BACK) return 8;
  if (vk == VK_TAB) return '\t';
  if (vk == VK_SPACE || (vk >= '0' && vk <= '9')) return (BYTE)vk;
  if (vk >= 'A' && vk <= 'Z') return (BYTE)(shift ? vk : vk + 32);
  return 0;
}

void DriverKey(HWND window, WORD virtualKey) { Key(window, virtualKey, KeyChar(virtualKey, false)); }

void DriverKeyShifted(HWND window, WORD virtualKey) {
  HWND t = KeyTarget(window);
  if (!Reachable(t)) return;
  WinQueueInput(t, WM_KEYDOWN, VK_SHIFT, 1, true);
  Key(window, virtualKey, KeyChar(virtualKey, true));
  WinQueueInput(t, WM_KEYUP, VK_SHIFT, (LPARAM)0xC0000001u, true);
}

void DriverType(HWND window, const char* text) {
  for (; *text; text++) {
    BYTE c = (BYTE)*text;
    WORD vk = isalnum(c) ? (WORD)toupper(c) : c == ' ' ? VK_SPACE : 0;
    Key(window, vk, c);
  }
}

void DriverClose(HWND window) {
  HWND top = WinTopLevel(window);
  if (Reachable(top)) WinQueueInput(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DriverClickCaption(HWND window) {
  HWND top = WinTopLevel(window);
  if (!Reachable(top)) return;
  RECT r;
  GetWindowRect(top, &r);
  LPARAM at = MAKELONG((r.left + r.right) / 2, r.top + 8);   // screen coordinates
  WinQueueInput(top, WM_NCLBUTTONDOWN, 2, at);                // 2: on the caption
  WinQueueInput(top, WM_NCLBUTTONUP, 2, at);
}

// ---- Looking ----

int DriverTopWindows(HWND* windows, int max) { return DisplayTopWindows(windows, max); }

HWND DriverFindChild(HWND parent, int id) { return GetDlgItem(parent, id); }
bool DriverIsVisible(HWND window) { return IsWindowVisible(window); }
bool DriverIsEnabled(HWND window) { return IsWindow(window) && IsWindowEnabled(window); }
int DriverGetText(HWND window, char* buffer, int max) { return GetWindowText(window, buffer, max); }

bool DriverChildRect(HWND window, RECT* rect) {
  Window* w = WinPtr(window);
  if (!w) return false;
  *rect = w->rect;
  return true;
}

int DriverCursorShape() { return WinCurrentCursor(); }
void DriverFailTimers(bool fail) { wmFailTimers = fail; }

const uint32_t* DriverScreen(int* width, int* height) { return DisplayCompose(width, height); }

const uint32_t* DriverWindowPixels(HWND top, int* width, int* height, int* stride) {
  Window* w = WinPtr(top);
  if (!w || w->parent) return 0;
  *width = w->surface.width;
  *height = w->surface.height;
  *stride = w->surface.stride;
  return w->surface.pixels;
}

void DriverAdvanceClock(DWORD ms) { wmClockOffset += ms; }

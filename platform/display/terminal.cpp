// The terminal display: the windows as lines of text drawn with plain ANSI sequences (plain
// lines when TERM is dumb), keys from standard input turned into the stand-in's key messages.
// Unlike the other backends it shows the controls inside a window, which it reads straight
// from the window manager's records (wm.h): class, style, text, icon, focus and child order.
#include "platform/display/display.h"
#include "platform/dos/dos.h"
#include "platform/win16/wm.h"
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

enum {
  LINES_MAX = 80, LINE_BYTES = 1024, COLS_MAX = 250, DRAWN_MAX = 128, DRAW_EVERY_MS = 40,
  ESC_WAIT_MS = 30, FIELD = 24, BAR_MAX = 40
};

static struct termios tSaved;          // the mode the terminal was found in
static volatile sig_atomic_t tHeld;    // the terminal is in our mode and on our screen
static volatile sig_atomic_t tResized, tStopped;
static bool tDumb, tUtf8, tGiven, tEnded;   // tGiven: a started command has it; tEnded: no input
static bool tDirty, tWhole;            // something changed; everything must be drawn again
static int tCols = 80, tRows = 24;
static DWORD tLastDraw;
static char tShown[LINES_MAX][LINE_BYTES];   // the lines on the screen now
static int tShownCount;
static char tNew[LINES_MAX][LINE_BYTES];     // the lines being made
static int tCount, tCol, tLength;            // lines made, columns and bytes of the current one
static int tCursorLine, tCursorCol;          // where the edit field with the focus wants it
static char tDrawn[WM_MAX_WINDOWS + 1][DRAWN_MAX];   // the text GDI last drew into each window:
                                                     // shown for the meter and a dialog itself
static char tOut[16384];   // standard error's buffer while the terminal is ours

static const char kRestore[] = "\33[0m\33[?25h\33[?1049l";

// ---- Output ----

static void Out(const char* s) { fputs(s, stderr); }

static void OutAt(int row, int col, const char* then) { fprintf(stderr, "\33[%d;%dH%s", row, col, then); }

// ---- Making lines ----

static void Bytes(const char* s, int n) {
  if (tLength + n >= LINE_BYTES) return;
  memcpy(tNew[tCount] + tLength, s, n);
  tLength += n;
  tNew[tCount][tLength] = 0;
}

static void Esc(const char* sequence) {
  if (!tDumb) Bytes(sequence, (int)strlen(sequence));
}

// Bytes of the character at s in the output set.
static int CharBytes(const char* s) {
  BYTE c = (BYTE)*s;
  int n = !tUtf8 || c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  for (int i = 1; i < n; i++)
    if (!s[i]) return i;
  return n;
}

// Text in the output set, `n` bytes of it, cut at the last column (a full line would wrap).
static void Visible(const char* s, int n = -1) {
  if (n < 0) n = (int)strlen(s);
  for (int i = 0; i < n;) {
    int k = CharBytes(s + i);
    if (tCol < tCols - 1) Bytes(s + i, k), tCol++;
    i += k;
  }
}

static void EndLine() {
  if (tCount < LINES_MAX - 1) tCount++;
  tNew[tCount][0] = 0;
  tCol = tLength = 0;
}

// Columns of n bytes of text; with `prefix`, '&' marks the next character and "&&" is one '&'.
static int Columns(const char* s, int n, bool prefix) {
  int cols = 0;
  for (int i = 0; i < n; cols++) {
    if (prefix && s[i] == '&' && i + 1 < n) i++;
    i += CharBytes(s + i);
  }
  return cols + (tDumb && prefix && memchr(s, '&', n) ? 2 : 0);
}

// Text with its mnemonic marked: underlined, or in brackets on a dumb terminal.
static void Marked(const char* s, int n, bool prefix) {
  for (int i = 0; i < n;) {
    bool mark = prefix && s[i] == '&' && i + 1 < n && s[i + 1] != '&';
    if (prefix && s[i] == '&' && i + 1 < n) i++;
    int k = CharBytes(s + i);
    if (mark) Esc("\33[4m");
    if (mark && tDumb) Visible("[");
    Visible(s + i, k);
    if (mark && tDumb) Visible("]");
    if (mark) Esc("\33[24m");
    i += k;
  }
}

// A text in the output set, word-wrapped to the terminal's width after an indent of two.
static void Wrapped(const char* text, bool prefix) {
  int width = tCols - 5 < 10 ? 10 : tCols - 5;
  for (const char* p = text;;) {
    const char* end = strchr(p, '\n');
    if (!end) end = p + strlen(p);
    do {
      const char* cut = p;
      for (int cols = 0; cut < end;) {
        const char* e = cut;
        while (e < end && *e == ' ') e++;
        while (e < end && *e != ' ') e++;
        int add = Columns(cut, (int)(e - cut), prefix);
        if (cols + add > width && cut > p) break;
        cols += add;
        cut = e;
      }
      Visible("  ");
      Marked(p, (int)(cut - p), prefix);
      EndLine();
      for (p = cut; p < end && *p == ' ';) p++;
    } while (p < end);
    if (!*end || !end[1]) return;
    p = end + 1;
  }
}

// ---- The windows as text ----

static bool IsClass(const Window* w, const char* name) { return !strcasecmp(wmClasses[w->cls].name, name); }

static bool IsPushButton(const Window* w) { return IsClass(w, "BUTTON") && (w->style & 0x0F) <= BS_DEFPUSHBUTTON; }

static const char* Converted(const char* text) {
  static char out[LINE_BYTES * 2];
  DisplayText(text, out, sizeof out, tUtf8);
  return out;
}

static void Button(HWND h, bool topmost) {
  Window* b = WinPtr(h);
  const char* t = Converted(b->text);
  bool def = (b->style & 0x0F) == BS_DEFPUSHBUTTON, focus = topmost && wmFocus == h;
  if (focus) Esc("\33[7m");
  if (!IsWindowEnabled(h)) Esc("\33[2m");
  if (tDumb && focus) Visible("*");
  Visible(def ? "<<" : "< ");
  Marked(t, (int)strlen(t), true);
  Visible(def ? ">>" : " >");
  Esc("\33[0m");
  Visible("  ");
}

static void Edit(HWND h) {
  Window* e = WinPtr(h);
  const char* t = e->style & ES_PASSWORD ? "" : Converted(e->text);
  int length = e->style & ES_PASSWORD ? (int)strlen(e->text) : Columns(t, (int)strlen(t), false);
  int shown = length < FIELD ? length : FIELD;
  Visible("  [");
  if (e->style & ES_PASSWORD) {
    for (int i = 0; i < shown; i++) Visible("*");
  } else {
    int skip = length - shown;   // the end of a long text, where one types
    while (skip-- > 0) t += CharBytes(t);
    Visible(t);
  }
  for (int i = shown; i < FIELD; i++) Visible(" ");
  Visible("]");
  if (wmFocus == h) tCursorLine = tCount, tCursorCol = 3 + shown;
  EndLine();
}

// A control of a class of the program's own (the meter) as a bar: the share of its top pixel
// row in the highlight colour, the text it drew last and the percentage.
static void Bar(HWND h) {
  Window* top = WinPtr(WinTopLevel(h));
  RECT r;
  GetClientRect(h, &r);
  int x, y, filled = 0;
  WinClientOrigin(h, &x, &y);
  COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
  uint32_t ink = (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
  const Surface* s = &top->surface;
  for (int i = 0; s->pixels && i < r.right && y < s->height && x + i < s->width; i++)
    filled += (s->pixels[y * s->stride + x + i] & 0xFFFFFF) == ink;
  int percent = r.right > 0 ? filled * 100 / r.right : 0;
  int bar = tCols - 14 > BAR_MAX ? BAR_MAX : tCols - 14 < 10 ? 10 : tCols - 14;
  Visible("  [");
  for (int i = 0; i < bar; i++) Visible(i < percent * bar / 100 ? "#" : ".");
  char p[16];
  snprintf(p, sizeof p, "] %3d%%  ", percent);
  Visible(p);
  Visible(Converted(tDrawn[h]));
  EndLine();
}

static void Control(HWND h) {
  Window* w = WinPtr(h);
  if (IsClass(w, "EDIT")) return Edit(h);
  if (!IsClass(w, "STATIC") && !IsClass(w, "BUTTON")) return Bar(h);
  if ((w->style & 0x0F) == SS_ICON) {
    const char* word = w->icon == LoadIcon(0, IDI_HAND) ? "[Stop]" : w->icon == LoadIcon(0, IDI_QUESTION) ? "[Question]" : 0;
    if (word) {
      Visible("  ");
      Esc("\33[1m");
      Visible(word);
      Esc("\33[0m");
      EndLine();
    }
    return;
  }
  if (w->text[0]) Wrapped(Converted(w->text), !(w->style & 0x80));   // 0x80: no mnemonics
}

// One top-level window: its caption as a bar, its other controls in the order they were made, the text drawn
// on it (the credit banner) and its push buttons in a row.
static void Block(HWND top, bool topmost) {
  Window* w = WinPtr(top);
  Esc(topmost ? "\33[7m" : "\33[2;7m");
  Visible(tDumb ? "== " : " ");
  Visible(Converted(w->text));
  if (tDumb) Visible(" ==");
  while (!tDumb && tCol < tCols - 1) Visible(" ");
  Esc("\33[0m");
  EndLine();
  EndLine();
  for (HWND c = WinNextChild(top, 0); c; c = WinNextChild(top, c))
    if (WinReallyVisible(c) && !IsPushButton(WinPtr(c))) Control(c);
  if (tDrawn[top][0]) Wrapped(Converted(tDrawn[top]), false);
  EndLine();
  Visible("  ");
  for (HWND c = WinNextChild(top, 0); c; c = WinNextChild(top, c))
    if (WinReallyVisible(c) && IsPushButton(WinPtr(c))) Button(c, topmost);
  EndLine();
  EndLine();
}

// Every visible top level, the bottom one first; what does not fit loses its first lines.
static void Draw() {
  tCount = tCol = tLength = 0;
  tNew[0][0] = 0;
  tCursorLine = -1;
  HWND tops[WM_MAX_WINDOWS];
  int n = 0;
  for (HWND h; n < WM_MAX_WINDOWS && (h = WinTopmost(n ? WinPtr(tops[n - 1])->z : 0xFFFFFFFF, WS_VISIBLE, 0)) != 0;)
    tops[n++] = h;
  while (n-- > 0) Block(tops[n], n == 0);
  int first = tCount > tRows ? tCount - tRows : 0, count = tCount - first;
  if (!tDumb) Out(tWhole ? "\33[?25l\33[H\33[2J" : "\33[?25l");
  for (int i = 0; i < count; i++) {
    const char* line = tNew[first + i];
    if (!tWhole && i < tShownCount && !strcmp(tShown[i], line)) continue;
    if (tDumb) fprintf(stderr, "%s\n", line);
    else fprintf(stderr, "\33[%d;1H%s\33[0m\33[K", i + 1, line);
    strcpy(tShown[i], line);
  }
  if (!tDumb && count < tShownCount) OutAt(count + 1, 1, "\33[J");
  if (!tDumb && tCursorLine >= first) OutAt(tCursorLine - first + 1, tCursorCol + 1, "\33[?25h");
  tShownCount = count;
  fflush(stderr);
  tDirty = tWhole = false;
  tLastDraw = GetTickCount();
}

// ---- Keys ----

static void Send(UINT down, WORD vk, BYTE ch) {
  HWND top = wmActive;
  if (!top) return;
  DisplayInputKey(top, down, vk, ch);
  DisplayInputKey(top, down == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
}

// One byte as a key; after Escape (`alt`) as the key with Alt held.
static void Char(BYTE c, bool alt) {
  WORD vk = 0;
  BYTE ch = c;
  if (c == '\r' || c == '\n') vk = VK_RETURN, ch = '\r';
  else if (c == '\t') vk = VK_TAB;
  else if (c == 0x7F || c == 8) vk = VK_BACK, ch = 8;
  else if (c == ' ') vk = VK_SPACE;
  else if (c >= 'a' && c <= 'z') vk = (WORD)(c - 32);
  else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) vk = c;
  else if (c < 0x20 || c == 0x7F) return;
  else if (c >= 0x80) ch = c >= 0xA0 ? c : 0;   // a Latin-1 terminal
  Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, ch);
}

// The sequences of the cursor and editing keys: final byte, first number (0 none), key.
struct KeySequence {
  char final;
  BYTE number;
  BYTE vk;
};
static const KeySequence kSequences[] = {
    {'A', 0, VK_UP},   {'B', 0, VK_DOWN}, {'C', 0, VK_RIGHT}, {'D', 0, VK_LEFT},  {'H', 0, VK_HOME},
    {'F', 0, VK_END},  {'~', 1, VK_HOME}, {'~', 7, VK_HOME},  {'~', 4, VK_END},   {'~', 8, VK_END},
    {'~', 3, VK_DELETE}};

// One key from the bytes at b (NUL-terminated after n); returns the bytes it took.
static int Key(const BYTE* b, int n) {
  if (b[0] == 0x1B && n > 1 && (b[1] == '[' || b[1] == 'O')) {
    int i = 2, number = 0;
    bool more = false;
    for (; i < n && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';'); i++) {
      if (b[i] == ';') more = true;
      else if (!more) number = number * 10 + b[i] - '0';
    }
    if (i >= n) return n;
    if (b[i] == 'Z') {   // Shift-Tab
      DisplayInputKey(wmActive, WM_KEYDOWN, VK_SHIFT, 0);
      Send(WM_KEYDOWN, VK_TAB, '\t');
      DisplayInputKey(wmActive, WM_KEYUP, VK_SHIFT, 0);
    }
    for (const KeySequence& k : kSequences)
      if (k.final == b[i] && (k.number == number || (number == 1 && k.final != '~'))) Send(WM_KEYDOWN, k.vk, 0);
    return i + 1;
  }
  if (b[0] == 0x1B) {
    if (n == 1) Send(WM_KEYDOWN, VK_ESCAPE, 0x1B);
    else Char(b[1], true);
    return n == 1 ? 1 : 2;
  }
  uint32_t code;
  int k = tUtf8 && b[0] >= 0x80 ? DecodeUtf8(b, &code) : 0;
  if (!k) {
    Char(b[0], false);
    return 1;
  }
  BYTE ch = DisplayAnsiOf(code);
  if (ch) Send(WM_KEYDOWN, 0, ch);
  return k;
}

static void ReadKeys() {
  BYTE b[80];
  struct pollfd p = {0, POLLIN, 0};
  if (tEnded || poll(&p, 1, 0) <= 0) return;
  int n = (int)read(0, b, 48);
  if (n <= 0) {
    tEnded = n == 0;
    return;
  }
  // A lone Escape may be the start of a sequence still on its way.
  if ((b[n - 1] == 0x1B || (n > 1 && b[n - 2] == 0x1B && (b[n - 1] == '[' || b[n - 1] == 'O'))) &&
      poll(&p, 1, ESC_WAIT_MS) > 0) {
    int m = (int)read(0, b + n, 16);
    if (m > 0) n += m;
  }
  b[n] = 0;
  for (int i = 0; i < n;) i += Key(b + i, n - i);
}

// ---- The terminal's mode ----

static void Measure() {
  struct winsize size;
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    tCols = size.ws_col > COLS_MAX ? (int)COLS_MAX : size.ws_col;
    tRows = size.ws_row > LINES_MAX - 1 ? (int)LINES_MAX - 1 : size.ws_row;
  }
}

// Keys one by one without echo; Ctrl-C still interrupts.
static void Take() {
  struct termios raw = tSaved;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  tHeld = 1;
  if (!tDumb) Out("\33[?1049h\33[?25l");
  Measure();
  tShownCount = 0;
  tDirty = tWhole = true;
}

void DisplayRestoreTerminal(void) {
  if (!tHeld) return;
  tHeld = 0;
  if (!tDumb && write(2, kRestore, sizeof kRestore - 1) < 0) {
  }
  tcsetattr(0, TCSANOW, &tSaved);
}

static void AtExit() {
  fflush(stderr);
  DisplayRestoreTerminal();
}

#ifndef TVSE_STUB_IMAGE   // the program's entry has its own handlers for these before any display
static void OnEndSignal(int s) {
  DisplayRestoreTerminal();
  signal(s, SIG_DFL);
  raise(s);   // delivered as the handler returns
}
#endif

static void OnResize(int) { tResized = 1; }

// Ctrl-Z: the terminal as it was while stopped, ours again (at the next look) once continued.
static void OnStop(int s) {
  DisplayRestoreTerminal();
  tStopped = 1;
  signal(s, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, s);
  sigprocmask(SIG_UNBLOCK, &set, 0);
  raise(s);   // stops here until continued
  signal(s, OnStop);
}

// A handler of our own only where the program has none (nor ignores the signal).
static void Intercept(int s, void (*handler)(int)) {
  struct sigaction a;
  if (sigaction(s, 0, &a) != 0 || a.sa_handler != SIG_DFL) return;
  memset(&a, 0, sizeof a);
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  sigaction(s, &a, 0);
}

// ---- The backend ----

static void Changed(HWND) { tDirty = true; }
static void Shown(HWND, bool) { tDirty = true; }

static void Forget(HWND top) {
  if (top <= WM_MAX_WINDOWS) tDrawn[top][0] = 0;
  tDirty = true;
}

static void TextDrawn(HWND h, const char* text, int length) {
  if (h > WM_MAX_WINDOWS) return;
  if (length >= DRAWN_MAX) length = DRAWN_MAX - 1;
  memcpy(tDrawn[h], text, length);
  tDrawn[h][length] = 0;
  tDirty = true;
}

static void Pump() {
  if (tGiven) return;
  if (tStopped) {
    tStopped = 0;
    Take();
  }
  if (tResized) {
    tResized = 0;
    Measure();
    tDirty = tWhole = true;
  }
  ReadKeys();
  if (tDirty && GetTickCount() - tLastDraw >= DRAW_EVERY_MS) Draw();
}

static int WaitFd() {
  if (tGiven) return -1;
  if (tDirty) Draw();
  return tEnded ? -1 : 0;
}

// The command reads and writes the terminal in its normal mode while it runs.
static void HandOver(bool toCommand) {
  if (toCommand == tGiven) return;
  tGiven = toCommand;
  tStopped = 0;
  if (toCommand) {
    fflush(stderr);
    DisplayRestoreTerminal();
  } else {
    Take();
  }
}

static const DisplayBackend kTerminal = {true,    640,    480,     Forget,   Forget, Shown,    Changed,
                                         Changed, Changed, 0,      WaitFd,   Pump,   HandOver, TextDrawn};

const DisplayBackend* DisplayTerminalOpen() {
  if (tcgetattr(0, &tSaved) != 0) return 0;
  const char* term = getenv("TERM");
  tDumb = !term || !*term || !strcmp(term, "dumb");
  tUtf8 = DisplayUtf8();
  setvbuf(stderr, tOut, _IOFBF, sizeof tOut);
#ifndef TVSE_STUB_IMAGE
  Intercept(SIGTERM, OnEndSignal);
  Intercept(SIGINT, OnEndSignal);
  Intercept(SIGHUP, OnEndSignal);
#endif
  Intercept(SIGWINCH, OnResize);
  Intercept(SIGTSTP, OnStop);
  atexit(AtExit);
  Take();
  return &kTerminal;
}

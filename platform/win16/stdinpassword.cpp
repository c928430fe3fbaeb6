// The password of a scripted run: one line of standard input, typed into a password field.
#include <string.h>
#include <unistd.h>
#include "platform/dos/internal.h"
#include "platform/win16/wm.h"

enum { LINE_MAX_BYTES = 256 };

// One line of standard input without its line end; read byte by byte so that nothing after it
// is taken from the input the command may read.
static void ReadLine(char* line) {
  int n = 0;
  char c;
  while (n < LINE_MAX_BYTES - 1 && read(0, &c, 1) == 1 && c != '\n') line[n++] = c;
  if (n && line[n - 1] == '\r') n--;
  line[n] = 0;
}

// Overwrites a copy of the password, in a way the compiler keeps.
static void Wipe(char* text) {
  for (volatile char* p = text; *p;) *p++ = 0;
}

void WinAnswerPassword(HWND dialog) {
  for (HWND c = WinNextChild(dialog, 0); c; c = WinNextChild(dialog, c)) {
    Window* w = WinPtr(c);
    if (strcmp(wmClasses[w->cls].name, "EDIT") || !(w->style & ES_PASSWORD)) continue;
    // The line is UTF-8; the field holds the ANSI set, as typed text would be.
    char line[LINE_MAX_BYTES], oem[LINE_MAX_BYTES];
    ReadLine(line);
    if (!HostNameToDos(line, oem, sizeof oem)) oem[0] = 0;
    OemToAnsi(oem, oem);
    SetWindowText(c, oem);
    Wipe(line);
    Wipe(oem);
    WinPressButton(dialog, IDOK);
    return;
  }
}

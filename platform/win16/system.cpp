// Versions, Windows flags, the error mode and the OEM/ANSI conversions, from the system profile.
#include "platform/dos/dos.h"
#include "platform/win16/win16.h"

// Low word: Windows major in the low byte, minor in the high byte; high word: the DOS version
// (major in the high byte). The NT 16-bit layer reports itself as 3.10 on DOS 5.
DWORD GetVersion() {
  switch (DosGetProfile()) {
    case PROFILE_WIN31: return 0x06000A03;
    case PROFILE_WINNT: return 0x05000A03;
    default: return 0x07005F03;
  }
}

DWORD GetWinFlags() {
  DWORD flags = WF_PMODE | WF_ENHANCED;
  if (DosGetProfile() == PROFILE_WINNT) flags |= WF_WINNT;
  return flags;
}

static UINT errorMode;

UINT SetErrorMode(UINT mode) {
  UINT previous = errorMode;
  errorMode = mode;
  return previous;
}

// Bytes below 0x80 are the same in both sets; the upper half goes through the table. Source
// and destination may be the same buffer.
static void Translate(const uint8_t* table, LPCSTR source, LPSTR destination, size_t length) {
  for (size_t i = 0; i < length; i++) {
    uint8_t c = (uint8_t)source[i];
    destination[i] = (char)(c < 0x80 ? c : table[c - 0x80]);
  }
}

void OemToAnsiBuff(LPCSTR source, LPSTR destination, UINT length) {
  Translate(OemToAnsiTable, source, destination, length);
}

void AnsiToOemBuff(LPCSTR source, LPSTR destination, UINT length) {
  Translate(AnsiToOemTable, source, destination, length);
}

void OemToAnsi(LPCSTR source, LPSTR destination) {
  size_t n = 0;
  while (source[n]) n++;
  Translate(OemToAnsiTable, source, destination, n + 1);
}

void AnsiToOem(LPCSTR source, LPSTR destination) {
  size_t n = 0;
  while (source[n]) n++;
  Translate(AnsiToOemTable, source, destination, n + 1);
}

// Extraction run control: one pass over the archive, the write check, the abort poll, the status line.
#include "extract/extract.h"
#include "dosfs/dosfs.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum { STATUS_TEXT_SIZE = 290, POLL_BYTES = 65536 };

// Bytes written since the message queue was last polled: the pass polls at its first write and
// then once per POLL_BYTES.
static uint32_t bytesSincePoll;

int ExtractAll() {
  sfx.extracting = 1;
  bytesSincePoll = POLL_BYTES;
  sfx.activeCatch = &sfx.passCatch;
  int result = Catch(sfx.passCatch);
  SetCursorShape(IDC_WAIT);
  if (result == 0) {
    uint32_t stubSize = HeaderStubSize();
    int32_t position = FileSeek(sfx.archiveHandle, (int32_t)stubSize, 0);
    if (position == -1 || (uint32_t)position != stubSize) FatalError(GetMessageText(MSG_IO_ERROR));
    WalkArchive();
  } else if (sfx.outputHandle) {
    FileClose(sfx.outputHandle);
    sfx.outputHandle = 0;
  }
  sfx.activeCatch = &sfx.startupCatch;
  SetCursorShape(IDC_ARROW);
  sfx.extracting = 0;
  return result;
}

void CheckWrite(int result) {
  if (result == -1 || result != sfx.outputCount) {
    wsprintf(sfx.scratchText, GetMessageText(MSG_WRITE_ERROR), sfx.ansiName);
    FatalError(sfx.scratchText);
  }
  // A Cancel that reached the dialog without the question (its Close) abandons the pass too.
  bytesSincePoll += (uint32_t)result;
  if (bytesSincePoll >= POLL_BYTES) {
    bytesSincePoll = 0;
    if (PollAbort()) ExtractAbort(2);
  }
  if (sfx.cancelRequested) ExtractAbort(2);
}

// What the poll does with each message kind taken from the queue.
enum PollAction { POLL_DISPATCH, POLL_HOURGLASS, POLL_INPUT, POLL_CHAR };
struct PollRule {
  UINT message;
  uint8_t action;
};
static const PollRule PollRules[] = {
    {WM_SETCURSOR, POLL_HOURGLASS},    {WM_NCMOUSEMOVE, POLL_HOURGLASS},
    {WM_MOUSEMOVE, POLL_HOURGLASS},    {WM_VKEYTOITEM, POLL_INPUT},
    {WM_NCLBUTTONDOWN, POLL_INPUT},    {WM_NCLBUTTONDBLCLK, POLL_INPUT},
    {WM_KEYDOWN, POLL_INPUT},          {WM_LBUTTONDOWN, POLL_INPUT},
    {WM_LBUTTONDBLCLK, POLL_INPUT},    {WM_CHAR, POLL_CHAR},
};

static int PollActionFor(const MSG& msg) {
  for (const PollRule& rule : PollRules) {
    if (rule.message != msg.message) continue;
    if (rule.action == POLL_CHAR) return ((DWORD)msg.lParam & 0x80000000u) ? POLL_INPUT : -1;
    return rule.action;
  }
  return POLL_DISPATCH;
}

BOOL PollAbort() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    int action = PollActionFor(msg);
    if (action == POLL_HOURGLASS) {
      SetCursorShape(IDC_WAIT);
    } else if (action == POLL_DISPATCH) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    } else if (action == POLL_INPUT && sfx.mainDialog &&
               (msg.hwnd == sfx.mainDialog || GetParent(msg.hwnd) == sfx.mainDialog)) {
      return MessageBox(sfx.mainDialog, GetMessageText(MSG_ASK_ABORT_UNZIP), ProgramCaption,
                        MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
    }
  }
  return FALSE;
}

void ShowUnzippingStatus() {
  char text[STATUS_TEXT_SIZE];
  FormatUnzippingText(text);
  if (sfx.meterVisible || !sfx.mainDialog) return;
  SetDlgItemText(sfx.mainDialog, ID_STATUS, text);
  InvalidateRect(GetDlgItem(sfx.mainDialog, ID_STATUS), 0, FALSE);
}

void FormatUnzippingText(char* destination) {
  wsprintf(destination, GetMessageText(MSG_UNZIPPING), BaseName(sfx.ansiName));
}

void SetCursorShape(LPCSTR cursorId) { SetCursor(LoadCursor(0, cursorId)); }

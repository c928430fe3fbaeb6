// The main dialog: initialisation, the Setup job, Done, Cancel, Info, the meter decision, painting.
#include <stdio.h>
#include "ui/ui.h"
#include "startup/startup.h"
#include "extract/extract.h"
#include "crypt/crypt.h"
#include "setup/setup.h"
#include "dosfs/dosfs.h"

// The int16_t cast keeps a dialog wider than the screen at a negative coordinate. For a 640-pixel
// screen and a 400-pixel dialog, x is 120.
void CentreDialog(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  int x = (int16_t)(GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (int16_t)(GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(dialog, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

static void EnableSetupButton(HWND dialog, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, ID_SETUP), enable);
}

// Returns IDYES or IDNO. defaultButton picks which button Enter presses.
static int AskYesNo(HWND dialog, const char* text, UINT defaultButton) {
  return MessageBox(dialog, text, ProgramCaption, MB_YESNO | MB_ICONQUESTION | defaultButton);
}

// Once the finishing steps begin, button 1 cannot start the job again: it is disabled, and a
// command that still reaches it while the folder is being removed is ignored.
static BOOL finishing;

// ---- Initialisation ----

static void InitMainDialog(HWND dialog) {
  CentreDialog(dialog);
  HWND meter = GetDlgItem(dialog, ID_METER);
  // The meter stays hidden until PrepareProgress or MeterTimerTick decides to show it.
  if (meter) ShowWindow(meter, SW_HIDE);
  if (sfx.icon) SendDlgItemMessage(dialog, ID_ICON, STM_SETICON, sfx.icon, 0);
  sfx.commandRunning = 0;
  sfx.extracting = 0;
  finishing = FALSE;

  char oemPath[PATH_FIELD];
  AnsiToOem(sfx.ownPath, oemPath);
  PathLongName(sfx.ownPath, oemPath);
  // sfx.ownPath holds OEM text after PathLongName, so it is converted back to ANSI in place.
  OemToAnsi(sfx.ownPath, sfx.ownPath);

  SetDlgItemText(dialog, ID_MESSAGE, sfx.messageText);
  char caption[PATH_FIELD + 32];
  wsprintf(caption, "%s [%s]", ProgramCaption, BaseName(sfx.ownPath));
  SetWindowText(dialog, caption);
  WORD flags = HeaderFlags();
  if (flags & FLAG_INFO_BUTTON) SetDlgItemText(dialog, ID_ABOUT, "&Info...");
  if (flags & FLAG_CUSTOM_TITLE)
    SetWindowText(dialog, sfx.customTitle[0] ? sfx.customTitle : GetMessageText(MSG_SETUP_CAPTION));

  ReserveTempName();
  sfx.mainDialog = dialog;
  // The banner is painted from a posted message, so it is drawn only after messages already
  // queued.
  PostMessage(dialog, DLG_PAINTBANNER, 0, 0);
  // In auto mode, a Setup press is queued so the job starts as though the user had clicked.
  if (sfx.autoMode) PostMessage(dialog, WM_COMMAND, ID_SETUP, 0);
}

// ---- Progress display ----

static void ShowMeterInsteadOfStatus(HWND dialog, HWND meter) {
  ShowWindow(GetDlgItem(dialog, ID_STATUS), SW_HIDE);
  sfx.meterVisible = 1;
  ShowWindow(meter, SW_SHOW);
}

static void PrepareProgress(HWND dialog) {
  sfx.meterVisible = 0;
  HWND meter = GetDlgItem(dialog, ID_METER);
  if (!meter) return;
  SendMessage(meter, METER_SETPOS, 0, 0);
  SendMessage(meter, METER_SETRANGE, 100, 0);
  // The timer gives MeterTimerTick its chance after 10 ms. If no timer can be had, the meter is
  // shown straight away.
  sfx.meterTimer = SetTimer(dialog, METER_TIMER, 10, 0);
  if (!sfx.meterTimer) ShowMeterInsteadOfStatus(dialog, meter);
}

static void TidyProgress(HWND dialog) {
  HWND meter = GetDlgItem(dialog, ID_METER);
  // The bar is set to full before the meter is hidden and the status line cleared.
  SendMessage(meter, METER_SETPOS, 100, 0);
  InvalidateRect(dialog, 0, FALSE);
  if (sfx.meterVisible) ShowWindow(meter, SW_HIDE);
  InvalidateRect(dialog, 0, FALSE);
  if (sfx.meterTimer) KillTimer(dialog, METER_TIMER);
  sfx.meterTimer = 0;
  SetDlgItemText(dialog, ID_STATUS, "");
}

// The one-shot decision: the meter replaces the status line only while less than a third of
// the archive has been written, so that short jobs do not flash it.
static void MeterTimerTick(HWND dialog) {
  // The timer is killed on its first tick, so the decision is made once per pass.
  if (sfx.meterTimer) KillTimer(dialog, METER_TIMER);
  sfx.meterTimer = 0;
  HWND meter = GetDlgItem(dialog, ID_METER);
  if (!meter || !sfx.extracting) return;
  // For a 900000-byte total, 200000 bytes done is under 300000, so the meter is shown.
  if (sfx.bytesDone < HeaderTotalSize() / 3) {
    ShowMeterInsteadOfStatus(dialog, meter);
    InvalidateRect(meter, 0, FALSE);
  }
}

// ---- The job ----

static void FinishingSteps(HWND dialog) {
  finishing = TRUE;
  EnableSetupButton(dialog, FALSE);
  RemoveExtractFolder();
  // EndDialog only marks the dialog to end when this handler returns, so the button can still be
  // re-enabled below.
  EndDialog(dialog, 1);
  // In auto mode, a Cancel is also queued after the finishing steps.
  if (sfx.autoMode) PostMessage(dialog, WM_COMMAND, ID_CANCEL, 0);
  EnableSetupButton(dialog, TRUE);
}

static void AbandonedPass(HWND dialog) {
  // The folder path is shortened before the tree is removed.
  PathShortName(sfx.extractFolder, sfx.extractFolder);
  RemoveFolderTree(sfx.extractFolder);
  SetDlgItemText(dialog, ID_STATUS, GetMessageText(MSG_UNZIP_ABORTED));
  EndDialog(dialog, 1);
  EnableSetupButton(dialog, TRUE);
}

static void SetupCommand(HWND dialog) {
  if (!sfx.waitMode) {
    // Outside wait mode, Cancel becomes the default button, so pressing Enter does not start the
    // job again.
    SendMessage(dialog, DM_SETDEFID, ID_CANCEL, 0);
    SendDlgItemMessage(dialog, ID_SETUP, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessage(dialog, ID_CANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
  EnableSetupButton(dialog, FALSE);
  if (!CreateExtractFolder()) return;

  PrepareProgress(dialog);
  sfx.bytesDone = 0;
  sfx.bytesShown = 0;
  sfx.cancelRequested = 0;   // a stale cancel must not stop this pass

  if (!AskPassword(dialog)) {
    // A refused password leaves the dialog ready for another try.
    EnableSetupButton(dialog, TRUE);
    return;
  }
  int abandoned = ExtractAll();
  TidyProgress(dialog);
  // A cancel that ended the dialog during the pass abandons it, even after its last write.
  if (abandoned || sfx.cancelRequested) {
    AbandonedPass(dialog);
    return;
  }

  // FolderNotEntered keeps the dialog open with Setup re-enabled. DoneWaitOver and Cancelled leave
  // everything as it is. NotStarted and CommandEnded go on to the finishing steps.
  switch (LaunchAndWait()) {
    case FolderNotEntered:
      if (sfx.autoMode) PostMessage(dialog, WM_COMMAND, ID_CANCEL, 0);
      EnableSetupButton(dialog, TRUE);
      return;
    case DoneWaitOver:
    case Cancelled:
      return;
    case NotStarted:
    case CommandEnded:
      break;
  }
  FinishingSteps(dialog);
}

static void DoneCommand(HWND dialog) {
  if (AskYesNo(dialog, GetMessageText(MSG_ASK_DONE), MB_DEFBUTTON1) != IDYES) return;
  sfx.waitingForDone = 0;
  FinishingSteps(dialog);
}

static void CancelCommand(HWND dialog) {
  if (sfx.waitingForDone) {
    // Confirmation is asked only while waiting for Done or while a command runs, and No is the
    // default. Otherwise Cancel ends the dialog at once.
    if (AskYesNo(dialog, GetMessageText(MSG_ASK_CANCEL_DONE), MB_DEFBUTTON2) != IDYES) return;
  } else if (sfx.commandRunning) {
    // The running command's text is formatted into the question.
    wsprintf(sfx.scratchText, GetMessageText(MSG_ASK_CANCEL_RUNNING), sfx.command);
    if (AskYesNo(dialog, sfx.scratchText, MB_DEFBUTTON2) != IDYES) return;
  }
  // SetupCommand reads this flag after ExtractAll returns, so a cancel during the pass abandons
  // it.
  sfx.cancelRequested = 1;
  EndDialog(dialog, 1);
}

static void InfoCommand(HWND dialog) {
  // The About text alone may fill 515 bytes, so the box text gets a buffer of its own.
  char text[ABOUT_TEXT_SIZE + 700];
  // snprintf truncates anything past the buffer. The blank line separating the About text is added
  // only when that text is not empty.
  snprintf(text, sizeof text, GetMessageText(MSG_ABOUT_FORMAT), sfx.aboutText,
           sfx.aboutText[0] ? "\n\n" : "");
  MessageBox(dialog, text, ProgramCaption, MB_OK);
  // The banner is repainted after the message box closes.
  PostMessage(dialog, DLG_PAINTBANNER, 0, 0);
}

BOOL CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitMainDialog(dialog);
      return 1;
    case WM_COMMAND:
      PostMessage(dialog, DLG_PAINTBANNER, 0, 0);
      if (wParam == ID_SETUP) {
        if (finishing) return 1;
        // Button 1 acts as Done while waiting for Done, and as Setup otherwise.
        if (sfx.waitingForDone) DoneCommand(dialog);
        else SetupCommand(dialog);
      } else if (wParam == ID_CANCEL) {
        CancelCommand(dialog);
      } else if (wParam == ID_ABOUT) {
        InfoCommand(dialog);
      }
      return 1;
    case WM_TIMER:
      // A tick is handled only when no popup covers the dialog. Otherwise the timer stays alive
      // and a later tick decides.
      if (wParam == METER_TIMER && GetLastActivePopup(dialog) == dialog) MeterTimerTick(dialog);
      return 1;
    case WM_PAINT:
      // Returning 0 lets default painting run first. The banner is then drawn over it from the
      // posted message.
      PostMessage(dialog, DLG_PAINTBANNER, 0, 0);
      return 0;
    case DLG_PAINTBANNER:
      PaintBanner(dialog);
      return 1;
  }
  return 0;
}

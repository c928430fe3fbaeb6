// MessageBox: a real modal dialog with caption, wrapped text, icon and buttons, recorded for the
// test driver and echoed when the run is unattended.
#include "platform/win16/wm.h"
#include "platform/display/display.h"
#include "platform/win16/runmode.h"
#include <string.h>

// Pixel sizes: margin around and between parts, gap between buttons, and icon size.
enum { MARGIN = 12, GAP = 8, ICON = 32 };

// Counts the boxes shown with the stop icon, as read by WinStopBoxesShown. Nothing here resets it.
static int wmStopBoxes;

struct BoxButtons {
  BYTE count;
  BYTE ids[2];
};
// By the low four bits of the type: OK, OK/Cancel, and Yes/No at index 4.
static const BoxButtons kButtons[5] = {
    {1, {IDOK, 0}}, {2, {IDOK, IDCANCEL}}, {1, {IDOK, 0}}, {1, {IDOK, 0}}, {2, {IDYES, IDNO}}};
// Indexed by the button command id: IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7. '&' marks the mnemonic.
static const char* const kButtonText[] = {"", "OK", "Cancel", "", "", "", "&Yes", "&No"};

static BOOL MsgBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return 1;
  if (message == WM_CLOSE) {
    wParam = IDCANCEL;
    message = WM_COMMAND;
  }
  if (message != WM_COMMAND) return 0;
  Window* w = WinPtr(box);
  // Escape and Close: Cancel where there is one, OK on a box with OK alone, else nothing.
  int id = wParam;
  // Close arrives as Cancel. On a box without a Cancel button it becomes OK only when the box
  // type, kept in ctl[1], is OK alone; on Yes/No it does nothing. A command whose button is
  // missing or disabled does not end the dialog.
  if (id == IDCANCEL && !GetDlgItem(box, IDCANCEL)) id = (w->ctl[1] & 0x0F) == MB_OK ? IDOK : 0;
  HWND b = id ? GetDlgItem(box, id) : 0;
  if (b && IsWindowEnabled(b)) EndDialog(box, id);
  return 1;
}

int WinStopBoxesShown() { return wmStopBoxes; }

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  UINT kind = type & 0x0F;
  // Types 2 and 3, and any type above 4, fall back to a single OK button.
  const BoxButtons* set = &kButtons[kind < 5 ? kind : 0];
  UINT icon = type & 0xF0;
  if (icon == MB_ICONSTOP) {
    wmStopBoxes++;
    TheRunMode.stopBoxShown = true;
  }
  DriverEchoBox(caption, text);

  HICON iconHandle = icon == MB_ICONSTOP       ? LoadIcon(0, IDI_HAND)
                     : icon == MB_ICONQUESTION ? LoadIcon(0, IDI_QUESTION)
                                               : 0;
  // Measure with the dialog font: the text wraps at about two thirds of the screen.
  HFONT font = WinDialogFont(false);
  int bx = 6, by = 13, textW = 0, textH = 0;
  // The text width limit is two thirds of the screen width, less the margins and the icon column.
  int maxW = GetSystemMetrics(SM_CXSCREEN) * 2 / 3 - 2 * MARGIN - (iconHandle ? ICON + MARGIN : 0);
  HDC dc = WinMeasureDC(font, &bx, &by);
  if (dc) {
    textH = WinLayoutText(dc, text, 0, 0, maxW, SS_LEFT, false, false, &textW);
    DeleteDC(dc);
  }
  // Converts 40 by 14 dialog units using the base units bx/4 and by/8, rounded. The defaults 6 and
  // 13 give 60 by 23 pixels.
  int buttonW = (40 * bx + 2) / 4, buttonH = (14 * by + 4) / 8;
  int textX = MARGIN + (iconHandle ? ICON + MARGIN : 0);
  // With an icon the body is at least 32 tall. Without one it is the text height, or 32 if no text
  // height was measured.
  int bodyH = textH > (iconHandle ? ICON : 0) ? textH : ICON;
  int buttonsW = set->count * buttonW + (set->count - 1) * GAP;
  int clientW = textX + textW + MARGIN;
  // Widens the box to fit the buttons: two 60-pixel buttons with an 8-pixel gap need 152.
  if (clientW < buttonsW + 2 * MARGIN) clientW = buttonsW + 2 * MARGIN;
  int clientH = MARGIN + bodyH + MARGIN + buttonH + MARGIN;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  RECT in;
  WinStyleInsets(style, false, &in);
  int width = clientW + in.left + in.right, height = clientH + in.top + in.bottom;
  HWND box = CreateWindow("#32770", caption, style, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                          (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, owner, 0, 0, 0);
  Window* w = WinPtr(box);
  // If the window cannot be made, the box is recorded with answer 0, which is also returned.
  if (!w) {
    if (font) DeleteObject(font);
    DriverRecordBox(owner, text, caption, type, 0);
    return 0;
  }
  w->msgBox = 1;
  w->dlgProc = MsgBoxProc;
  w->font = font;
  w->ctl[1] = (int)type;
  // Bits 8 to 11 of the type choose the default button. An index beyond the button count falls
  // back to the first.
  int defIndex = (type >> 8) & 0x0F;
  if (defIndex >= set->count) defIndex = 0;
  w->defId = set->ids[defIndex];
  // Room for the icon, the text and at most two buttons.
  HWND made[4];
  int n = 0;
  if (iconHandle) {
    made[n] = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, MARGIN, MARGIN, ICON, ICON,
                           box, 0xFFFF, 0, 0);
    SendMessage(made[n++], STM_SETICON, iconHandle, 0);
  }
  made[n++] = CreateWindow("STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, textX,
                           MARGIN + (bodyH - textH) / 2, textW + 1, textH, box, 0xFFFF, 0, 0);
  int x = (clientW - buttonsW) / 2, y = clientH - MARGIN - buttonH;
  HWND focus = 0;
  for (int i = 0; i < set->count; i++, x += buttonW + GAP) {
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindow("BUTTON", kButtonText[set->ids[i]], bs, x, y, buttonW, buttonH, box,
                          set->ids[i], 0, 0);
    if (i == defIndex) focus = b;
    made[n++] = b;
  }
  for (int i = 0; i < n; i++)
    if (font) SendMessage(made[i], WM_SETFONT, font, 0);

  // Runs the modal loop until EndDialog. The answer is then recorded for the driver and in the run
  // mode.
  int answer = WinRunModal(box, owner, true, focus, font);
  DriverRecordBox(owner, text, caption, type, answer);
  TheRunMode.lastBoxText = text;
  TheRunMode.lastBoxAnswer = answer;
  return answer;
}

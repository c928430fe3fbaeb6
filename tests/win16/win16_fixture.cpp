// Helpers of the window manager tests.
#include "win16_fixture.h"

#include <string.h>

// Header writes the count as one byte, and it must match the seven items that follow. Item 201
// uses the class-name overload, so its class goes in as the string "meter" rather than as a
// one-byte code.
std::vector<uint8_t> MainDialogTemplate() {
  TemplateWriter t;
  t.Header(0x90C800C4, 7, 90, 132, 271, 70, "");
  t.Item(215, 6, 50, 14, 1, 0x50010001, 0x80, "&Setup");
  t.Item(215, 24, 50, 14, 2, 0x50010000, 0x80, "Cancel");
  t.Item(215, 42, 50, 14, 112, 0x50010000, 0x80, "&About");
  t.Item(30, 6, 180, 40, 101, 0x50020000, 0x82, "");
  t.Item(30, 50, 180, 8, 109, 0x50000002, 0x82, "");
  t.IconItem(6, 6, 18, 20, 120, 0x50000003, 120);
  t.Item(6, 48, 203, 12, 201, 0x50800000, std::string("meter"), "");
  return t.bytes;
}

// The count of 5 matches the five items. 402 and 403 share x, width and height and differ in y and
// style.
std::vector<uint8_t> EditDialogTemplate() {
  TemplateWriter t;
  t.Header(0x90C800C4, 5, 71, 71, 186, 94, "Tarvix Self-Extractor - Password");
  t.Item(6, 6, 174, 24, 401, 0x50020000, 0x82,
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
  t.Item(6, 38, 174, 12, 402, 0x508100A0, 0x81, "");
  t.Item(6, 56, 174, 12, 403, 0x50810080, 0x81, "");
  t.Item(35, 74, 50, 14, 1, 0x50010001, 0x80, "OK");
  t.Item(101, 74, 50, 14, 2, 0x50010000, 0x80, "Cancel");
  return t.bytes;
}

// The block is locked only for the copy and unlocked before the handle is handed on. An empty
// template skips memcpy, since an empty vector's data() may be null.
GlobalTemplate::GlobalTemplate(const std::vector<uint8_t>& bytes) {
  handle_ = GlobalAlloc(GMEM_MOVEABLE, (DWORD)bytes.size());
  uint8_t* p = (uint8_t*)GlobalLock(handle_);
  if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(handle_);
}

GlobalTemplate::~GlobalTemplate() { GlobalFree(handle_); }

// RunProc gets no context, so it reaches the running DialogRun through this pointer. Run saves and
// restores it, so a Run started from a callback takes the messages and then gives them back to the
// outer run.
static DialogRun* g_run;

// Each WM_COMMAND is recorded before onCommand decides. With no onCommand, every command ends the
// dialog and its wParam becomes Run's result.
static BOOL RunProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    if (g_run->onInit) g_run->onInit(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    g_run->commands.push_back(wParam);
    if (!g_run->onCommand || g_run->onCommand(dialog, wParam)) EndDialog(dialog, wParam);
    return TRUE;
  }
  return FALSE;
}

// hookCalls is incremented after the call, so the first idle call passes 0.
static void RunHook(HWND modal, void* context) {
  DialogRun* run = (DialogRun*)context;
  if (run->hook) run->hook(modal, run->hookCalls++);
}

// The template block lives until DialogBoxIndirect returns. The idle hook is cleared whether or
// not one was set.
int DialogRun::Run(const std::vector<uint8_t>& bytes, HWND owner) {
  GlobalTemplate block(bytes);
  DialogRun* outer = g_run;
  g_run = this;
  if (hook) DriverSetIdleHook(RunHook, this);
  int result = DialogBoxIndirect(1, block.handle(), owner, RunProc);
  DriverSetIdleHook(nullptr, nullptr);
  g_run = outer;
  return result;
}

void Win16Test::SetUp() { DriverReset(); }
void Win16Test::TearDown() { DriverReset(); }

static LRESULT MeterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

void RegisterTestMeter() {
  WNDCLASS wc = {};
  wc.lpfnWndProc = MeterProc;
  wc.cbWndExtra = 4;
  wc.lpszClassName = "Meter";
  RegisterClass(&wc);
}

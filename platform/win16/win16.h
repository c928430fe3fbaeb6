// The Windows 3.1 services the stub calls: types, constants and functions of our stand-in.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <setjmp.h>

// ---- Types ----
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
// Sixteen bits, as on the platform being modelled. The limits follow from that: a SetTimer period
// tops out at 65535 ms, and GetTempFileName wraps its number at 0xFFFF.
typedef uint16_t UINT;
// WPARAM carries one word and LPARAM two. MAKELONG, LOWORD and HIWORD below pack and unpack an
// LPARAM.
typedef WORD WPARAM;
typedef LONG LPARAM;
typedef LONG LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD COLORREF;

// Window and GDI handles are 16-bit numbers, and 0 means none. For example, the child walk in
// WinAnswerPassword starts from 0 and stops when WinNextChild gives 0.
typedef WORD HANDLE;
typedef WORD HWND;
typedef WORD HINSTANCE;
typedef WORD HMODULE;
typedef WORD HICON;
typedef WORD HCURSOR;
typedef WORD HDC;
typedef WORD HGDIOBJ;
typedef WORD HFONT;
typedef WORD HBRUSH;
typedef void* HGLOBAL;   // memory handles are host pointers to a block header
typedef void* HLOCAL;
typedef void (*FARPROC)();

#define CALLBACK
#define WINAPI
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A window procedure gets every message sent or dispatched to its window and returns the message's
// result.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);

struct POINT { int x, y; };
struct RECT { int left, top, right, bottom; };
// One queued message, as PeekMessage and GetMessage fill it in and DispatchMessage hands it on.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};
enum { LF_FACESIZE = 32 };
struct LOGFONT {
  int16_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision,
      lfQuality, lfPitchAndFamily;
  // The face name includes its terminating NUL, so at most LF_FACESIZE - 1 characters fit.
  char lfFaceName[LF_FACESIZE];
};
struct TEXTMETRIC {
  int tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading;
  int tmAveCharWidth, tmMaxCharWidth, tmWeight;
  BYTE tmItalic, tmUnderlined, tmStruckOut, tmFirstChar, tmLastChar, tmDefaultChar,
      tmBreakChar, tmPitchAndFamily, tmCharSet;
  int tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
};

// Catch and Throw: the non-local exit of the platform.
typedef jmp_buf CATCHBUF;
// Catch has to be a macro. setjmp only works in the frame that Throw later returns into, and a
// function wrapping it would already have returned. Catch gives 0 on the first pass, and after a
// Throw to the same buffer it gives again, with the code Throw was passed.
#define Catch(buf) setjmp(buf)
[[noreturn]] void Throw(CATCHBUF& buf, int code);

// ---- Messages ----
enum : UINT {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
  WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020, WM_VKEYTOITEM = 0x002E, WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031, WM_GETDLGCODE = 0x0087, WM_NCMOUSEMOVE = 0x00A0,
  WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2, WM_NCLBUTTONDBLCLK = 0x00A3,
  WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205, WM_USER = 0x0400,
  // These three ranges reuse the same numbers: DM_GETDEFID and STM_SETICON are both 0x0400. Which
  // meaning applies depends on the class of the window that receives the message.
  DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1,
  BM_GETSTATE = WM_USER + 2, BM_SETSTATE = WM_USER + 3, BM_SETSTYLE = WM_USER + 4,
  STM_SETICON = WM_USER + 0, STM_GETICON = WM_USER + 1,
  EM_LIMITTEXT = WM_USER + 21,
};
enum { SC_CLOSE = 0xF060 };
enum { BN_CLICKED = 0 };   // the notification code of a button's WM_COMMAND
enum { PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001 };
enum { DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
       DLGC_WANTCHARS = 0x0080, DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
       DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_BUTTON = 0x2000, DLGC_STATIC = 0x0100 };
enum { VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_ESCAPE = 0x1B,
       VK_SPACE = 0x20, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
       VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E };
enum { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// ---- Window styles ----
enum : DWORD {
  // The high word holds styles common to all windows, and the low word holds class styles whose
  // bits overlap: SS_CENTER and BS_DEFPUSHBUTTON are both 0x01. So a low bit means something only
  // together with the class, which is why WinAnswerPassword checks for EDIT before it tests
  // ES_PASSWORD.
  WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000, WS_SYSMENU = 0x00080000,
  WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
  DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_3DLOOK = 0x0004,
  BS_PUSHBUTTON = 0x00, BS_DEFPUSHBUTTON = 0x01,
  SS_LEFT = 0x00, SS_CENTER = 0x01, SS_RIGHT = 0x02, SS_ICON = 0x03,
  ES_LEFT = 0x0000, ES_PASSWORD = 0x0020, ES_AUTOHSCROLL = 0x0080,
  CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008,
};
enum { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
enum { SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
       SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080 };
enum { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
enum { GWW_ID = -12 };

// ---- Message boxes ----
enum : UINT {
  // The low nibble chooses the buttons, the next nibble the icon, and 0x0100 the default button.
  // MB_ICONSTOP and MB_ICONHAND are the same bit, so both count towards WinStopBoxesShown.
  MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_YESNO = 0x0004, MB_ICONSTOP = 0x0010,
  MB_ICONHAND = 0x0010, MB_ICONQUESTION = 0x0020, MB_ICONEXCLAMATION = 0x0030,
  MB_ICONINFORMATION = 0x0040, MB_DEFBUTTON1 = 0x0000, MB_DEFBUTTON2 = 0x0100,
  MB_TASKMODAL = 0x2000,
};
// Button ids and MessageBox results share one set of values. WinAnswerPassword presses IDOK once
// it has filled in the field.
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// ---- GDI ----
enum { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };
// Horizontal and vertical alignment are ORed into one value. TA_LEFT and TA_TOP are both 0, the
// default. TA_BASELINE (24) includes the TA_BOTTOM bit (8).
enum { TA_LEFT = 0, TA_TOP = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum { TRANSPARENT = 1, OPAQUE = 2 };
enum { LOGPIXELSX = 88, LOGPIXELSY = 90, HORZRES = 8, VERTRES = 10 };
enum { COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVECAPTION = 2,
       COLOR_WINDOWFRAME = 6, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
       COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
       COLOR_BTNHIGHLIGHT = 20 };
// Red goes in the low byte, green in the next and blue in the third. For example, RGB(255, 128, 0)
// is 0x000080FF.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define LOWORD(l) ((WORD)(l))
// The value is cast to DWORD before the shift, so a negative LONG gives its bits and not its sign:
// HIWORD(-1) is 0xFFFF.
#define HIWORD(l) ((WORD)((DWORD)(l) >> 16))
// For example, MAKELONG(0x1234, 0x5678) is 0x56781234, and LOWORD and HIWORD give the two halves
// back.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
// A numeric resource id travels as a pointer value below 0x10000 instead of as a name.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))

// System cursors and icons (resource identifiers).
#define IDC_ARROW MAKEINTRESOURCE(32512)
// IDC_IBEAM and IDI_HAND share 32513, and IDC_WAIT and IDI_QUESTION share 32514. LoadCursor or
// LoadIcon, whichever receives the id, decides which resource it names.
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)

// ---- KERNEL ----
enum { GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040,
       // GHND is 0x0042 and GPTR is 0x0040.
       GHND = GMEM_MOVEABLE | GMEM_ZEROINIT, GPTR = GMEM_FIXED | GMEM_ZEROINIT };
enum { LMEM_FIXED = 0x0000, LMEM_ZEROINIT = 0x0040, LPTR = LMEM_FIXED | LMEM_ZEROINIT };
enum { SEM_FAILCRITICALERRORS = 0x0001, SEM_NOOPENFILEERRORBOX = 0x8000 };
// GetWinFlags always returns WF_PMODE | WF_ENHANCED (0x0021), and adds WF_WINNT (0x4021) under the
// NT profile.
enum : DWORD { WF_PMODE = 0x0001, WF_ENHANCED = 0x0020, WF_WINNT = 0x4000 };
enum { TF_FORCEDRIVE = 0x80 };

// Windows and classes.
BOOL RegisterClass(const WNDCLASS* wc);
HWND CreateWindow(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                  int height, HWND parent, WORD idOrMenu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND window);
HWND GetParent(HWND window);
WORD GetWindowWord(HWND window, int offset);
WORD SetWindowWord(HWND window, int offset, WORD value);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
void SetWindowText(HWND window, LPCSTR text);
int GetWindowText(HWND window, LPSTR buffer, int max);
void GetWindowRect(HWND window, RECT* rect);
void GetClientRect(HWND window, RECT* rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
int GetSystemMetrics(int index);
HWND GetLastActivePopup(HWND window);
HWND GetTopWindow(HWND parent);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
void ReleaseCapture();
HWND GetActiveWindow();

// Messages and timers.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);
void WaitMessage();
// Our extension: block until a message may be waiting, a timer is due, a started program
// has ended, or ms milliseconds have passed. Lets polling loops give up the processor.
void WaitMessageTimeout(DWORD ms);
// The period is a 16-bit UINT, so it can be at most 65535 ms.
UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT id);
DWORD GetTickCount();

// Dialogs.
int DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC proc);
void EndDialog(HWND dialog, int result);
HWND GetDlgItem(HWND dialog, int id);
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int max);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Our extension: how many message boxes with the stop icon were shown in this process. The
// process exit status turns non-zero after a failure the program reported this way.
int WinStopBoxesShown();

// Painting and GDI.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
BOOL DeleteDC(HDC dc);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx);
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
HFONT CreateFontIndirect(const LOGFONT* font);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
DWORD GetTextExtent(HDC dc, LPCSTR text, int count);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
int GetDeviceCaps(HDC dc, int index);
COLORREF GetSysColor(int index);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);

// Programs and modules.
UINT WinExec(LPCSTR commandLine, UINT show);
int GetModuleUsage(HINSTANCE instance);
HMODULE GetModuleHandle(LPCSTR name);
int GetModuleFileName(HINSTANCE module, LPSTR buffer, int size);
HINSTANCE LoadLibrary(LPCSTR name);
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);
// Stores the new mode and returns the one it replaces. The first call returns 0.
UINT SetErrorMode(UINT mode);
// In the low word, the low byte is the major version and the high byte the minor. For example,
// 0x06000A03 reads as Windows 3.10 on DOS 6.00.
DWORD GetVersion();
DWORD GetWinFlags();
// Returns the number used, or 0 with an empty name. The name is shorter than 144 characters, so a
// buffer of 144 bytes always holds it with its NUL.
int GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR tempFileName);
// Returns the length of the name without its NUL. When the buffer is null or too small, it returns
// the size needed: for "W:", 2 fits in 3 bytes, but a size of 2 returns 3. It returns 0 when the
// folder cannot be used.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);

// Memory.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
HGLOBAL GlobalHandle(const void* address);
DWORD GlobalSize(HGLOBAL block);
HLOCAL LocalAlloc(UINT flags, UINT bytes);   // fixed blocks: the handle is the address
HLOCAL LocalFree(HLOCAL block);

// Character sets and strings.
void OemToAnsi(LPCSTR source, LPSTR destination);
void AnsiToOem(LPCSTR source, LPSTR destination);
// Translates exactly length bytes, and a NUL among them is not treated as an end.
void OemToAnsiBuff(LPCSTR source, LPSTR destination, UINT length);
void AnsiToOemBuff(LPCSTR source, LPSTR destination, UINT length);
// Compares without case in the ANSI set and treats a null pointer as an empty string. The result
// is only -1, 0 or 1: lstrcmpi("abc", "ABD") is -1.
int lstrcmpi(LPCSTR a, LPCSTR b);
LPSTR lstrcpy(LPSTR destination, LPCSTR source);
LPSTR lstrcat(LPSTR destination, LPCSTR source);
// A null pointer counts as length 0.
int lstrlen(LPCSTR text);
// Output is capped at 1023 bytes plus a NUL. A number without 'l' is cut to 16 bits, so "%d" with
// 40000 prints -25536. Zero padding goes after the sign: "%05d" with -42 prints -0042. With '#'
// and a hex type, the field is padded with spaces.
int wsprintf(LPSTR buffer, LPCSTR format, ...);

// Dialogs from in-memory templates: layout in dialog units, the dialog keyboard, damaged
// templates, the unattended rule, and the password edit.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/png.h"
#include "win16_fixture.h"

namespace {

// Adds nothing to Win16Test; it gives this file's tests their own suite name.
class DialogTest : public Win16Test {};

// Base units of the dialog font measured here through GDI alone.
void MeasureBaseUnits(int* bx, int* by) {
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  LOGFONT lf = {};
  // Eight points at the display's LOGPIXELSY, rounded to the nearest pixel: at 96 dpi (768 + 36) /
  // 72 gives 11; the negative sign asks for a character height rather than a cell height.
  lf.lfHeight = (int16_t) - ((8 * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72);
  strcpy(lf.lfFaceName, "MS Sans Serif");
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  std::string letters;
  for (char c = 'A'; c <= 'Z'; c++) letters += c;
  for (char c = 'a'; c <= 'z'; c++) letters += c;
  // The width of all 52 letters sits in the low word of the result; width / 26 is twice the
  // average width, so adding 1 and halving rounds it to the nearest pixel: 312 pixels gives 12,
  // then 6.
  int width = LOWORD(GetTextExtent(dc, letters.c_str(), 52));
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  *bx = (width / 26 + 1) / 2;
  *by = tm.tmHeight;
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

TEST_F(DialogTest, MainTemplateIs176BytesAndOpensWithSevenControlsWhereItsUnitsSay) {
  std::vector<uint8_t> bytes = MainDialogTemplate();
  ASSERT_EQ(bytes.size(), 176u);
  // Without the meter class the dialog is not made at all, as the next test shows.
  RegisterTestMeter();
  int bx, by;
  MeasureBaseUnits(&bx, &by);
  ASSERT_GT(bx, 2);
  ASSERT_GT(by, 8);
  // Horizontal dialog units are quarters of bx and vertical ones eighths of by, each rounded to
  // the nearest pixel: with bx 6, x 215 gives (1290 + 2) / 4 = 323; with by 13, y 6 gives (78 + 4)
  // / 8 = 10.
  auto px = [&](int v) { return (v * bx + 2) / 4; };
  auto py = [&](int v) { return (v * by + 4) / 8; };
  struct Expect { int id, x, y, cx, cy; const char* text; };
  const Expect kControls[] = {{1, 215, 6, 50, 14, "&Setup"},  {2, 215, 24, 50, 14, "Cancel"},
                              {112, 215, 42, 50, 14, "&About"}, {101, 30, 6, 180, 40, ""},
                              {109, 30, 50, 180, 8, ""},        {120, 6, 6, 18, 20, ""},
                              {201, 6, 48, 203, 12, ""}};
  DialogRun run;
  bool checked = false;
  // The hook can be called on every idle of the loop, so the flag makes the checks run only once.
  run.hook = [&](HWND dialog, int) {
    if (checked) return;
    checked = true;
    for (const Expect& e : kControls) {
      SCOPED_TRACE(e.id);
      HWND c = DriverFindChild(dialog, e.id);
      ASSERT_NE(c, 0);
      RECT r;
      ASSERT_TRUE(DriverChildRect(c, &r));
      EXPECT_EQ(r.left, px(e.x));
      EXPECT_EQ(r.top, py(e.y));
      EXPECT_EQ(r.right - r.left, px(e.cx));
      EXPECT_EQ(r.bottom - r.top, py(e.cy));
      char text[64];
      DriverGetText(c, text, sizeof text);
      EXPECT_STREQ(text, e.text);
      EXPECT_TRUE(DriverIsVisible(c));
    }
    // The template has no control with id 3.
    EXPECT_EQ(DriverFindChild(dialog, 3), 0);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, px(271));
    EXPECT_EQ(client.bottom, py(70));
    EXPECT_TRUE(DriverIsVisible(dialog));
    // The meter's class kept its four extra bytes.
    HWND meter = DriverFindChild(dialog, 201);
    // Offset 2 lies inside the class's extra bytes; the value reads back only if those bytes were
    // kept.
    SetWindowWord(meter, 2, 0xBEEF);
    EXPECT_EQ(GetWindowWord(meter, 2), 0xBEEF);
    EndDialog(dialog, 77);
  };
  EXPECT_EQ(run.Run(bytes), 77);
  EXPECT_TRUE(checked);
}

TEST_F(DialogTest, WithoutTheMeterClassTheDialogIsNotMade) {
  // A failed creation returns -1 and must leave no top-level window behind.
  EXPECT_EQ(DialogRun().Run(MainDialogTemplate()), -1);
  HWND tops[4];
  EXPECT_EQ(DriverTopWindows(tops, 4), 0);
}

// A damaged template is refused whole, reading nothing beyond its block.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
};
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DamagedTemplate : public DialogTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedTemplate, IsRefusedWithoutWindowsLeft) {
  RegisterTestMeter();
  std::vector<uint8_t> bytes = MainDialogTemplate();
  GetParam().apply(bytes);
  EXPECT_EQ(DialogRun().Run(bytes), -1);
  HWND tops[4];
  EXPECT_EQ(DriverTopWindows(tops, 4), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedTemplate,
    ::testing::Values(
        Damage{"CountBeyondTheData", [](std::vector<uint8_t>& b) { b[4] = 8; }},
        Damage{"CountOf255", [](std::vector<uint8_t>& b) { b[4] = 255; }},
        Damage{"CaptionWithoutNul", [](std::vector<uint8_t>& b) { b.resize(13); b[12] = 'X'; }},
        Damage{"FaceNameRunsToTheEnd", [](std::vector<uint8_t>& b) { b.resize(31); }},
        Damage{"LastTextWithoutNul", [](std::vector<uint8_t>& b) { b.resize(175); }},
        Damage{"ClassNameWithoutNul",
               [](std::vector<uint8_t>& b) { b.resize(154 + 14 + 3); b.back() = 'e'; }},
        Damage{"ExtraDataLongerThanTheBlock", [](std::vector<uint8_t>& b) { b[175] = 40; }},
        Damage{"UnknownClass", [](std::vector<uint8_t>& b) { b[154 + 14] = 'x'; }},
        Damage{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

TEST_F(DialogTest, EveryTruncationOfTheTemplateIsRefused) {
  RegisterTestMeter();
  std::vector<uint8_t> bytes = MainDialogTemplate();
  // Every prefix is tried, from empty up to one byte short of the full 176.
  for (size_t n = 0; n < bytes.size(); n++) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    ASSERT_EQ(DialogRun().Run(cut), -1) << n << " bytes";
  }
}

// Keys and clicks on the main dialog and the command they end it with.
struct KeyCase {
  const char* name;
  std::function<void(HWND)> act;
  int expected;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeyboard : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyboard, EndsWithTheCommandOfTheKey) {
  RegisterTestMeter();
  DialogRun run;
  // Only the first idle acts; the run then ends on the command the key or click sent.
  run.hook = [&](HWND dialog, int call) {
    if (call == 0) GetParam().act(dialog);
  };
  EXPECT_EQ(run.Run(MainDialogTemplate()), GetParam().expected);
  ASSERT_FALSE(run.commands.empty());
  // The first command recorded must be the one that ended the dialog, so no other command came
  // before it.
  EXPECT_EQ(run.commands.front(), GetParam().expected);
}

void MoveDefaultToCancel(HWND dialog) {
  // DM_SETDEFID changes the id that Enter sends; the two BM_SETSTYLE calls change only how the
  // buttons look, with a redraw.
  SendMessage(dialog, DM_SETDEFID, 2, 0);
  SendDlgItemMessage(dialog, 1, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  SendDlgItemMessage(dialog, 2, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialogKeyboard,
    ::testing::Values(
        KeyCase{"EnterPressesTheDefault", [](HWND d) { DriverKey(d, VK_RETURN); }, 1},
        KeyCase{"EnterAfterTheDefaultMoved",
                [](HWND d) { MoveDefaultToCancel(d); DriverKey(d, VK_RETURN); }, 2},
        KeyCase{"EnterWithTheDefaultMovedAndSetupDisabled",
                [](HWND d) { MoveDefaultToCancel(d); EnableWindow(GetDlgItem(d, 1), FALSE);
                             // Setup is disabled, yet Enter still gives Cancel, since the default
                             // id is 2.
                             DriverKey(d, VK_RETURN); }, 2},
        // The focus on a plain button: Enter goes to the id DM_SETDEFID gave, whatever the looks.
        KeyCase{"SetDefIdAloneWithTheFocusOnAPlainButton",
                [](HWND d) { SendMessage(d, DM_SETDEFID, 2, 0); SetFocus(GetDlgItem(d, 112));
                             DriverKey(d, VK_RETURN); }, 2},
        KeyCase{"EscapeIsCancel", [](HWND d) { DriverKey(d, VK_ESCAPE); }, 2},
        KeyCase{"MnemonicOfAbout", [](HWND d) { DriverType(d, "a"); }, 112},
        KeyCase{"MnemonicIgnoresCase", [](HWND d) { DriverType(d, "S"); }, 1},
        KeyCase{"SpaceOnTheFocusedButton",
                [](HWND d) { DriverKey(d, VK_TAB); DriverKey(d, VK_SPACE); }, 2},
        KeyCase{"CloseOfTheFrameIsCancel", [](HWND d) { DriverClose(d); }, 2},
        KeyCase{"ClickOnAbout", [](HWND d) { DriverClick(GetDlgItem(d, 112)); }, 112}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// About is disabled at init, so its click is lost and Cancel's is the only command.
TEST_F(DialogTest, ClickOnADisabledButtonDoesNothing) {
  RegisterTestMeter();
  DialogRun run;
  run.onInit = [](HWND d) { EnableWindow(GetDlgItem(d, 112), FALSE); };
  run.hook = [&](HWND d, int call) {
    if (call > 0) return;
    DriverClick(GetDlgItem(d, 112));
    DriverClick(GetDlgItem(d, 2));
  };
  EXPECT_EQ(run.Run(MainDialogTemplate()), 2);
  EXPECT_EQ(run.commands, std::vector<int>{2});
}

// Tab and Shift-Tab walk the controls with WS_TABSTOP that are enabled, wrapping around.
struct TabCase {
  const char* name;
  int disabled;   // id disabled at start, 0 none
  std::vector<int> focus;   // focus seen before each key: Tab, Tab, Tab, Shift-Tab
};
void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class DialogTab : public DialogTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(DialogTab, FollowsTheTabStops) {
  RegisterTestMeter();
  DialogRun run;
  std::vector<int> seen;
  run.onInit = [&](HWND d) {
    if (GetParam().disabled) EnableWindow(GetDlgItem(d, GetParam().disabled), FALSE);
  };
  run.hook = [&](HWND d, int call) {
    // The focus id is recorded on every idle: calls 0 to 2 press Tab, call 3 presses Shift-Tab,
    // call 4 ends, so five ids are seen, starting with the focus the dialog opened with.
    seen.push_back(GetWindowWord(GetFocus(), GWW_ID));
    if (call < 3) DriverKey(d, VK_TAB);
    else if (call == 3) DriverKeyShifted(d, VK_TAB);
    else EndDialog(d, 9);
  };
  EXPECT_EQ(run.Run(MainDialogTemplate()), 9);
  EXPECT_EQ(seen, GetParam().focus);
  // Moving the focus sends no command.
  EXPECT_TRUE(run.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, DialogTab,
                         ::testing::Values(TabCase{"AllEnabled", 0, {1, 2, 112, 1, 112}},
                                           TabCase{"CancelDisabled", 2, {1, 112, 1, 112, 1}}),
                         [](const ::testing::TestParamInfo<TabCase>& i) {
                           return std::string(i.param.name);
                         });

// Without anyone at the keyboard: the default button once, then Cancel, then the end.
struct UnattendedCase {
  const char* name;
  int endsOn;        // the command the procedure ends on; 0: none
  int disableAtInit; // a button disabled at start
  std::vector<int> commands;
  int result;
};
void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.name; }

class Unattended : public DialogTest, public ::testing::WithParamInterface<UnattendedCase> {};

TEST_P(Unattended, AlwaysEnds) {
  RegisterTestMeter();
  DialogRun run;
  const UnattendedCase& c = GetParam();
  run.onInit = [&](HWND d) {
    if (c.disableAtInit) EnableWindow(GetDlgItem(d, c.disableAtInit), FALSE);
  };
  // The handler ends the dialog only on the case's command; with no hook, the unattended run
  // presses the keys.
  run.onCommand = [&](HWND, int id) { return id == c.endsOn; };
  EXPECT_EQ(run.Run(MainDialogTemplate()), c.result);
  EXPECT_EQ(run.commands, c.commands);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unattended,
    ::testing::Values(UnattendedCase{"DefaultEndsIt", 1, 0, {1}, 1},
                      UnattendedCase{"CancelEndsIt", 2, 0, {1, 2}, 2},
                      UnattendedCase{"NothingEndsIt", 0, 0, {1, 2}, IDCANCEL},
                      UnattendedCase{"DisabledDefaultIsNotPressed", 2, 1, {2}, 2}),
    [](const ::testing::TestParamInfo<UnattendedCase>& i) { return std::string(i.param.name); });

TEST_F(DialogTest, OwnerIsDisabledWhileTheDialogRunsAndEnabledAfter) {
  RegisterTestMeter();
  DialogRun outer, inner;
  bool ownerEnabledInside = true;
  HWND owner = 0;
  outer.hook = [&](HWND d, int call) {
    if (call) return;
    owner = d;
    // The inner dialog is owned by the outer one; its hook records whether the owner was enabled
    // while the inner loop ran.
    inner.hook = [&](HWND, int) { ownerEnabledInside = IsWindowEnabled(owner); };
    inner.Run(EditDialogTemplate(), d);
    // Once the inner run has returned, the owner must be enabled again.
    EXPECT_TRUE(IsWindowEnabled(d));
    EndDialog(d, 5);
  };
  EXPECT_EQ(outer.Run(MainDialogTemplate()), 5);
  EXPECT_FALSE(ownerEnabledInside);
}

// Reads the client pixels of a control from its dialog's surface.
std::vector<uint32_t> ClientPixels(HWND control) {
  Surface s;
  int ox, oy;
  RECT clip;
  std::vector<uint32_t> out;
  if (!WinGetDrawTarget(control, true, &s, &ox, &oy, &clip)) return out;
  for (int y = clip.top; y < clip.bottom; y++)
    for (int x = clip.left; x < clip.right; x++) out.push_back(s.pixels[y * s.stride + x] & 0xFFFFFF);
  return out;
}

void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

TEST_F(DialogTest, PasswordEditKeepsTheTypedTextAndShowsStars) {
  DialogRun run;
  std::string typed;
  std::vector<uint32_t> masked, plain;
  run.onCommand = [&](HWND d, int id) {
    char buffer[256];
    // Each command copies the text of the edit 402; only command 1 ends the dialog, so typed holds
    // the text as it stood at the end.
    GetDlgItemText(d, 402, buffer, 255);
    typed = buffer;
    return id == 1;
  };
  run.hook = [&](HWND d, int call) {
    if (call == 0) {
      EXPECT_EQ(GetWindowWord(GetFocus(), GWW_ID), 402);
      // The typed & stays a literal character; backspace takes the X and Y replaces it, giving
      // "s3cr&t Y".
      DriverType(d, "s3cr&t X");
      DriverKey(d, VK_BACK);
      DriverType(d, "Y");
    } else if (call == 1) {
      // Eight stars, the length of "s3cr&t Y", so the masked edit must draw exactly the pixels of
      // a plain edit that shows them.
      SetDlgItemText(d, 403, "********");
      SetFocus(GetDlgItem(d, 2));   // no caret in either edit
      Pump();
      masked = ClientPixels(GetDlgItem(d, 402));
      plain = ClientPixels(GetDlgItem(d, 403));
      DriverKey(d, VK_RETURN);
    }
  };
  EXPECT_EQ(run.Run(EditDialogTemplate()), 1);
  EXPECT_EQ(typed, "s3cr&t Y");
  ASSERT_FALSE(masked.empty());
  EXPECT_EQ(masked, plain);
  uint32_t background = masked.front();
  // Not every pixel is the background, so the stars were actually drawn.
  EXPECT_NE(std::count(masked.begin(), masked.end(), background), (long)masked.size());
}

TEST_F(DialogTest, EditEditingKeysAndLimit) {
  struct Row {
    std::function<void(HWND)> keys;
    int limit;
    const char* text;
  };
  const Row kRows[] = {
      {[](HWND d) { DriverType(d, "abcd"); DriverKey(d, VK_LEFT); DriverKey(d, VK_LEFT);
                    DriverKey(d, VK_BACK); }, 0, "acd"},
      {[](HWND d) { DriverType(d, "abcd"); DriverKey(d, VK_HOME); DriverKey(d, VK_DELETE);
                    DriverKey(d, VK_END); DriverType(d, "e"); }, 0, "bcde"},
      {[](HWND d) { DriverType(d, "abcdef"); }, 4, "abcd"},
      {[](HWND d) { DriverKey(d, VK_BACK); DriverType(d, "x"); DriverKey(d, VK_RIGHT);
                    DriverType(d, "y"); }, 0, "xy"},
  };
  for (const Row& row : kRows) {
    // Each row runs a fresh dialog, so the driver's state is cleared before it.
    DriverReset();
    DialogRun run;
    std::string text;
    run.onInit = [&](HWND d) {
      // A zero limit leaves the edit's own limit in place; 4 cuts "abcdef" to "abcd".
      if (row.limit) SendDlgItemMessage(d, 402, EM_LIMITTEXT, row.limit, 0);
    };
    run.hook = [&](HWND d, int call) {
      if (call == 0) return row.keys(d);
      char buffer[64];
      GetDlgItemText(d, 402, buffer, sizeof buffer);
      text = buffer;
      EndDialog(d, 1);
    };
    run.Run(EditDialogTemplate());
    EXPECT_EQ(text, row.text);
  }
}

TEST_F(DialogTest, LongTextScrollsOnlyWithAutoScroll) {
  DialogRun run;
  std::string scrolling, fixed;
  const std::string longText(120, 'w');
  run.hook = [&](HWND d, int call) {
    // Call 0 types into the edit that has the focus at start, call 1 into 403; call 2 reads both.
    if (call < 2) {
      if (call == 1) SetFocus(GetDlgItem(d, 403));
      DriverType(d, longText.c_str());
      return;
    }
    char buffer[256];
    GetDlgItemText(d, 402, buffer, sizeof buffer);
    scrolling = buffer;
    GetDlgItemText(d, 403, buffer, sizeof buffer);
    fixed = buffer;
    EndDialog(d, 1);
  };
  // 403 loses ES_AUTOHSCROLL: the text stops where the box is full.
  std::vector<uint8_t> bytes = EditDialogTemplate();
  // Style of control 403 sits after its 8 position/id bytes; clear ES_AUTOHSCROLL (0x80).
  size_t at = 0;
  // Looks for id 403 in little-endian order followed by a low style byte of exactly 0x80, so
  // zeroing that byte clears ES_AUTOHSCROLL and nothing else.
  for (size_t i = 0; i + 14 <= bytes.size(); i++)
    if (bytes[i + 8] == (403 & 0xFF) && bytes[i + 9] == (403 >> 8) && bytes[i + 10] == 0x80) at = i + 10;
  // A match gives at least i + 10, so 0 means the control was not found.
  ASSERT_NE(at, 0u);
  bytes[at] = 0;
  run.Run(bytes);
  EXPECT_EQ(scrolling, longText);
  // The fixed edit keeps more than ten characters but fewer than all 120.
  EXPECT_GT(fixed.size(), 10u);
  EXPECT_LT(fixed.size(), longText.size());
}

TEST_F(DialogTest, SavesAPictureOfTheMainDialog) {
  RegisterTestMeter();
  DialogRun run;
  run.onInit = [](HWND d) {
    SetWindowText(d, "Tarvix Self-Extractor [demo.exe]");
    SetDlgItemText(d, 101, "This will install the Demo application on your computer. Press Setup "
                           "to begin, or Cancel to leave.");
    SetDlgItemText(d, 109, "Unzipping readme.txt");
    SetWindowPos(d, 0, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  };
  bool saved = false, boxSaved = false;
  run.hook = [&](HWND d, int call) {
    int w, h;
    // The hook also runs from the modal loop of the message box opened below, as its call 1.
    if (call == 1) {   // inside the message box below
      const uint32_t* screen = DriverScreen(&w, &h);
      std::string path = std::string(TVSE_BINARY_DIR) + "/win16_message_box.png";
      boxSaved = WritePng(path.c_str(), screen, w, h, w);
      return;
    }
    const uint32_t* screen = DriverScreen(&w, &h);
    ASSERT_NE(screen, nullptr);
    std::string path = std::string(TVSE_BINARY_DIR) + "/win16_main_dialog.png";
    saved = WritePng(path.c_str(), screen, w, h, w);
    // The client area of a 3-D dialog is light grey, its caption bar is the caption colour.
    RECT r;
    GetWindowRect(d, &r);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // A COLORREF is 0x00BBGGRR and the screen holds 0xRRGGBB, so red and blue swap: 0x00800000
    // becomes 0x000080.
    uint32_t facePixel = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    // 8 pixels above the bottom edge and 12 in from the left lie inside the client area, past the
    // frame.
    EXPECT_EQ(screen[(r.bottom - 8) * w + r.left + 12], facePixel);
    COLORREF cap = GetSysColor(COLOR_ACTIVECAPTION);
    uint32_t capPixel = ((cap & 0xFF) << 16) | (cap & 0xFF00) | ((cap >> 16) & 0xFF);
    EXPECT_EQ(screen[(r.top + 7) * w + r.left + 30], capPixel);
    // The box is expected to end on its second button, No, which MB_DEFBUTTON2 makes the default.
    EXPECT_EQ(MessageBox(d, "Abort unzip operation?", "Tarvix Self-Extractor",
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    EndDialog(d, 1);
  };
  run.Run(MainDialogTemplate());
  EXPECT_TRUE(saved);
  EXPECT_TRUE(boxSaved);
}

}  // namespace

namespace {

// A handler that waits in a loop of its own, as the stub's Setup command does: unattended, the
// default button is pressed for it once, unless the default is Cancel.
struct WaitCase {
  const char* name;
  bool defaultToCancel;
  std::vector<int> commands;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class HandlerWait : public DialogTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(HandlerWait, PressesAnEnabledDefaultThatIsNotCancel) {
  RegisterTestMeter();
  DialogRun run;
  bool waiting = false;
  // Commands other than 1 end the dialog at once.
  run.onCommand = [&](HWND d, int id) {
    if (id != 1) return true;
    // A second press of 1 while waiting is the one the unattended run made for the handler; it
    // ends the wait but not the dialog.
    if (waiting) {
      waiting = false;   // the "Done" of the wait
      return false;
    }
    // With Cancel as the default, nothing is pressed during the wait, which then runs out.
    if (GetParam().defaultToCancel) MoveDefaultToCancel(d);
    waiting = true;
    // The wait is bounded: at most 20 turns of pumping and a 5 ms wait, after which the first
    // command ends the dialog.
    for (int turn = 0; waiting && turn < 20; turn++) {
      Pump();
      if (waiting) WaitMessageTimeout(5);
    }
    waiting = false;
    return true;
  };
  EXPECT_EQ(run.Run(MainDialogTemplate()), 1);
  EXPECT_EQ(run.commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Table, HandlerWait,
                         ::testing::Values(WaitCase{"DefaultIsPressed", false, {1, 1}},
                                           WaitCase{"CancelIsNotPressed", true, {1}}),
                         [](const ::testing::TestParamInfo<WaitCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace

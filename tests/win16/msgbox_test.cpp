// Message boxes: records, queued answers and default buttons, the keyboard, a disabled owner,
// a modal loop that keeps timers and painting going, and the echo of an unattended run.
#include <ostream>
#include <string>
#include <vector>

#include "win16_fixture.h"

namespace {

class MessageBoxTest : public Win16Test {};

struct AnswerCase {
  const char* name;
  UINT type;
  int queued;   // 0: none
  int answer;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxAnswer : public MessageBoxTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MessageBoxAnswer, TakesTheQueuedAnswerElseTheDefaultButton) {
  const AnswerCase& c = GetParam();
  if (c.queued) DriverQueueAnswer(c.queued);
  EXPECT_EQ(MessageBox(0, "Question?", "Caption", c.type), c.answer);
  ASSERT_EQ(DriverMessageBoxCount(), 1);
  EXPECT_EQ(DriverMessageBox(0)->answer, c.answer);
  EXPECT_EQ(DriverMessageBox(0)->type, c.type);
  HWND tops[4];
  EXPECT_EQ(DriverTopWindows(tops, 4), 0);   // the box is gone
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxAnswer,
    ::testing::Values(AnswerCase{"Ok", MB_OK, 0, IDOK},
                      AnswerCase{"OkCancel", MB_OKCANCEL, 0, IDOK},
                      AnswerCase{"OkCancelSecondDefault", MB_OKCANCEL | MB_DEFBUTTON2, 0, IDCANCEL},
                      AnswerCase{"YesNo", MB_YESNO | MB_ICONQUESTION, 0, IDYES},
                      AnswerCase{"YesNoSecondDefault", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, IDNO},
                      AnswerCase{"QueuedNo", MB_YESNO, IDNO, IDNO},
                      AnswerCase{"QueuedYesOverDefaultNo", MB_YESNO | MB_DEFBUTTON2, IDYES, IDYES},
                      AnswerCase{"QueuedCancel", MB_OKCANCEL, IDCANCEL, IDCANCEL},
                      AnswerCase{"QueuedAnswerWithoutItsButton", MB_OK | MB_ICONSTOP, IDNO, IDOK}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST_F(MessageBoxTest, QueuedAnswersAreTakenInOrderAndRecordsKeepEverything) {
  DriverQueueAnswer(IDNO);
  DriverQueueAnswer(IDYES);
  EXPECT_EQ(MessageBox(0, "first", "One", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(0, "second", "Two", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(MessageBox(0, "third", "Three", MB_YESNO | MB_DEFBUTTON2), IDNO);
  ASSERT_EQ(DriverMessageBoxCount(), 3);
  EXPECT_STREQ(DriverMessageBox(1)->caption, "Two");
  EXPECT_STREQ(DriverMessageBox(1)->text, "second");
  EXPECT_EQ(DriverMessageBox(2)->answer, IDNO);
  EXPECT_EQ(DriverMessageBox(3), nullptr);
}

TEST_F(MessageBoxTest, CountsOnlyBoxesWithTheStopIcon) {
  int before = WinStopBoxesShown();
  MessageBox(0, "a", "c", MB_OK | MB_ICONSTOP);
  MessageBox(0, "b", "c", MB_OK | MB_ICONEXCLAMATION);
  MessageBox(0, "c", "c", MB_YESNO | MB_ICONQUESTION);
  MessageBox(0, "d", "c", MB_OK);
  EXPECT_EQ(WinStopBoxesShown(), before + 1);
}

// Keys and clicks on the box that is up.
struct BoxKeyCase {
  const char* name;
  UINT type;
  // Called by BoxHook with the handle of the box that is up; each case uses it to press keys,
  // close or click on that box.
  std::function<void(HWND)> act;
  int answer;
};
void PrintTo(const BoxKeyCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxKeys : public MessageBoxTest, public ::testing::WithParamInterface<BoxKeyCase> {};

// Counts calls to BoxHook in the current case; SetUp does not clear it, so AnswerLikeTheButtons
// sets it to zero before it installs the hook.
int g_hookCalls;

// Runs the case's action only on its first call, so a key that leaves the box up is not repeated
// on later idle turns. The box then ends by its default answer, as the Yes/No cases expect.
void BoxHook(HWND modal, void* context) {
  if (g_hookCalls++ == 0) ((const BoxKeyCase*)context)->act(modal);
}

TEST_P(MessageBoxKeys, AnswerLikeTheButtons) {
  g_hookCalls = 0;
  // GetParam returns a reference to the parameter gtest keeps for the whole test, so its address
  // stays valid as the hook context while the box is up.
  DriverSetIdleHook(BoxHook, (void*)&GetParam());
  EXPECT_EQ(MessageBox(0, "Sure?", "Caption", GetParam().type), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxKeys,
    ::testing::Values(
        BoxKeyCase{"EnterTakesTheDefault", MB_YESNO | MB_DEFBUTTON2, [](HWND b) { DriverKey(b, VK_RETURN); }, IDNO},
        BoxKeyCase{"EscapeOnOkCancel", MB_OKCANCEL, [](HWND b) { DriverKey(b, VK_ESCAPE); }, IDCANCEL},
        BoxKeyCase{"EscapeOnOkAlone", MB_OK, [](HWND b) { DriverKey(b, VK_ESCAPE); }, IDOK},
        // Yes/No has no cancel: Escape and Close do nothing, the default answers later.
        BoxKeyCase{"EscapeOnYesNoDoesNothing", MB_YESNO | MB_DEFBUTTON2, [](HWND b) { DriverKey(b, VK_ESCAPE); }, IDNO},
        BoxKeyCase{"CloseOnYesNoDoesNothing", MB_YESNO, [](HWND b) { DriverClose(b); }, IDYES},
        BoxKeyCase{"CloseOnOkCancel", MB_OKCANCEL, [](HWND b) { DriverClose(b); }, IDCANCEL},
        BoxKeyCase{"MnemonicN", MB_YESNO, [](HWND b) { DriverType(b, "n"); }, IDNO},
        BoxKeyCase{"ClickOnNo", MB_YESNO, [](HWND b) { DriverClick(DriverFindChild(b, IDNO)); }, IDNO},
        BoxKeyCase{"TabThenSpace", MB_OKCANCEL, [](HWND b) { DriverKey(b, VK_TAB); DriverKey(b, VK_SPACE); }, IDCANCEL}),
    [](const ::testing::TestParamInfo<BoxKeyCase>& i) { return std::string(i.param.name); });

// Holds what OwnerHook sees while the box is up; the test checks it after MessageBox returns.
// ownerEnabled and boxIsLastPopup start opposite to the values the test expects, so an unset field
// fails the test.
struct OwnerSeen {
  HWND owner = 0, box = 0;
  bool ownerEnabled = true, boxIsLastPopup = false;
  std::string yes, no, caption;
};

void OwnerHook(HWND modal, void* context) {
  auto* s = (OwnerSeen*)context;
  // Records only the first idle turn; later calls return here, so the fields describe the box as
  // first seen.
  if (s->box) return;
  s->box = modal;
  s->ownerEnabled = IsWindowEnabled(s->owner);
  s->boxIsLastPopup = GetLastActivePopup(s->owner) == modal;
  // The button texts and the caption here fit in 64 bytes.
  char text[64];
  DriverGetText(DriverFindChild(modal, IDYES), text, sizeof text);
  s->yes = text;
  DriverGetText(DriverFindChild(modal, IDNO), text, sizeof text);
  s->no = text;
  DriverGetText(modal, text, sizeof text);
  s->caption = text;
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// Registers "OwnerTest" but creates "ownertest"; this works only because class names compare
// without regard to case, as ClassesHandlesAndExtraBytes checks.
HWND MakeOwner() {
  WNDCLASS wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "OwnerTest";
  RegisterClass(&wc);
  return CreateWindow("ownertest", "Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200,
                      0, 0, 1, nullptr);
}

TEST_F(MessageBoxTest, IsARealDialogWithItsOwnerDisabledWhileUp) {
  OwnerSeen seen;
  seen.owner = MakeOwner();
  ASSERT_NE(seen.owner, 0);
  DriverSetIdleHook(OwnerHook, &seen);
  EXPECT_EQ(MessageBox(seen.owner, "Continue?", "Tarvix Self-Extractor", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_NE(seen.box, 0);
  EXPECT_FALSE(seen.ownerEnabled);
  EXPECT_TRUE(seen.boxIsLastPopup);
  EXPECT_EQ(seen.yes, "&Yes");
  EXPECT_EQ(seen.no, "&No");
  EXPECT_EQ(seen.caption, "Tarvix Self-Extractor");
  // After the box closes, the owner must be enabled again and again be its own last active popup.
  EXPECT_TRUE(IsWindowEnabled(seen.owner));
  EXPECT_EQ(GetLastActivePopup(seen.owner), seen.owner);
  EXPECT_EQ(DriverMessageBox(0)->owner, seen.owner);
  EXPECT_FALSE(IsWindow(seen.box));
}

TEST_F(MessageBoxTest, ClicksOnTheDisabledOwnerAreLost) {
  HWND owner = MakeOwner();
  struct Ctx { HWND owner; int calls = 0; } ctx{owner};
  // The lambda captures nothing, so it converts to the plain function pointer the idle hook takes;
  // the state goes through ctx.
  DriverSetIdleHook([](HWND modal, void* p) {
    auto* c = (Ctx*)p;
    if (c->calls++ == 0) DriverClickAt(c->owner, 5, 5);
  }, &ctx);
  MSG m;
  EXPECT_EQ(MessageBox(owner, "x", "y", MB_OK), IDOK);
  // Looks without removing for any mouse button message still queued for the owner: the click must
  // be dropped, not held back until the box closes.
  EXPECT_FALSE(PeekMessage(&m, owner, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_NOREMOVE));
}

int g_ticks;
void CountTick(HWND, UINT, UINT, DWORD) { g_ticks++; }

TEST_F(MessageBoxTest, ItsLoopDispatchesTimersAndPaintingWhileUp) {
  HWND owner = MakeOwner();
  g_ticks = 0;
  // The timer has a 20 ms interval and calls CountTick directly. At least one tick while the box
  // is up shows its loop dispatches timers.
  ASSERT_NE(SetTimer(owner, 7, 20, CountTick), 0u);
  // The owner is made invalid before the box goes up, so the loop of the box must send WM_PAINT to
  // it.
  InvalidateRect(owner, nullptr, TRUE);
  MessageBox(owner, "wait", "c", MB_OK);
  EXPECT_GE(g_ticks, 1);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, owner, WM_PAINT, WM_PAINT, PM_NOREMOVE));   // painted meanwhile
}

TEST_F(MessageBoxTest, EchoWritesCaptionAndExactText) {
  DriverSetEcho(true);
  ::testing::internal::CaptureStderr();
  MessageBox(0, "Line one\nline  two", "Tarvix Self-Extractor", MB_OK);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Tarvix Self-Extractor: Line one\nline  two\n  -> OK\n");
  // Texts of the ANSI set come out in UTF-8; the answer taken is told after the text.
  setenv("LC_ALL", "C.UTF-8", 1);
  // The queued No is used instead of the default Yes, and the echo must report that answer after
  // the text.
  DriverQueueAnswer(IDNO);
  ::testing::internal::CaptureStderr();
  // The bytes in the text and caption must come out as the longer sequences in the expected
  // string.
  MessageBox(0, "f\xFCr 5 \x80?", "Caf\xE9", MB_YESNO);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caf\xC3\xA9: f\xC3\xBCr 5 \xE2\x82\xAC?\n  -> No\n");
  unsetenv("LC_ALL");
  DriverSetEcho(false);
  ::testing::internal::CaptureStderr();
  MessageBox(0, "quiet", "c", MB_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(MessageBoxTest, LongTextWrapsInsideTheScreen) {
  std::string text;
  // Ten words of six characters ("word0 " to "word9 ") and fifty of seven make 410 characters, too
  // long for one line on a 640-pixel screen.
  for (int i = 0; i < 60; i++) text += "word" + std::to_string(i) + " ";
  struct Ctx { RECT box; } ctx{};
  // Stores the box's screen rectangle on each idle turn, so ctx.box holds the last size seen while
  // the box was up.
  DriverSetIdleHook([](HWND modal, void* p) { GetWindowRect(modal, &((Ctx*)p)->box); }, &ctx);
  MessageBox(0, text.c_str(), "c", MB_OK | MB_ICONSTOP);
  EXPECT_GE(ctx.box.left, 0);
  EXPECT_LE(ctx.box.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GT(ctx.box.bottom - ctx.box.top, 100);   // several lines
}

}  // namespace

// Run control against the window stand-in: the abort question after the user's input during a
// pass, the Close of the dialog, the status line, the cursor-only messages and progress.
#include "extract_fixture.h"
#include "ui/ui.h"

using namespace zipfixture;

namespace {

// A stand-in for the main dialog: records what reaches it and turns its Cancel command into
// cancelRequested, as the real dialog does.
int commandsSeen = 0;
int rightClicksSeen = 0;
std::vector<int> meterPositions;
int meterPaints = 0;

LRESULT CALLBACK TestDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    commandsSeen++;
    if (wParam == IDCANCEL) sfx.cancelRequested = 1;
    return 0;
  }
  if (message == WM_RBUTTONDOWN) rightClicksSeen++;
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK TestMeterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == METER_SETPOS) meterPositions.push_back(wParam);
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    meterPaints++;
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

class RunControlTest : public ExtractTest {
 protected:
  HWND cancelButton = 0, status = 0, meter = 0;

  void SetUp() override {
    ExtractTest::SetUp();
    commandsSeen = rightClicksSeen = meterPaints = 0;
    meterPositions.clear();
    WNDCLASS dialogClass = {};
    dialogClass.lpfnWndProc = TestDialogProc;
    dialogClass.lpszClassName = "TestMainDialog";
    RegisterClass(&dialogClass);
    WNDCLASS meterClass = {};
    meterClass.lpfnWndProc = TestMeterProc;
    meterClass.lpszClassName = "TestMeter";
    RegisterClass(&meterClass);
    sfx.mainDialog = CreateWindow("TestMainDialog", "Setup", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                  100, 100, 300, 160, 0, 0, 0, 0);
    ASSERT_NE(sfx.mainDialog, 0);
    cancelButton = CreateWindow("BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 200, 100,
                                70, 24, sfx.mainDialog, IDCANCEL, 0, 0);
    status = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 270, 16, sfx.mainDialog, 109, 0, 0);
    meter = CreateWindow("TestMeter", "", WS_CHILD | WS_VISIBLE, 10, 40, 270, 16, sfx.mainDialog, 201, 0, 0);
    // Paint everything now so that only what the pass causes is left in the queue.
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    meterPaints = 0;
  }

  // An archive of two full chunks and a tail: three writes, so three polls.
  std::string ThreeWrites() { return RawZip({RawEntry{"data/three.bin", Pattern(2 * 2048 + 10, 8)}}); }
};

// The user's input on the dialog during a pass asks "Abort unzip operation?": Yes ends the pass
// after the current write, No lets it go on and the input is lost.
struct InputCase {
  const char* label;
  void (*act)(HWND dialog, HWND cancel);
  int answer;
};
class AbortQuestionTable : public RunControlTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(AbortQuestionTable, AsksAndActsOnTheAnswer) {
  std::string zip = ThreeWrites();
  Open(zip);
  GetParam().act(sfx.mainDialog, cancelButton);
  DriverQueueAnswer(GetParam().answer);
  int code = ExtractAll();
  ASSERT_EQ(Boxes(), 1);
  const MessageBoxRecord* box = DriverMessageBox(0);
  EXPECT_STREQ(box->text, "Abort unzip operation?");
  EXPECT_STREQ(box->caption, "Tarvix Self-Extractor");
  EXPECT_EQ(box->type, (UINT)(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
  EXPECT_EQ(box->owner, sfx.mainDialog);
  EXPECT_EQ(commandsSeen, 0);   // the input was never dispatched
  if (GetParam().answer == IDYES) {
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Read("data/three.bin").size(), 2048u);   // closed as far as it was written
    EXPECT_EQ(sfx.outputHandle, 0);
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Read("data/three.bin"), Pattern(2 * 2048 + 10, 8));
  }
  EXPECT_EQ(sfx.extracting, 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, AbortQuestionTable, ::testing::Values(
    InputCase{"click_cancel_yes", [](HWND, HWND cancel) { DriverClick(cancel); }, IDYES},
    InputCase{"click_cancel_no", [](HWND, HWND cancel) { DriverClick(cancel); }, IDNO},
    InputCase{"key_yes", [](HWND, HWND cancel) { DriverKey(cancel, VK_SPACE); }, IDYES},
    InputCase{"key_no", [](HWND, HWND cancel) { DriverKey(cancel, VK_RETURN); }, IDNO},
    InputCase{"title_bar_yes",
              [](HWND dialog, HWND) { PostMessage(dialog, WM_NCLBUTTONDOWN, 2, MAKELONG(150, 90)); },
              IDYES}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.label); });

TEST_F(RunControlTest, TheDialogsCloseAbandonsThePassWithoutAQuestion) {
  Open(ThreeWrites());
  PostMessage(sfx.mainDialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(ExtractAll(), 2);
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(commandsSeen, 1);
  EXPECT_EQ(Read("data/three.bin").size(), 2048u);
}

TEST_F(RunControlTest, OtherMessagesAreHandledAndNeverAsk) {
  Open(ThreeWrites());
  // Mouse movement only keeps the hourglass; a character without bit 31 is dropped; right
  // clicks and input for windows that are not the dialog's are not questions.
  PostMessage(sfx.mainDialog, WM_MOUSEMOVE, 0, 0);
  PostMessage(sfx.mainDialog, WM_CHAR, 'y', 1);
  PostMessage(sfx.mainDialog, WM_RBUTTONDOWN, MK_RBUTTON, MAKELONG(5, 5));
  HWND stranger = CreateWindow("TestMainDialog", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, 0);
  PostMessage(stranger, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5));
  EXPECT_EQ(ExtractAll(), 0);
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(rightClicksSeen, 1);
  EXPECT_EQ(Read("data/three.bin").size(), 2 * 2048u + 10);
}

TEST_F(RunControlTest, ACharacterWithBit31AsksTheQuestion) {
  Open(ThreeWrites());
  PostMessage(sfx.mainDialog, WM_CHAR, 'y', (LPARAM)0x80000001u);
  DriverQueueAnswer(IDYES);
  EXPECT_EQ(ExtractAll(), 2);
  EXPECT_EQ(LastBoxText(), "Abort unzip operation?");
}

TEST_F(RunControlTest, TheStatusLineNamesOnlyTheFileUnlessTheMeterIsShown) {
  EXPECT_EQ(RunPass(RawZip({RawEntry{"deep/er/name.txt", "x"}})), 0);
  char text[300];
  GetWindowText(status, text, sizeof text);
  EXPECT_STREQ(text, "Unzipping name.txt");
  char formatted[300];
  FormatUnzippingText(formatted);
  EXPECT_STREQ(formatted, "Unzipping name.txt");

  FileClose(sfx.archiveHandle);
  sfx.archiveHandle = 0;
  SetWindowText(status, "unchanged");
  sfx.meterVisible = 1;
  EXPECT_EQ(RunPass(RawZip({RawEntry{"other.txt", "y"}})), 0);
  GetWindowText(status, text, sizeof text);
  EXPECT_STREQ(text, "unchanged");
}

// Progress is shown when bytesDone reaches bytesShown + 65536 exactly, not one byte before, and
// the percentage is never computed from a totalSize of 0.
struct ProgressCase {
  const char* label;
  uint32_t shownBefore;
  uint32_t total;
  WORD meterVisible;
  std::vector<int> positions;   // METER_SETPOS values sent
  uint32_t shownAfter;
  bool checkPositions = true;   // what the meter gets for a totalSize of 0 is not fixed
};
class ProgressTable : public RunControlTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTable, ShowsProgressAtTheThreshold) {
  const ProgressCase& c = GetParam();
  totalSize = c.total;
  sfx.meterVisible = c.meterVisible;
  sfx.bytesShown = c.shownBefore;
  sfx.bytesDone = 0;
  EXPECT_EQ(RunPass(RawZip({RawEntry{"p.bin", Pattern(65536, 6)}})), 0) << LastBoxText();
  EXPECT_EQ(sfx.bytesDone, 65536u);
  EXPECT_EQ(sfx.bytesShown, c.shownAfter);
  if (c.checkPositions) {
    EXPECT_EQ(meterPositions, c.positions);
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ProgressTable, ::testing::Values(
    ProgressCase{"exactly_65536", 0, 131072, 1, {50}, 65536},
    ProgressCase{"one_byte_short", 1, 131072, 1, {}, 1},
    ProgressCase{"hidden_meter_no_position", 0, 131072, 0, {}, 65536},
    ProgressCase{"total_zero_no_division", 0, 0, 1, {}, 65536, false}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.label); });

TEST_F(RunControlTest, TheArrowIsBackAfterAFailedPass) {
  HCURSOR beam = LoadCursor(0, IDC_IBEAM);
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  ASSERT_NE(beam, arrow);
  SetCursor(beam);
  EXPECT_EQ(RunPass("no archive here"), 2);
  EXPECT_EQ(SetCursor(beam), arrow);
  EXPECT_EQ(sfx.extracting, 0);
}

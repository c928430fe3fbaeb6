// The long-file-name question reaches the main procedure's course: a file marked for long names,
// started where there are none, ends at No before its main dialog and goes on at Yes. A stub
// process always runs where long names exist, so this runs the whole main procedure in this
// process (whose own file is the test program, with a blank header but for the flag), its DOS
// layer set to Windows 3.1.
#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "startup_fixture.h"

using namespace startuptest;

namespace {

enum { ID_CANCEL = 2, ID_ABOUT = 112 };

const char kQuestionStart[] = "This file is intended for use under Windows 95";

bool mainDialogSeen;

// Acts as the user: notes a main dialog (the one window with an About button) and cancels it.
void CancelMainDialog(HWND modal, void*) {
  if (!DriverFindChild(modal, ID_ABOUT)) return;
  mainDialogSeen = true;
  DriverClick(DriverFindChild(modal, ID_CANCEL));
}

TEST_F(StartupTest, WithoutLongNamesNoEndsTheRunBeforeTheMainDialogAndYesGoesOn) {
  const struct {
    int answer;
    bool mainDialog;
  } rows[] = {{IDNO, false}, {IDYES, true}};
  for (const auto& row : rows) {
    ReleaseProcess();
    DriverReset();
    DosSetProfile(PROFILE_WIN31);
    SfxHeader[SFX_HDR_FLAGS] = FLAG_WARN_NO_LFN;
    SfxHeader[SFX_HDR_FLAGS + 1] = 0;
    DriverQueueAnswer(row.answer);
    mainDialogSeen = false;
    DriverSetIdleHook(CancelMainDialog, nullptr);
    char line[] = "";
    EXPECT_EQ(WinMain(1, 0, line, SW_SHOWNORMAL), 0);
    DriverSetIdleHook(nullptr, nullptr);
    std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u) << "answer " << row.answer;
    EXPECT_EQ(boxes[0].rfind(kQuestionStart, 0), 0u) << boxes[0];
    EXPECT_EQ(mainDialogSeen, row.mainDialog) << "answer " << row.answer;
    EXPECT_EQ(sfx.messageText, nullptr) << "the text blocks are handed back";
    EXPECT_EQ(sfx.archiveHandle, 0);
  }
}

}  // namespace

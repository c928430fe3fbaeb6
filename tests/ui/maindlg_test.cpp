// The main dialog driven as a user would: opening, captions, Info, Cancel, Setup, Done, automatic
// mode, the failure boxes and what each path leaves behind.
#include <sys/stat.h>

#include <filesystem>

#include "dosfs/dosfs.h"
#include "entry/options.h"
#include "platform/win16/kernel.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"
#include "ui/ui.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace uitest;
using zipfixture::HostPathExists;
using zipfixture::ReadHostFile;

namespace {

// Every message box in these tests must carry this caption.
const char kCaption[] = "Tarvix Self-Extractor";
const char kPayload[] = "data/payload.bin";
// The top-level names the recorder lists in its folder, in name order, for the three entries of
// RecorderJob.
const char kListing[] = "data\nreadme.txt\nsetup.sh\n";
const char kDoneQuestion[] =
    "Are you sure that the SETUP program has completed?  Click Yes exit, or Cancel to continue waiting.";
const char kCancelDoneQuestion[] =
    "If you Cancel now, temporary files will not be deleted.  Are you sure you want to Cancel now?";

class MainDialogTest : public UiTest {
 protected:
  std::string log;

  // A job whose command is a recorder script: it notes its folder, arguments and files in `log`,
  // then runs `extra`.
  Job RecorderJob(const std::string& extra = "", WORD flags = 0) {
    // Setting the log path here ties CommandRan to this job's log.
    log = h.dir + "/command.log";
    Job job;
    job.flags = flags;
    // The two words after the program are its arguments, and the log is expected to show them as
    // arg:first and arg:second.
    job.command = "setup.sh first second";
    job.zip = InfoZip(h.dir, {{"setup.sh", RecorderScript(log, extra)},
                              {"readme.txt", "Read me.\n"},
                              {kPayload, zipfixture::Pattern(5000, 3)}});
    return job;
  }

  bool CommandRan() { return HostPathExists(log); }
  // DM_GETDEFID returns the default push button's id in its low word.
  int DefaultButton() { return LOWORD(SendMessage(h.Dialog(), DM_GETDEFID, 0, 0)); }
};

// ---- Opening ----

struct CaptionCase {
  const char* name;
  WORD flags;
  const char* title;
  const char* caption;
  const char* aboutLabel;
};

class CaptionTest : public MainDialogTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, OpensCentredWithItsCaptionMessageAndLabels) {
  const CaptionCase& c = GetParam();
  Job job = RecorderJob();
  job.flags = c.flags;
  job.title = c.title;
  job.message = "Welcome to the demo.";
  h.Prepare(job);
  std::string caption, message, about, reserved;
  bool meterHidden = false, statusVisible = false;
  RECT r = {};
  // The look step runs once the main dialog is modal. It fills locals captured by reference, which
  // are checked after Run returns.
  h.steps = {Note([&] { return h.MainIsModal(); },
                  [&] {
                    caption = h.Caption();
                    message = h.Text(ID_MESSAGE);
                    about = h.Text(ID_ABOUT);
                    meterHidden = !h.Visible(ID_METER);
                    statusVisible = h.Visible(ID_STATUS);
                    GetWindowRect(h.Dialog(), &r);
                    // Before Setup, FolderHost already names the folder set aside for extraction;
                    // the test checks later that it was never created.
                    reserved = h.FolderHost();
                  },
                  "look"),
             ClickWhenReady(h, ID_CANCEL)};
  EXPECT_EQ(h.Run(), 1);
  EXPECT_EQ(caption, c.caption);
  EXPECT_EQ(message, "Welcome to the demo.");
  EXPECT_EQ(about, c.aboutLabel);
  EXPECT_TRUE(meterHidden);
  EXPECT_TRUE(statusVisible);
  // Centred means, for example, that on a 640-pixel-wide screen a 300-pixel-wide dialog has its
  // left edge at (640 − 300) / 2 = 170, using integer division.
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(r.left, (cx - (r.right - r.left)) / 2);
  EXPECT_EQ(r.top, (cy - (r.bottom - r.top)) / 2);
  // Cancel before Setup: no question, and the reserved name was never used.
  EXPECT_EQ(Describe(Boxes()), "<no message box>");
  EXPECT_EQ(sfx.cancelRequested, 1);
  EXPECT_FALSE(reserved.empty());
  EXPECT_FALSE(HostPathExists(reserved));
  EXPECT_TRUE(h.Leftovers().empty()) << ::testing::PrintToString(h.Leftovers());
  EXPECT_FALSE(CommandRan());
}

// The title is used only under FLAG_CUSTOM_TITLE, an empty custom title becomes "Setup", and
// FLAG_INFO_BUTTON changes only the About label.
const CaptionCase kCaptionCases[] = {
    {"Default", 0, "", "Tarvix Self-Extractor [demo.exe]", "&About"},
    {"DefaultIgnoresTitleWithoutFlag", 0, "Ignored", "Tarvix Self-Extractor [demo.exe]", "&About"},
    {"Custom", FLAG_CUSTOM_TITLE, "Demo Installer 2.0", "Demo Installer 2.0", "&About"},
    {"CustomEmptyIsSetup", FLAG_CUSTOM_TITLE, "", "Setup", "&About"},
    {"InfoButton", FLAG_INFO_BUTTON, "", "Tarvix Self-Extractor [demo.exe]", "&Info..."},
};
INSTANTIATE_TEST_SUITE_P(Cases, CaptionTest, ::testing::ValuesIn(kCaptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Info ----

struct InfoCase {
  const char* name;
  const char* about;
  const char* separator;
};

class InfoTest : public MainDialogTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTest, ShowsTheAboutTextAndTheCreditInAPlainBox) {
  Job job = RecorderJob();
  job.about = GetParam().about;
  h.Prepare(job);
  h.steps = {ClickWhenReady(h, ID_ABOUT),
             Note([&] { return !BoxUpText(h).empty(); },
                  [&] {
                    Snapshot(h.TopModal(), std::string("info-box-") + GetParam().name);
                    DriverClick(GetDlgItem(h.TopModal(), IDOK));
                  },
                  "look at the box"),
             ClickWhenReady(h, ID_CANCEL)};
  EXPECT_EQ(h.Run(), 1);
  EXPECT_EQ(h.next, h.steps.size());
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
  // The format starts with "%s %s ", so the credit is everything after the first six characters.
  // The expected text is about, a space, the separator, a space, then the credit, so an empty
  // about gives two spaces before the credit.
  std::string format = GetMessageText(MSG_ABOUT_FORMAT);
  ASSERT_EQ(format.substr(0, 6), "%s %s ");
  std::string credit = format.substr(6);
  EXPECT_NE(credit.find("Tarvix Self-Extractor"), std::string::npos);
  EXPECT_EQ(std::string(boxes[0].text),
            std::string(GetParam().about) + " " + GetParam().separator + " " + credit);
  EXPECT_STREQ(boxes[0].caption, kCaption);
  // A plain MB_OK, with no icon flag.
  EXPECT_EQ(boxes[0].type, (UINT)MB_OK);
  EXPECT_EQ(boxes[0].owner, sfx.mainDialog);
}

const InfoCase kInfoCases[] = {
    {"WithAboutText", "Demo 2.0 by Example Ltd.", "\n\n"},
    {"EmptyAboutText", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainDialogTest, AnAboutTextFillingItsWholeBlockIsShownWhole) {
  Job job = RecorderJob();
  // The text is one short of ABOUT_TEXT_SIZE. Its length plus the four characters " \n\n " gives
  // the ABOUT_TEXT_SIZE + 3 characters compared below.
  job.about = std::string(ABOUT_TEXT_SIZE - 1, 'a');
  h.Prepare(job);
  h.steps = {ClickWhenReady(h, ID_ABOUT), ClickWhenReady(h, ID_CANCEL)};
  h.Run();
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string text = boxes[0].text;
  EXPECT_EQ(text.substr(0, ABOUT_TEXT_SIZE + 3), job.about + " \n\n ");
  EXPECT_NE(text.find("Tarvix Self-Extractor"), std::string::npos);
}

// ---- Setup ----

TEST_F(MainDialogTest, SetupExtractsRunsTheCommandInTheFolderWithItsArgumentsAndRemovesIt) {
  std::string go = h.dir + "/go";
  // The command blocks until the step below writes go, which leaves time to look at the dialog
  // while the command runs.
  h.Prepare(RecorderJob("while [ ! -e " + zipfixture::Quote(go) + " ]; do sleep 0.02; done\n"));
  std::string folder;
  bool setupDisabledWhileRunning = false;
  int defaultWhileRunning = 0;
  h.steps = {ClickWhenReady(h, ID_SETUP),
             Note([&] { return sfx.commandRunning != 0; },
                  [&] {
                    folder = h.FolderHost();
                    setupDisabledWhileRunning = !h.Enabled(ID_SETUP);
                    defaultWhileRunning = DefaultButton();
                    zipfixture::WriteHostFile(go, "");
                  },
                  "while the command runs")};
  EXPECT_EQ(h.Run(), 1);
  EXPECT_EQ(Describe(Boxes()), "<no message box>");
  ASSERT_TRUE(CommandRan());
  ASSERT_FALSE(folder.empty());
  // The log's first line is the command's working folder: the canonical temporary folder joined
  // with the extraction folder's own name.
  std::string expected = fs::canonical(h.tempHost).string() + "/" + fs::path(folder).filename().string();
  EXPECT_EQ(ReadHostFile(log), expected + "\narg:first\narg:second\n" + kListing);
  EXPECT_TRUE(setupDisabledWhileRunning);
  // While the command runs, Setup is disabled and Cancel becomes the default button.
  EXPECT_EQ(defaultWhileRunning, ID_CANCEL);
  EXPECT_FALSE(HostPathExists(folder));
  EXPECT_TRUE(h.Leftovers().empty()) << ::testing::PrintToString(h.Leftovers());
  EXPECT_EQ(sfx.commandRunning, 0);
}

struct AutoCase {
  const char* name;
  WORD flags;
  bool waitMode;
};

class AutoTest : public MainDialogTest, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutoTest, AutomaticModeStartsWithoutAClick) {
  h.Prepare(RecorderJob("", GetParam().flags));
  std::string doneLabel;
  bool doneEnabled = false;
  int doneDefault = 0;
  if (GetParam().waitMode) {
    // Yes is queued before Run because, in automatic mode, no step comes before the Done click.
    // Without wait mode there are no steps at all, and the run finishes without a click.
    DriverQueueAnswer(IDYES);
    // The condition records the Done button's label, state and default status once Done is
    // awaited, then returns true so Done is clicked.
    h.steps = {ClickWhen(h, ID_SETUP, [&] {
      if (!sfx.waitingForDone) return false;
      doneLabel = h.Text(ID_SETUP);
      doneEnabled = h.Enabled(ID_SETUP);
      doneDefault = DefaultButton();
      return true;
    })};
  }
  EXPECT_EQ(h.Run(), 1);
  EXPECT_TRUE(CommandRan());
  EXPECT_TRUE(h.Leftovers().empty()) << ::testing::PrintToString(h.Leftovers());
  EXPECT_EQ(h.unscriptedIdles, 0);
  auto boxes = Boxes();
  if (GetParam().waitMode) {
    EXPECT_EQ(doneLabel, "&Done");
    EXPECT_TRUE(doneEnabled);
    EXPECT_EQ(doneDefault, ID_SETUP);
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_STREQ(boxes[0].text, kDoneQuestion);
  } else {
    EXPECT_EQ(Describe(boxes), "<no message box>");
  }
}

const AutoCase kAutoCases[] = {
    {"Auto", FLAG_AUTO, false},
    {"AutoWithWaitMode", FLAG_AUTO | FLAG_WAIT_MODE, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, AutoTest, ::testing::ValuesIn(kAutoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainDialogTest, DoneAsksAndNoKeepsWaitingYesRemovesTheFolder) {
  h.Prepare(RecorderJob("", FLAG_WAIT_MODE));
  std::string folder;
  bool stillWaitingAfterNo = false;
  h.steps = {ClickWhenReady(h, ID_SETUP),
             Note([&] { return sfx.waitingForDone != 0; },
                  [&] {
                    folder = h.FolderHost();
                    // Answering No must leave the dialog waiting; the next step waits for the
                    // first box to be counted before it answers Yes.
                    DriverQueueAnswer(IDNO);
                    DriverClick(h.Item(ID_SETUP));
                  },
                  "Done, answered No"),
             Note([&] { return DriverMessageBoxCount() == 1 && h.MainIsModal(); },
                  [&] {
                    stillWaitingAfterNo = sfx.waitingForDone && HostPathExists(folder) && IsWindow(h.Dialog());
                    DriverQueueAnswer(IDYES);
                    DriverClick(h.Item(ID_SETUP));
                  },
                  "Done, answered Yes")};
  EXPECT_EQ(h.Run(), 1);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u) << Describe(boxes);
  for (const auto& b : boxes) {
    EXPECT_STREQ(b.text, kDoneQuestion);
    EXPECT_STREQ(b.caption, kCaption);
    // The Done question has Yes as its default button (MB_DEFBUTTON1). Both cancel questions below
    // have No as their default (MB_DEFBUTTON2).
    EXPECT_EQ(b.type, (UINT)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1));
    EXPECT_EQ(b.owner, sfx.mainDialog);
  }
  EXPECT_TRUE(stillWaitingAfterNo);
  EXPECT_FALSE(HostPathExists(folder));
  EXPECT_TRUE(h.Leftovers().empty()) << ::testing::PrintToString(h.Leftovers());
  EXPECT_EQ(sfx.waitingForDone, 0);
}

// ---- Cancel while something runs ----

struct CancelCase {
  const char* name;
  WORD flags;
  bool waitForDone;   // cancel while Done is awaited, else while the command runs
};

class CancelQuestionTest : public MainDialogTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelQuestionTest, NoChangesNothingYesEndsTheDialogAndKeepsTheFolder) {
  const CancelCase& c = GetParam();
  std::string go = h.dir + "/go";
  // The command runs until the test lets it go.
  h.Prepare(RecorderJob("while [ ! -e " + zipfixture::Quote(go) + " ]; do sleep 0.02; done\n", c.flags));
  // In the Done case the command is released before Run, so it ends at once and the dialog moves
  // on to waiting for Done. Otherwise the command blocks until after Run.
  if (c.waitForDone) zipfixture::WriteHostFile(go, "");
  std::string folder;
  bool stillRunningAfterNo = false;
  // The condition for the Cancel step depends on the case: Done is awaited, or the command is
  // running.
  auto waiting = [&] { return c.waitForDone ? sfx.waitingForDone != 0 : sfx.commandRunning != 0; };
  h.steps = {ClickWhenReady(h, ID_SETUP),
             Note(waiting,
                  [&] {
                    folder = h.FolderHost();
                    DriverQueueAnswer(IDNO);
                    DriverClick(h.Item(ID_CANCEL));
                  },
                  "Cancel, answered No"),
             Note([&] { return DriverMessageBoxCount() == 1 && h.MainIsModal(); },
                  [&] {
                    // After No, the cancel was not recorded, the same wait is still going on, and
                    // the dialog still exists.
                    stillRunningAfterNo = waiting() && !sfx.cancelRequested && IsWindow(h.Dialog());
                    DriverQueueAnswer(IDYES);
                    DriverClick(h.Item(ID_CANCEL));
                  },
                  "Cancel, answered Yes")};
  EXPECT_EQ(h.Run(), 1);
  // Releases a command that is still polling, since Yes ended the dialog without waiting for it.
  zipfixture::WriteHostFile(go, "");
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u) << Describe(boxes);
  std::string question = c.waitForDone
                             ? std::string(kCancelDoneQuestion)
                             : std::string("setup.sh first second is still running; if you cancel now "
                                           "temporary files will not be deleted. Cancel Anyway?");
  for (const auto& b : boxes) {
    EXPECT_EQ(std::string(b.text), question);
    EXPECT_STREQ(b.caption, kCaption);
    EXPECT_EQ(b.type, (UINT)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(b.owner, sfx.mainDialog);
  }
  EXPECT_TRUE(stillRunningAfterNo);
  EXPECT_EQ(sfx.cancelRequested, 1);
  EXPECT_EQ(RunExitStatus(), EXIT_CANCELLED);
  ASSERT_FALSE(folder.empty());
  // After a Yes to Cancel, the extracted files stay in the folder.
  EXPECT_TRUE(HostPathExists(folder + "/setup.sh"));
  EXPECT_TRUE(HostPathExists(folder + "/" + std::string(kPayload)));
}

const CancelCase kCancelCases[] = {
    {"WhileTheCommandRuns", 0, false},
    {"WhileDoneIsAwaited", FLAG_WAIT_MODE, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CancelQuestionTest, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Failures ----

TEST_F(MainDialogTest, AFolderThatCannotBeCreatedBlocksSetupButInfoAndCancelStillWork) {
  h.Prepare(RecorderJob());
  bool setupDisabled = false;
  h.steps = {Note([&] { return h.MainIsModal(); },
                  [&] {
                    // Neither the system's temporary folder nor the Windows directory is there.
                    zipfixture::RemoveTree(h.tempHost);
                    zipfixture::RemoveTree(h.windowsHost);
                    DriverClick(h.Item(ID_SETUP));
                  },
                  "Setup with no folders"),
             Note([&] { return h.MainIsModal() && DriverMessageBoxCount() == 1; },
                  [&] {
                    setupDisabled = !h.Enabled(ID_SETUP);
                    // The box count stays at one, so the Info click is what raises the second box.
                    DriverClick(h.Item(ID_SETUP));   // a disabled button takes no click
                    DriverClick(h.Item(ID_ABOUT));
                  },
                  "Setup again, then Info"),
             Note([&] { return h.MainIsModal() && DriverMessageBoxCount() == 2; },
                  [&] { DriverClick(h.Item(ID_CANCEL)); }, "Cancel")};
  EXPECT_EQ(h.Run(), 1);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u) << Describe(boxes);
  EXPECT_STREQ(boxes[0].text, "Unable to create a temporary folder to extract to.");
  EXPECT_STREQ(boxes[0].caption, kCaption);
  EXPECT_EQ(boxes[0].type, (UINT)(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(boxes[0].owner, sfx.mainDialog);   // the topmost window then
  EXPECT_EQ(boxes[1].type, (UINT)MB_OK);       // the Info box
  EXPECT_TRUE(setupDisabled);
  EXPECT_FALSE(CommandRan());
}

struct FolderLostCase {
  const char* name;
  bool autoMode;
};

class FolderLostTest : public MainDialogTest, public ::testing::WithParamInterface<FolderLostCase> {};

// The folder disappears between the pass and the launch: it is moved away while the in-use
// question of the last entry is up.
TEST_P(FolderLostTest, AFolderThatCannotBeEnteredKeepsTheDialogReadyAndTheFiles) {
  Job job = RecorderJob();
  log = h.dir + "/command.log";
  // busy.exe is the last entry. A program started from that path keeps the file in use, so writing
  // it raises the in-use question.
  job.zip = InfoZip(h.dir, {{"setup.sh", RecorderScript(log)}, {"readme.txt", "Read me.\n"},
                            {"busy.exe", "replacement"}});
  job.autoMode = GetParam().autoMode;
  h.Prepare(job);
  std::string folder, moved = h.dir + "/moved";
  BusyProgram busy;
  bool ready = false;
  if (GetParam().autoMode) {
    // No moment before the job starts: use the Windows directory's TEMP folder, whose name is
    // known in advance (the system's temporary folder is not there).
    zipfixture::RemoveTree(h.tempHost);
    // The Windows TEMP path is known before Run, so the busy program can be started there in
    // advance.
    folder = h.windowsHost + "/TEMP";
    ASSERT_TRUE(busy.Start(folder + "/busy.exe"));
  } else {
    h.steps.push_back(Note([&] { return h.MainIsModal(); },
                           [&] {
                             folder = h.FolderHost();
                             EXPECT_TRUE(busy.Start(folder + "/busy.exe"));
                             DriverClick(h.Item(ID_SETUP));
                           },
                           "Setup"));
  }
  h.steps.push_back(Note([&] { return InUseQuestionUp(h, "busy.exe"); },
                         [&] { fs::rename(folder, moved); }, "move the folder away"));
  if (!GetParam().autoMode) {
    // Two boxes: the one raised during the pass, and then the error about entering the folder.
    h.steps.push_back(Note([&] { return h.MainIsModal() && DriverMessageBoxCount() == 2; },
                           [&] {
                             ready = h.Enabled(ID_SETUP);
                             DriverClick(h.Item(ID_CANCEL));
                           },
                           "Cancel"));
  }
  EXPECT_EQ(h.Run(), 1);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u) << Describe(boxes);
  // boxes[1] is the error about entering the folder; boxes[0] is the box raised during the pass.
  EXPECT_STREQ(boxes[1].text, "Error changing to \"Unzip To\" folder");
  EXPECT_STREQ(boxes[1].caption, kCaption);
  EXPECT_EQ(boxes[1].type, (UINT)MB_OK);
  EXPECT_EQ(boxes[1].owner, sfx.mainDialog);
  if (!GetParam().autoMode) EXPECT_TRUE(ready);
  EXPECT_FALSE(CommandRan());
  EXPECT_EQ(RunExitStatus(), EXIT_STUB_FAILURE);   // also after the Cancel that followed
  EXPECT_TRUE(HostPathExists(moved + "/setup.sh"));
  EXPECT_TRUE(HostPathExists(moved + "/readme.txt"));
  EXPECT_EQ(h.unscriptedIdles, 0);
}

const FolderLostCase kFolderLostCases[] = {{"ByClick", false}, {"Automatic", true}};
INSTANTIATE_TEST_SUITE_P(Cases, FolderLostTest, ::testing::ValuesIn(kFolderLostCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

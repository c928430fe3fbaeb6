// The exit status of runs the user cancelled, driven in-process as a user would.
#include "entry/options.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"
#include "ui/ui.h"
#include "ui_harness.h"

using namespace uitest;

namespace {

class ExitStatusTest : public UiTest {
 protected:
  std::string log;
  // Points log at the file the recorder script writes when setup.sh runs, so whether that file
  // exists shows whether the command ran.
  Job CommandJob(size_t payload) {
    log = h.dir + "/command.log";
    Job job;
    job.command = "setup.sh";
    job.zip = InfoZip(h.dir, {{"setup.sh", RecorderScript(log)}, {"payload.bin", zipfixture::Pattern(payload, 7)}});
    return job;
  }
};

// Cancel is clicked on the main dialog before setup starts, so the command never runs and the run
// reports EXIT_CANCELLED.
TEST_F(ExitStatusTest, CancelOnTheMainDialogIsCancelled) {
  h.Prepare(CommandJob(100));
  h.steps = {ClickWhenReady(h, ID_CANCEL)};
  h.Run();
  EXPECT_FALSE(zipfixture::HostPathExists(log));
  EXPECT_EQ(RunExitStatus(), EXIT_CANCELLED);
}

class AbortQuestionTest : public ExitStatusTest, public ::testing::WithParamInterface<int> {};

TEST_P(AbortQuestionTest, YesIsCancelledNoGoesOnToTheCommand) {
  int answer = GetParam();
  // 16 << 20 is 16,777,216 payload bytes, against 100 in the main-dialog test; the Note step acts
  // only while sfx.extracting is nonzero.
  h.Prepare(CommandJob(16 << 20));
  bool asked = false;
  h.steps = {ClickWhenReady(h, ID_SETUP),
             Note([&] { return sfx.extracting != 0; },
                  [&] {
                    asked = true;
                    DriverQueueAnswer(answer);
                    DriverClick(h.Item(ID_CANCEL));
                  },
                  "Cancel while extracting")};
  h.Run();
  ASSERT_TRUE(asked);
  ASSERT_GE(DriverMessageBoxCount(), 1);
  EXPECT_STREQ(DriverMessageBox(0)->text, "Abort unzip operation?");
  // After No, extraction goes on and the command writes the log; after Yes, no log appears.
  EXPECT_EQ(zipfixture::HostPathExists(log), answer == IDNO);
  EXPECT_EQ(RunExitStatus(), answer == IDYES ? EXIT_CANCELLED : 0);
}

// Runs the test once with each answer, naming the cases Yes and No.
INSTANTIATE_TEST_SUITE_P(Answers, AbortQuestionTest, ::testing::Values(IDYES, IDNO),
                         [](const auto& info) { return std::string(info.param == IDYES ? "Yes" : "No"); });

}  // namespace

// Waiting mode's Done: once its finishing steps begin, button 1 cannot run the job a second time.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "startup/startup.h"
#include "ui/ui.h"
#include "ui_harness.h"

using namespace uitest;
using zipfixture::ReadHostFile;

namespace {

class DoneOnceTest : public UiTest {};

// Done, Yes, and Done again while the removal retries a file that cannot be deleted yet: the
// command ran once.
TEST_F(DoneOnceTest, DoneAgainDuringTheRemovalsRetryDoesNotRunTheJobAgain) {
  std::string runs = h.dir + "/runs.log";
  Job job;
  job.flags = FLAG_WAIT_MODE;
  job.command = "setup.sh";
  job.zip = InfoZip(h.dir, {{"setup.sh", RecorderScript(h.dir + "/command.log", "echo ran >> " + zipfixture::Quote(runs) + "\n")},
                            {"readme.txt", "Read me.\n"}});
  h.Prepare(job);
  std::string locked;
  bool clickedAgain = false;
  h.steps = {ClickWhenReady(h, ID_SETUP),
             Note([&] { return sfx.waitingForDone != 0; },
                  [&] {
                    locked = h.FolderHost() + "/readme.txt";
                    DosSetUndeletable(locked.c_str(), true);   // the removal has to retry it
                    DriverQueueAnswer(IDYES);
                    DriverClick(h.Item(ID_SETUP));
                  },
                  "Done, answered Yes"),
             Note([&] { return sfx.waitingForDone == 0 && IsWindow(h.Dialog()); },
                  [&] {
                    clickedAgain = true;
                    DriverClick(h.Item(ID_SETUP));
                    PostMessage(h.Dialog(), WM_COMMAND, ID_SETUP, 0);   // as Enter on the button would
                  },
                  "Done again during the retry")};
  h.Run();
  DosSetUndeletable(locked.c_str(), false);
  EXPECT_TRUE(clickedAgain);
  EXPECT_EQ(ReadHostFile(runs), "ran\n");
}

}  // namespace

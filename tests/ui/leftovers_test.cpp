// What a whole run leaves behind, by outcome: the extraction folder removed, kept with its files,
// kept empty or kept in part, with the messages each path shows.
#include <filesystem>
#include <functional>

#include "dosfs/dosfs.h"
#include "platform/dos/dos.h"
#include "ui/ui.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace uitest;
using zipfixture::HostPathExists;

namespace {

// Expected leftovers, checked in the switch below: Nothing means no path is left, Files means the
// folder with every extracted file, Empty means only the folder, and Part means the folder and
// zlocked.txt.
enum class Left { Nothing, Files, Empty, Part };

// One row of the table. The script callback fills the harness's steps and may set holdCommand to
// stop the go file being written before Run. The boxes field lists, in order, the text each
// message box must end with, and commandRan says whether the command's log must exist afterwards.
struct Outcome {
  const char* name;
  WORD flags;
  const char* command;
  bool badCrc;              // the second entry's CRC is wrong: the pass is abandoned
  bool tempMissing;         // the system's temporary folder is not there: Windows\TEMP is used
  std::function<void(Harness&, std::vector<Step>&, bool& holdCommand)> script;
  Left left;
  std::vector<std::string> boxes;
  bool commandRan;
};

const char kNotEntered[] = "Error changing to \"Unzip To\" folder";

class LeftoversTest : public UiTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(LeftoversTest, LeavesBehindWhatTheOutcomeSays) {
  const Outcome& c = GetParam();
  std::string log = h.dir + "/command.log", go = h.dir + "/go";
  bool hold = false;
  Job job;
  job.flags = c.flags;
  job.command = c.command;
  // The recorder command polls every 0.02 s until the go file exists, so a case can act while the
  // command is still running.
  std::string script = RecorderScript(log, "while [ ! -e " + zipfixture::Quote(go) + " ]; do sleep 0.02; done\n");
  if (c.badCrc) {
    zipfixture::RawEntry bad{"data.bin", "payload"};
    bad.crcGiven = true;
    bad.crc = 0x12345678;
    // Under a bad CRC the pass is abandoned at data.bin, so after.txt, which comes after it, is
    // never written.
    job.zip = zipfixture::RawZip({{"setup.sh", script}, bad, {"after.txt", "never written"}});
  } else {
    // zlocked.txt is named so that it sorts last in the name-order walk that deletes the folder,
    // which is what the Part case depends on.
    job.zip = InfoZip(h.dir, {{"setup.sh", script}, {"sub/data.bin", zipfixture::Pattern(3000, 5)},
                              {"zlocked.txt", "locked"}});
  }
  h.Prepare(job);
  // Removing the host's temporary folder before Run makes the extraction fall back to the Windows
  // TEMP folder, which is why tag switches to windows/TEMP.
  if (c.tempMissing) zipfixture::RemoveTree(h.tempHost);
  c.script(h, h.steps, hold);
  // Unless a case holds it, the command is released before Run, so it ends as soon as it has
  // logged.
  if (!hold) zipfixture::WriteHostFile(go, "");
  EXPECT_EQ(h.Run(), 1);
  // Written again after Run so that a command that was held and never released, as in the Cancel
  // case, stops polling.
  zipfixture::WriteHostFile(go, "");
  // The index is clamped to the last step so the failure message stays inside the vector; every
  // row supplies at least one step.
  EXPECT_EQ(h.next, h.steps.size()) << "script stopped at " << h.steps[std::min(h.next, h.steps.size() - 1)].what;

  // Each box's text ends with the expected one (a path may stand before it).
  auto boxes = Boxes();
  // This is an ASSERT so that the loop below never indexes c.boxes out of range.
  ASSERT_EQ(boxes.size(), c.boxes.size()) << Describe(boxes);
  for (size_t i = 0; i < boxes.size(); i++) {
    std::string text = boxes[i].text;
    // The match is a suffix match: the box text may carry a folder path before the expected tail,
    // as with "\data.bin: Bad CRC ...".
    EXPECT_TRUE(text.size() >= c.boxes[i].size() &&
                text.compare(text.size() - c.boxes[i].size(), std::string::npos, c.boxes[i]) == 0)
        << text;
  }
  // The recorder script creates the log, so the log exists only if the command actually started.
  EXPECT_EQ(HostPathExists(log), c.commandRan);

  std::string folder = h.FolderHost();
  auto left = h.Leftovers();
  // Leftovers are listed relative to a root, with directories ending in '/'. For a folder named X
  // under the temporary folder, every path starts with "temp/X".
  std::string tag = c.tempMissing ? "windows/TEMP" : "temp/" + fs::path(folder).filename().string();
  switch (c.left) {
    case Left::Nothing:
      EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
      break;
    case Left::Files:
      EXPECT_EQ(left, (std::vector<std::string>{tag + "/", tag + "/setup.sh", tag + "/sub/", tag + "/sub/data.bin",
                                                tag + "/zlocked.txt"}));
      break;
    case Left::Empty:
      EXPECT_EQ(left, (std::vector<std::string>{tag + "/"}));
      break;
    case Left::Part:   // the walk (in name order) removed all before the locked file, the last
      EXPECT_EQ(left, (std::vector<std::string>{tag + "/", tag + "/zlocked.txt"}));
      break;
  }
}

// The same as ClickWhenReady; the name only says when the click is expected to happen.
Step ClickWhenModal(Harness& h, int id) { return ClickWhenReady(h, id); }

const Outcome kOutcomes[] = {
    {"CommandEnded", 0, "setup.sh", false, false,
     [](Harness& h, std::vector<Step>& s, bool&) { s = {ClickWhenModal(h, ID_SETUP)}; }, Left::Nothing, {}, true},
    {"WaitModeDoneConfirmed", FLAG_WAIT_MODE, "setup.sh", false, false,
     [](Harness& h, std::vector<Step>& s, bool&) {
       // The pointer is copied into each step's lambdas because those lambdas run later, during
       // Run, after this script callback has returned.
       Harness* hp = &h;
       s = {ClickWhenModal(h, ID_SETUP), Note([hp] { return sfx.waitingForDone && hp->MainIsModal(); },
                                              [hp] {
                                                // The Yes answer is queued before the click, so the
                                                // Done question that the click raises is answered
                                                // Yes.
                                                DriverQueueAnswer(IDYES);
                                                DriverClick(hp->Item(ID_SETUP));
                                              },
                                              "Done")};
     },
     Left::Nothing,
     {"Are you sure that the SETUP program has completed?  Click Yes exit, or Cancel to continue waiting."},
     true},
    {"PassAbandoned", 0, "setup.sh", true, false,
     [](Harness& h, std::vector<Step>& s, bool&) { s = {ClickWhenModal(h, ID_SETUP)}; }, Left::Nothing,
     {"\\data.bin: Bad CRC 422c6a15 (should be 12345678).  Possible cause: file transfer error."}, false},
    {"NoCommand", 0, "", false, false,
     [](Harness& h, std::vector<Step>& s, bool&) { s = {ClickWhenModal(h, ID_SETUP)}; }, Left::Files,
     {"Error, no command has been defined."}, false},
    {"CommandNotStarted", 0, "missing.exe", false, false,
     [](Harness& h, std::vector<Step>& s, bool&) { s = {ClickWhenModal(h, ID_SETUP)}; }, Left::Files,
     {"Could not run missing.exe."}, false},
    {"WindowsTempFallbackEvenAfterSuccess", 0, "setup.sh", false, true,
     [](Harness& h, std::vector<Step>& s, bool&) { s = {ClickWhenModal(h, ID_SETUP)}; }, Left::Files, {}, true},
    {"CancelWhileTheCommandRuns", 0, "setup.sh", false, false,
     [](Harness& h, std::vector<Step>& s, bool& hold) {
       Harness* hp = &h;
       // Held: go is written only after Run, so the command is still running when Cancel is
       // answered Yes and the folder is kept.
       hold = true;
       s = {ClickWhenModal(h, ID_SETUP), Note([] { return sfx.commandRunning != 0; },
                                              [hp] {
                                                DriverQueueAnswer(IDYES);
                                                DriverClick(hp->Item(ID_CANCEL));
                                              },
                                              "Cancel")};
     },
     Left::Files,
     {"setup.sh is still running; if you cancel now temporary files will not be deleted. Cancel Anyway?"}, true},
    {"PasswordPromptCancelledThenTheDialog", FLAG_PASSWORD, "setup.sh", false, false,
     [](Harness& h, std::vector<Step>& s, bool&) {
       Harness* hp = &h;
       s = {ClickWhenModal(h, ID_SETUP),
            Note([hp] { return hp->TopModal() && hp->TopModal() != hp->Dialog(); },
                 [hp] { DriverClick(GetDlgItem(hp->TopModal(), IDCANCEL)); }, "decline the prompt"),
            ClickWhenModal(h, ID_CANCEL)};
     },
     Left::Empty, {}, false},
    {"CloseDuringThePassAbandonsIt", 0, "setup.sh", false, false,
     [](Harness& h, std::vector<Step>& s, bool&) {
       Harness* hp = &h;
       s = {Note([hp] { return hp->MainIsModal(); },
                 [hp] {
                   // The clock is moved forward before Setup so the extraction checks it again at
                   // its first write.
                   DriverAdvanceClock(20);   // looked at again at the first write
                   DriverClick(hp->Item(ID_SETUP));
                 },
                 "Setup"),
            Note([] { return sfx.extracting != 0; }, [hp] { DriverClose(hp->Dialog()); }, "close the dialog")};
     },
     Left::Nothing, {}, false},
    {"AFileLockedForASecond", 0, "setup.sh", false, false,
     [](Harness& h, std::vector<Step>& s, bool& hold) {
       Harness* hp = &h;
       hold = true;
       s = {ClickWhenModal(h, ID_SETUP),
            Note([] { return sfx.commandRunning != 0; },
                 [hp] {
                   // The last file in name order is made undeletable, and then the held command is
                   // released.
                   DosSetUndeletable((hp->FolderHost() + "/zlocked.txt").c_str(), true);
                   zipfixture::WriteHostFile(hp->dir + "/go", "");
                 },
                 "lock a file, let the command end"),
            Note([hp] { return hp->Text(ID_STATUS) == "Deleting temporary files" && hp->Visible(ID_STATUS); },
                 [] { DriverAdvanceClock(1000); }, "a second passes while it is retried")};
     },
     Left::Part, {}, true},
};

// Each instance is named after its row's name field, so the names must be unique valid test names.
INSTANTIATE_TEST_SUITE_P(Cases, LeftoversTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

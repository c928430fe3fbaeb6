// Runs the real main dialog in-process over a self-extracting file laid out by the tests, with a
// scripted user who acts from the modal loops' idle hook and, while the Setup job waits inside
// its handler, from a short timer.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win16/driver.h"
#include "startup/sfx_state.h"
#include "support/zipfixture.h"

namespace uitest {

struct Job {
  WORD flags = 0;
  std::string message = "This installs the Tarvix demo.";
  std::string about;
  std::string title;              // the custom caption (used with FLAG_CUSTOM_TITLE)
  std::string command;
  std::string waitModule;
  std::string zip;                // the archive appended to the stub
  uint32_t totalSize = 0;         // 0: the sum of the archive's uncompressed sizes
  bool autoMode = false;          // also set by FLAG_AUTO
  bool waitMode = false;          // also set by FLAG_WAIT_MODE
  std::string ownName = "demo.exe";
};

// One action of the scripted user, taken once its condition holds.
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
};

class Harness {
 public:
  std::string dir;          // the test's private folder
  std::string tempHost;     // the system's temporary-file folder of this run
  std::string windowsHost;  // the Windows directory of this run
  std::string sfxPath;
  std::vector<Step> steps;
  size_t next = 0;
  int result = 0;
  int unscriptedIdles = 0;  // the main dialog went idle with no step ready

  // Lays the file out and prepares the process state as the main procedure does.
  void Prepare(const Job& job);
  // Runs the main dialog modally until it ends; its result.
  int Run();
  void Release();

  // Looking at the dialog.
  HWND Dialog() const { return sfx.mainDialog; }
  HWND Item(int id) const;
  std::string Text(int id) const;
  std::string Caption() const;
  bool Visible(int id) const;
  bool Enabled(int id) const;
  bool MainIsModal() const;            // the main dialog is up and nothing of it above it
  HWND TopModal() const;               // the window the user sees on top

  // The host path of the extraction folder (empty before the dialog reserved it).
  std::string FolderHost() const;
  // Folders and files below the temporary and Windows folders, relative, sorted.
  std::vector<std::string> Leftovers() const;

  void Act(HWND modal);

 private:
  UINT actor_ = 0;
  bool ended_ = false;
};

// Common steps.
Step ClickWhenReady(Harness& h, int id);                          // the main dialog idle, id enabled
Step ClickWhen(Harness& h, int id, std::function<bool()> ready);  // id of the main dialog
Step Note(std::function<bool()> ready, std::function<void()> act, const std::string& what);

// The message box records since the last reset.
std::vector<MessageBoxRecord> Boxes();
std::string Describe(const std::vector<MessageBoxRecord>& boxes);

// Writes a picture of the top-level window to <build>/ui-shots/<name>.png; the path.
std::string Snapshot(HWND top, const std::string& name);

// A copy of a system program started from `path`: an entry extracted to that path meets the
// in-use question, a message box between two entries at which a script can act.
class BusyProgram {
 public:
  ~BusyProgram() { Stop(); }
  bool Start(const std::string& path);
  void Stop();

 private:
  int pid_ = 0;
};
// The text of the message box (without an icon) that is up over the main dialog, else "".
std::string BoxUpText(const Harness& h);
// The in-use question of the entry `name` is up.
bool InUseQuestionUp(Harness& h, const std::string& name);

// An archive made by Info-ZIP zip from these files, optionally encrypted.
std::string InfoZip(const std::string& work, const std::vector<zipfixture::SourceFile>& files,
                    const std::string& password = "");
// A shell script that records its folder, its arguments and the files it sees into `log`.
std::string RecorderScript(const std::string& log, const std::string& extra = "");

class UiTest : public ::testing::Test {
 protected:
  Harness h;
  std::string savedCwd;
  void SetUp() override;
  void TearDown() override;
};

}  // namespace uitest

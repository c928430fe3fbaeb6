// The temporary folder, the command launch and the folder removal, called directly over the DOS
// and KERNEL stand-ins (the whole runs through the dialog are in tests/ui).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dosfs/dosfs.h"
#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "platform/win16/kernel.h"
#include "setup/setup.h"
#include "startup/startup.h"
#include "support/runfixture.h"
#include "support/zipfixture.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using zipfixture::HostPathExists;
using zipfixture::WriteHostFile;

namespace {

class SetupTest : public runfixture::StandInTest {
 protected:
  void SetUp() override { ResetStandIns("setup"); }
  void TearDown() override {
    // Each block is freed through a pointer to its sfx field and then set to null, so the next
    // test starts with every one of these fields empty.
    for (void** block : {(void**)&sfx.SlidingWindow, (void**)&sfx.InputBuffer, (void**)&sfx.OutputBuffer,
                         (void**)&sfx.scratchText, (void**)&sfx.Crc32Table, (void**)&sfx.messageBase}) {
      LocalFree(*block);
      *block = nullptr;
    }
    StandInTest::TearDown();
  }
  std::string Dos(const std::string& host) { return zipfixture::DosPath(host); }
  // host starts as an empty string, so the result is empty if DosPathToHost writes nothing into
  // it.
  std::string Host(const char* dos) {
    char host[1024] = "";
    DosPathToHost(dos, host, sizeof host);
    return host;
  }
};

// ---- The temporary folder ----

TEST_F(SetupTest, TheReservedNameIsFreeAndBecomesTheFolder) {
  std::string temp = dir + "/temp", windows = dir + "/windows";
  // Both folders are private (0700); the comma only joins the two mkdir calls.
  mkdir(temp.c_str(), 0700), mkdir(windows.c_str(), 0700);
  KernelSetFolders(temp.c_str(), windows.c_str());
  ReserveTempName();
  EXPECT_EQ(sfx.keepFolder, 0);
  // ReserveTempName gives a DOS path; it is turned back into a host path so its parent and its TVS
  // prefix can be checked on disk.
  std::string folder = Host(sfx.extractFolder);
  EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temp));
  EXPECT_EQ(fs::path(folder).filename().string().substr(0, 3), "TVS");
  EXPECT_FALSE(HostPathExists(folder));   // the reserving file is gone again
  EXPECT_TRUE(CreateExtractFolder());
  EXPECT_TRUE(fs::is_directory(folder));
  WriteHostFile(folder + "/kept.txt", "x");
  // A second CreateExtractFolder on the same name still succeeds, and kept.txt surviving shows the
  // existing folder is used as it is, not emptied.
  EXPECT_TRUE(CreateExtractFolder());   // a second Setup takes the existing folder over
  EXPECT_TRUE(HostPathExists(folder + "/kept.txt"));
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

// One case of where the extraction folder ends up: the first two flags set up the temporary folder
// before and after ReserveTempName, and keep is the sfx.keepFolder expected both after reserving
// and after Setup.
struct FallbackCase {
  const char* name;
  bool tempUsable;        // the system's temporary folder exists when the dialog opens
  bool tempAtSetup;       // ... and still when Setup is pressed
  bool oldTvtFolder;      // a TVT00000 of an earlier run is there
  const char* expected;   // below the Windows directory; "" for the reserved name
  WORD keep;
};

class FallbackTest : public SetupTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, FallsBackToTheWindowsDirectory) {
  const FallbackCase& c = GetParam();
  std::string temp = dir + "/temp", windows = dir + "/windows";
  // Without tempUsable the temporary folder never exists, so in the first case the reserved place
  // is already the Windows directory's TEMP, with keepFolder 1.
  if (c.tempUsable) mkdir(temp.c_str(), 0700);
  mkdir(windows.c_str(), 0700);
  // A TVT00000 holding old.txt; the third case expects old.txt still there afterwards, so an
  // existing TVT00000 is taken over, not recreated.
  if (c.oldTvtFolder) WriteHostFile(windows + "/TVT00000/old.txt", "old");
  KernelSetFolders(temp.c_str(), windows.c_str());
  ReserveTempName();
  EXPECT_EQ(sfx.keepFolder, c.keep);
  // Removing the temporary folder between reservation and Setup models it vanishing while the
  // dialog is open; the second and third cases then expect TVT00000 with keepFolder still 0.
  if (!c.tempAtSetup) zipfixture::RemoveTree(temp);
  ASSERT_TRUE(CreateExtractFolder());
  // keepFolder is checked again after Setup: the fallback to TVT00000 does not turn keepFolder on.
  EXPECT_EQ(sfx.keepFolder, c.keep);
  std::string folder = Host(sfx.extractFolder);
  EXPECT_EQ(folder, windows + "/" + c.expected);
  EXPECT_TRUE(fs::is_directory(folder));
  if (c.oldTvtFolder) EXPECT_TRUE(HostPathExists(folder + "/old.txt"));
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackTest,
    ::testing::Values(FallbackCase{"NoTemporaryNameGivesTempWithKeep", false, false, false, "TEMP", 1},
                      FallbackCase{"TemporaryFolderGoneGivesTvt00000", true, false, false, "TVT00000", 0},
                      FallbackCase{"AnOldTvtFolderIsTakenOver", true, false, true, "TVT00000", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither folder exists, so CreateExtractFolder returns false, shows exactly one stop box owned by
// the top window, and ListFiles then finds nothing under dir.
TEST_F(SetupTest, NoFolderAnywhereShowsTheMessageOwnedByTheTopWindow) {
  KernelSetFolders((dir + "/missing-temp").c_str(), (dir + "/missing-windows").c_str());
  ReserveTempName();
  EXPECT_FALSE(CreateExtractFolder());
  ASSERT_EQ(DriverMessageBoxCount(), 1);
  const MessageBoxRecord* box = DriverMessageBox(0);
  EXPECT_STREQ(box->text, "Unable to create a temporary folder to extract to.");
  EXPECT_STREQ(box->caption, "Tarvix Self-Extractor");
  EXPECT_EQ(box->type, (UINT)(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(box->owner, GetTopWindow(0));
  EXPECT_TRUE(zipfixture::ListFiles(dir).empty());
}

// ---- Removal ----

class RemovalTest : public SetupTest {
 protected:
  // root is mapped as drive Q; outside holds precious.txt, which the links inside the tree point
  // at and which must survive.
  std::string root, outside;
  void SetUp() override {
    SetupTest::SetUp();
    root = dir + "/drive";
    outside = dir + "/outside";
    fs::create_directories(root);
    WriteHostFile(outside + "/precious.txt", "keep me");
    DosMapDrive('Q', root.c_str());
  }
  // RemoveFolderTree is handed a writable 300-byte copy of the path rather than the literal.
  BOOL Remove(const char* path) {
    char buffer[300];
    snprintf(buffer, sizeof buffer, "%s", path);
    return RemoveFolderTree(buffer);
  }
};

TEST_F(RemovalTest, ADeepTreeWithReadOnlyHiddenAndLinkedEntriesGoesAndNothingOutside) {
  std::string top = root + "/X";
  WriteHostFile(top + "/a.txt", "a");
  WriteHostFile(top + "/A long folder name/deeper still/third/file with long name.txt", "deep");
  WriteHostFile(top + "/sub/readonly.txt", "r");
  WriteHostFile(top + "/sub/hidden.txt", "h");
  fs::create_directories(top + "/empty/inner");
  ASSERT_EQ(DosSetAttributes("Q:\\X\\SUB\\READONLY.TXT", DOSATTR_READONLY), 0);
  ASSERT_EQ(DosSetAttributes("Q:\\X\\SUB\\HIDDEN.TXT", DOSATTR_HIDDEN), 0);
  // One folder link and one file link lead to outside; the removal must take the links away
  // without touching what they point at.
  fs::create_directory_symlink(outside, top + "/linkdir");
  fs::create_symlink(outside + "/precious.txt", top + "/sub/linkfile");
  EXPECT_TRUE(Remove("Q:\\X"));
  // symlink_status looks at X itself, so even a dangling link left under that name would fail the
  // check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_EQ(zipfixture::ReadHostFile(outside + "/precious.txt"), "keep me");
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

TEST_F(RemovalTest, WithKeepFolderNothingIsRemovedAndNothingShown) {
  WriteHostFile(root + "/X/a.txt", "a");
  // With keepFolder set, RemoveFolderTree returns FALSE, the file stays and no box is shown.
  sfx.keepFolder = 1;
  EXPECT_FALSE(Remove("Q:\\X"));
  EXPECT_TRUE(HostPathExists(root + "/X/a.txt"));
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

// Paths shorter than four characters, an empty one and a null pointer are refused; "Q:\A" is
// exactly four and is accepted.
struct ShortPathCase {
  const char* name;
  const char* path;   // nullptr: no path at all
  bool accepted;
};

class ShortPathTest : public RemovalTest, public ::testing::WithParamInterface<ShortPathCase> {};

TEST_P(ShortPathTest, PathsShorterThanFourCharactersAreRefused) {
  WriteHostFile(root + "/A/a.txt", "a");
  WriteHostFile(root + "/top.txt", "t");
  char buffer[16];
  if (GetParam().path) snprintf(buffer, sizeof buffer, "%s", GetParam().path);
  // The Missing case passes nullptr itself rather than an empty buffer.
  BOOL removed = RemoveFolderTree(GetParam().path ? buffer : nullptr);
  EXPECT_EQ(removed, GetParam().accepted);
  // top.txt sits at the drive's root and survives every case, accepted or refused.
  EXPECT_TRUE(HostPathExists(root + "/top.txt"));   // the drive's root is never walked
  EXPECT_EQ(HostPathExists(root + "/A"), !GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(DriverMessageBoxCount(), 0);
  } else {
    // A refused path shows one box with the "Unzip To" text and plain MB_OK, with no icon.
    ASSERT_EQ(DriverMessageBoxCount(), 1);
    EXPECT_STREQ(DriverMessageBox(0)->text, "Error changing to \"Unzip To\" folder");
    EXPECT_STREQ(DriverMessageBox(0)->caption, "Tarvix Self-Extractor");
    EXPECT_EQ(DriverMessageBox(0)->type, (UINT)MB_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortPathTest,
                         ::testing::Values(ShortPathCase{"DriveRoot", "Q:\\", false},
                                           ShortPathCase{"Empty", "", false},
                                           ShortPathCase{"Missing", nullptr, false},
                                           ShortPathCase{"FourCharacters", "Q:\\A", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window whose messages act during the removal's retry loop, which pumps the queue.
enum { MSG_ADVANCE = WM_USER + 50, MSG_UNLOCK = WM_USER + 51 };
// Global because the window procedure gets no other context to learn which file to unlock.
std::string unlockPath;
// MSG_ADVANCE moves the driver's clock on by 1000 (one second); MSG_UNLOCK makes the locked file
// deletable again; every message from WM_USER up returns 0, the rest go to DefWindowProc.
LRESULT CALLBACK ProbeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == MSG_ADVANCE) DriverAdvanceClock(1000);
  if (m == MSG_UNLOCK) DosSetUndeletable(unlockPath.c_str(), false);
  return m >= WM_USER ? 0 : DefWindowProc(w, m, wp, lp);
}

struct LockedCase {
  const char* name;
  // The message posted before the removal starts; the retry loop's pumping delivers it.
  UINT action;        // what happens during the first retry
  bool removed;
};

class LockedFileTest : public RemovalTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedFileTest, AFileIsRetriedForASecondThenItsFolderAndTheFoldersAboveStay) {
  WriteHostFile(root + "/X/keep/locked.txt", "l");
  WriteHostFile(root + "/X/other/f.txt", "f");
  unlockPath = root + "/X/keep/locked.txt";
  DosSetUndeletable(unlockPath.c_str(), true);
  WNDCLASS wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.lpszClassName = "RemovalProbe";
  RegisterClass(&wc);
  HWND probe = CreateWindow("RemovalProbe", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr);
  // Only this one message is queued, so it acts during the first retry pump.
  PostMessage(probe, GetParam().action, 0, 0);
  EXPECT_EQ(Remove("Q:\\X"), GetParam().removed);
  // The flag is cleared whatever happened, so the file can be removed after the test.
  DosSetUndeletable(unlockPath.c_str(), false);
  // StaysLockedForASecond: after the clock passes a second the file is given up, so it, keep and X
  // remain and Remove returns FALSE; ReleasedDuringTheRetry: the next attempt deletes it and the
  // whole tree goes.
  EXPECT_EQ(HostPathExists(root + "/X/keep/locked.txt"), !GetParam().removed);
  EXPECT_EQ(HostPathExists(root + "/X"), !GetParam().removed);
  EXPECT_FALSE(HostPathExists(root + "/X/other"));   // the walk goes on in the parent
  // Even a failed removal shows no box.
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedFileTest,
                         ::testing::Values(LockedCase{"StaysLockedForASecond", MSG_ADVANCE, false},
                                           LockedCase{"ReleasedDuringTheRetry", MSG_UNLOCK, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Launch ----

class LaunchTest : public SetupTest {
 protected:
  std::string folder;
  void SetUp() override {
    SetupTest::SetUp();
    folder = dir + "/folder";
    fs::create_directories(folder);
    // The fixture's extraction folder is set to this host folder, which exists, so only the
    // command decides the outcome.
    zipfixture::SetExtractFolder(folder);
  }
  // Copies the command into sfx.command, cut to the field's size.
  void Command(const std::string& command) { snprintf(sfx.command, sizeof sfx.command, "%s", command.c_str()); }
};

struct NotStartedCase {
  const char* name;
  const char* command;
  const char* text;
};

class NotStartedTest : public LaunchTest, public ::testing::WithParamInterface<NotStartedCase> {};

// A start failure returns NotStarted, sets keepFolder to 1 so the extracted files stay, leaves
// commandRunning at 0 and shows one stop box naming the whole command line.
TEST_P(NotStartedTest, ACommandThatCannotStartKeepsTheFolder) {
  Command(GetParam().command);
  EXPECT_EQ(LaunchAndWait(), NotStarted);
  EXPECT_EQ(sfx.keepFolder, 1);
  EXPECT_EQ(sfx.commandRunning, 0);
  ASSERT_EQ(DriverMessageBoxCount(), 1);
  EXPECT_STREQ(DriverMessageBox(0)->text, GetParam().text);
  EXPECT_STREQ(DriverMessageBox(0)->caption, "Tarvix Self-Extractor");
  EXPECT_EQ(DriverMessageBox(0)->type, (UINT)(MB_OK | MB_ICONSTOP));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotStartedTest,
    ::testing::Values(NotStartedCase{"NoCommand", "", "Error, no command has been defined."},
                      NotStartedCase{"Missing", "nosuchprogram.exe /q", "Could not run nosuchprogram.exe /q."},
                      NotStartedCase{"NotAProgram", "notes.txt", "Could not run notes.txt."}),
    [](const auto& info) { return std::string(info.param.name); });

// The start result decides alone: 31 is a failure code, 32 the smallest instance handle.
TEST_F(LaunchTest, AStartResultOf32CountsAsStartedAnd31AsNotStarted) {
  Command("setup.exe /q");
  KernelForceExecResult(31);
  EXPECT_EQ(LaunchAndWait(), NotStarted);
  EXPECT_EQ(sfx.keepFolder, 1);
  ASSERT_EQ(DriverMessageBoxCount(), 1);
  EXPECT_STREQ(DriverMessageBox(0)->text, "Could not run setup.exe /q.");

  // DriverReset clears the box recorded by the first half; keepFolder is reset by hand because the
  // failure set it to 1.
  DriverReset();
  sfx.keepFolder = 0;
  KernelForceExecResult(32);
  EXPECT_EQ(LaunchAndWait(), CommandEnded);
  // With 32 the command counts as started: commandRunning becomes 1 and keepFolder stays 0.
  EXPECT_EQ(sfx.commandRunning, 1);
  EXPECT_EQ(sfx.keepFolder, 0);
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

TEST_F(LaunchTest, AFolderThatCannotBeEnteredStartsNothing) {
  for (const char* f : {"", "missing"}) {
    SCOPED_TRACE(f);
    DriverReset();
    // The empty name leaves extractFolder empty; "missing" gives the DOS path of a folder that was
    // never made.
    snprintf(sfx.extractFolder, sizeof sfx.extractFolder, "%s", *f ? Dos(dir + "/" + f).c_str() : "");
    Command("setup.sh");
    EXPECT_EQ(LaunchAndWait(), FolderNotEntered);
    // Unlike a start failure, a folder that cannot be entered leaves keepFolder at 0.
    EXPECT_EQ(sfx.keepFolder, 0);
    ASSERT_EQ(DriverMessageBoxCount(), 1);
    EXPECT_STREQ(DriverMessageBox(0)->text, "Error changing to \"Unzip To\" folder");
    EXPECT_EQ(DriverMessageBox(0)->type, (UINT)MB_OK);
  }
}

enum { MSG_QUIT_THEN_GO = WM_USER + 60, MSG_GO = WM_USER + 61 };
std::string goPath;
// The first message posts a quit and then MSG_GO; MSG_GO creates the file the script waits for, so
// the script can end only if the wait keeps pumping after taking the quit.
LRESULT CALLBACK QuitProbeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == MSG_QUIT_THEN_GO) {
    PostQuitMessage(0);
    PostMessage(w, MSG_GO, 0, 0);
  }
  if (m == MSG_GO) WriteHostFile(goPath, "");
  return m >= WM_USER ? 0 : DefWindowProc(w, m, wp, lp);
}

TEST_F(LaunchTest, AQuitTakenDuringTheWaitIsSwallowedAndTheWaitGoesOn) {
  goPath = dir + "/go";
  std::string log = dir + "/log";
  // The script polls every 0.02 s until goPath exists, then writes ended to the log.
  WriteHostFile(folder + "/setup.sh", "#!/bin/sh\nwhile [ ! -e " + zipfixture::Quote(goPath) +
                                          " ]; do sleep 0.02; done\necho ended > " + zipfixture::Quote(log) + "\n");
  WNDCLASS wc = {};
  wc.lpfnWndProc = QuitProbeProc;
  wc.lpszClassName = "QuitProbe";
  RegisterClass(&wc);
  HWND probe = CreateWindow("QuitProbe", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr);
  PostMessage(probe, MSG_QUIT_THEN_GO, 0, 0);
  Command("setup.sh");
  EXPECT_EQ(LaunchAndWait(), CommandEnded);
  EXPECT_TRUE(HostPathExists(log));   // the program ended before the wait did
  MSG msg;
  // No WM_QUIT is left in the queue after the wait returns.
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(sfx.commandRunning, 1);
}

TEST_F(LaunchTest, ASecondModuleThatNeverLoadsIsSoughtTenSecondsThenWithExe) {
  // The header's flags are set to FLAG_WAIT_FOR_MODULE alone, so after the command ends the wait
  // looks for the module named in the 10-byte field.
  SfxHeader[SFX_HDR_FLAGS] = FLAG_WAIT_FOR_MODULE;
  memcpy(SfxHeader + SFX_HDR_WAIT_MODULE, "NOSUCHMOD\x01\x02", 10);   // no NUL within its 10 bytes
  WriteHostFile(folder + "/setup.sh", "#!/bin/sh\nexit 0\n");
  WNDCLASS wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.lpszClassName = "ClockProbe";
  RegisterClass(&wc);
  HWND probe = CreateWindow("ClockProbe", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr);
  // Each of the ten MSG_ADVANCE messages moves the clock one second when the wait pumps it; the
  // empty queue checked at the end shows the wait ran through all ten.
  for (int i = 0; i < 10; i++) PostMessage(probe, MSG_ADVANCE, 0, 0);   // ten seconds pass
  Command("setup.sh");
  EXPECT_EQ(LaunchAndWait(), CommandEnded);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));   // all ten seconds were used
}

TEST_F(LaunchTest, ASecondModuleIsWaitedForWhileItRuns) {
  // The command starts a second program (a copy of sleep named LATER) and ends at once.
  std::string later = dir + "/LATER", pidFile = dir + "/later.pid";
  WriteHostFile(later, zipfixture::ReadHostFile("/bin/sleep"));
  chmod(later.c_str(), 0755);
  // The script starts LATER for 0.4 s in the background, writes its process id and ends at once,
  // so only the module wait can cover LATER's run.
  WriteHostFile(folder + "/setup.sh", "#!/bin/sh\n" + zipfixture::Quote(later) + " 0.4 &\necho $! > " +
                                          zipfixture::Quote(pidFile) + "\n");
  SfxHeader[SFX_HDR_FLAGS] = FLAG_WAIT_FOR_MODULE;
  // LATER padded with NULs to the field's 10 bytes.
  memcpy(SfxHeader + SFX_HDR_WAIT_MODULE, "LATER\0\0\0\0\0", 10);
  Command("setup.sh");
  EXPECT_EQ(LaunchAndWait(), CommandEnded);
  ASSERT_TRUE(HostPathExists(pidFile));
  std::string pid = zipfixture::ReadHostFile(pidFile);
  // Drops the trailing newline echo wrote after the id.
  pid.erase(pid.find_last_not_of("\n") + 1);
  // The second program had ended when the wait was over.
  std::string state;
  if (HostPathExists("/proc/" + pid + "/stat")) {
    state = zipfixture::ReadHostFile("/proc/" + pid + "/stat");
    // In /proc/<pid>/stat the state letter follows the last ')' and a space; rfind is used because
    // the name in parentheses may itself hold ')'.
    state = state.substr(state.rfind(')') + 2, 1);
  }
  // A process that is gone or a zombie (Z) had ended by the time LaunchAndWait returned.
  EXPECT_TRUE(state.empty() || state == "Z") << "state " << state;
}

}  // namespace

// The header's flags reach the modes of a real run: files built by tvse with --auto,
// --password-protected, --wait-mode and --platform-subdir, run as stub processes on the private
// X server (where a mode shows as a window that waits or not) or unattended. Every file's command
// is run.sh, whose copies in the archive (top level, Win32\ and Win16\) each append their folder's
// name to the file TVSE_WIRING_MARK names, so the marker says whether and which one ran.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win16/wm.h"
#include "x11/x11_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char kAskDone[] = "Are you sure that the SETUP program has completed?";
const char kNoPassword[] = "No password specified";

class WiringRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(TVSE_BINARY_DIR "/tvse", X_OK), 0) << "tvse is not built";
    struct stat st;
    ASSERT_EQ(stat(TVSE_BINARY_DIR "/tvse-stub", &st), 0) << "tvse-stub is not built";
    if (st.st_size >= 65536)   // a sanitizer build's stub
      GTEST_SKIP() << "this build's stub (" << st.st_size << " bytes) is too large to carry an archive";
    char name[] = TVSE_BINARY_DIR "/x11-wiring-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    work_ = name;
    runtime_ = work_ + "/runtime";
    mark_ = work_ + "/mark";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    fs::create_directories(work_ + "/out");
    for (std::string folder : {"", "Win32", "Win16"}) {
      fs::create_directories(work_ + "/input/" + folder);
      std::ofstream(work_ + "/input/" + folder + "/run.sh")
          << "#!/bin/sh\necho " << (folder.empty() ? "top" : folder) << " >> \"$TVSE_WIRING_MARK\"\n";
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!work_.empty()) fs::remove_all(work_);
  }

  std::string Build(const std::string& file, const std::string& options) {
    std::string path = work_ + "/out/" + file;
    std::string log = Shell(std::string(TVSE_BINARY_DIR "/tvse build -o ") + path + " " + options +
                            " --command run.sh " + work_ + "/input 2>&1");
    EXPECT_EQ(access(path.c_str(), X_OK), 0) << log;
    return path;
  }

  // Starts the file in its own folder with the private runtime folder and one argument (none
  // when empty); unattended without DISPLAY.
  // `input`, when given, is the file standard input reads.
  void Start(const std::string& path, const std::string& argument, bool unattended,
             const std::string& input = "") {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir((work_ + "/out").c_str()) != 0) _exit(127);
      if (!input.empty() && !freopen(input.c_str(), "r", stdin)) _exit(127);
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("TMPDIR", runtime_.c_str(), 1);   // the runs' private folders go below it
      setenv("TVSE_WIRING_MARK", mark_.c_str(), 1);
      if (unattended) unsetenv("DISPLAY");
      if (!freopen((work_ + "/stub.log").c_str(), "w", stderr)) _exit(127);
      if (argument.empty()) execl(path.c_str(), path.c_str(), (char*)nullptr);
      else execl(path.c_str(), path.c_str(), argument.c_str(), (char*)nullptr);
      _exit(127);
    }
  }

  // The exit status, or -1 when the process is still running after `ms`.
  int WaitExit(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (int status;; Sleep(20)) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= end) return -1;
    }
  }

  std::string Mark() { return ReadFile(mark_); }
  std::string Log() { return ReadFile(work_ + "/stub.log"); }

  // Files left below the runtime folder (extracted and not removed again).
  int FilesLeft() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(runtime_, ec)) n += e.is_regular_file();
    return n;
  }

  std::string work_, runtime_, mark_;
  pid_t pid_ = 0;
};

// The same on the private X server; a machine without one skips, unless the X11 tests are
// required there.
class WiringX11 : public WiringRun {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartXServer(&why)) {
      if (getenv("TVSE_X11_REQUIRED")) FAIL() << "no X server for the X11 tests: " << why;
      GTEST_SKIP() << why;
    }
    WiringRun::SetUp();
  }

  // The main dialog of a file started as `file`; 0 when none comes up.
  unsigned long MainDialog(const std::string& file, int timeoutMs = 20000) {
    std::string pattern = file;
    for (size_t at = 0; (at = pattern.find('.', at)) != std::string::npos; at += 2) pattern.insert(at, "\\");
    return FindWindow("^Tarvix Self-Extractor \\[" + pattern + "\\]$", timeoutMs);
  }

  // Clicks Setup (control 1) of the main dialog where the template places it.
  void ClickSetup(unsigned long main) {
    std::ifstream in(TVSE_SOURCE_DIR "/startup/dialogs.txt");
    int x = -1, y = 0, cx = 0, cy = 0;
    bool inMain = false;
    for (std::string line; std::getline(in, line) && x < 0;) {
      std::istringstream s(line);
      std::string kind, name, cls, style;
      s >> kind >> name;
      if (kind == "dialog") inMain = name == "main";
      if (kind == "control" && inMain && name == "1" && !(s >> cls >> style >> x >> y >> cx >> cy)) x = -1;
    }
    ASSERT_GE(x, 0) << "no Setup button in the main dialog's template";
    int bx, by;
    HDC dc = CreateDC("DISPLAY", 0, 0, 0);
    HGDIOBJ old = SelectObject(dc, WinDialogFont(false));
    WinBaseUnits(dc, &bx, &by);
    SelectObject(dc, old);
    DeleteDC(dc);
    int px = ((x + cx / 2) * bx + 2) / 4, py = ((y + cy / 2) * by + 4) / 8;
    Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(px) + " " +
          std::to_string(py) + " click 1");
  }

  bool WaitForFocus(unsigned long window) {
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end; Sleep(50))
      if (Shell("xdotool getwindowfocus") == std::to_string(window)) return true;
    return false;
  }
};

// ---- FLAG_AUTO against the command line ----

struct AutoCase {
  const char* name;
  const char* options;
  const char* argument;
  bool runsAlone;   // Setup runs without a click
};
void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class AutoMode : public WiringX11, public ::testing::WithParamInterface<AutoCase> {};

// Automatic mode runs the job and ends without a click; otherwise the dialog waits for Setup.
TEST_P(AutoMode, DecidesWhetherTheDialogWaitsForSetup) {
  const AutoCase& c = GetParam();
  Start(Build("auto.run", c.options), c.argument, false);
  if (c.runsAlone) {
    EXPECT_EQ(WaitExit(30000), 0) << Log();
    EXPECT_EQ(Mark(), "top\n") << "the command did not run by itself";
    return;
  }
  unsigned long main = MainDialog("auto.run");
  ASSERT_NE(main, 0ul) << "no main dialog; the marker holds \"" << Mark() << "\"\n" << Log();
  Sleep(2000);
  EXPECT_EQ(Mark(), "") << "the command ran without a click";
  ASSERT_EQ(WaitExit(0), -1) << "the run ended without a click\n" << Log();
  ClickSetup(main);
  EXPECT_EQ(WaitExit(30000), 0) << Log();
  EXPECT_EQ(Mark(), "top\n");
}

INSTANTIATE_TEST_SUITE_P(Table, AutoMode,
                         ::testing::Values(AutoCase{"FlagSet", "--auto", "", true},
                                           AutoCase{"FlagSetNoautoGiven", "--auto", "-noauto", false},
                                           AutoCase{"FlagClear", "", "", false}),
                         [](const ::testing::TestParamInfo<AutoCase>& p) { return std::string(p.param.name); });

// ---- FLAG_PASSWORD ----

// Setup asks for the password before extracting; typed in, the protected entries come out.
TEST_F(WiringX11, APasswordProtectedFileAsksForThePasswordAndExtractsWithIt) {
  Start(Build("locked.run", "--password-protected --password Tr1cky"), "", false);
  unsigned long main = MainDialog("locked.run");
  ASSERT_NE(main, 0ul) << "no main dialog\n" << Log();
  ClickSetup(main);
  unsigned long prompt = FindWindow("^Tarvix Self-Extractor - Password$", 10000);
  ASSERT_NE(prompt, 0ul) << "no password prompt\n" << Log();
  ASSERT_TRUE(WaitForFocus(prompt)) << "the prompt has not got the focus";
  Shell("xdotool type Tr1cky && xdotool key Return");
  EXPECT_EQ(WaitExit(30000), 0) << Log();
  EXPECT_EQ(Mark(), "top\n");
  EXPECT_EQ(FilesLeft(), 0);
}

// Unattended, the prompt has nobody to answer it: nothing is extracted or run, and the run ends
// with a failure that says why.
TEST_F(WiringRun, UnattendedTheUnansweredPromptKeepsTheEntriesUntouched) {
  Start(Build("locked.run", "--password-protected --password Tr1cky"), "", true);
  EXPECT_NE(WaitExit(30000), 0) << Log();
  EXPECT_NE(Log().find(kNoPassword), std::string::npos) << Log();
  EXPECT_EQ(Mark(), "");
  EXPECT_EQ(FilesLeft(), 0);
}

// Unattended with --password-stdin, the prompt takes the line from standard input: the entries
// are extracted and the command runs. Were the flag not wired to the prompt, no prompt would come
// and the encrypted entries would be met without a password.
TEST_F(WiringRun, UnattendedThePromptTakesThePasswordFromStandardInput) {
  std::string input = work_ + "/password.txt";
  std::ofstream(input) << "Tr1cky\n";
  Start(Build("locked.run", "--password-protected --password Tr1cky"), "--password-stdin", true, input);
  EXPECT_EQ(WaitExit(30000), 0) << Log();
  EXPECT_EQ(Mark(), "top\n");
  EXPECT_EQ(FilesLeft(), 0);
}

// ---- FLAG_WAIT_MODE and the platform prefix, unattended ----

struct FlagCase {
  const char* name;
  const char* options;
  bool asksDone;           // the Done question comes (it is answered Yes by default)
  const char* ran;         // the marker: which run.sh ran
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class FlagRun : public WiringRun, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagRun, RunsTheCommandFromItsFolderAndAsksDoneInWaitMode) {
  const FlagCase& c = GetParam();
  Start(Build("flags.run", c.options), "", true);
  EXPECT_EQ(WaitExit(30000), 0) << Log();
  EXPECT_EQ(Mark(), c.ran) << Log();
  EXPECT_EQ(Log().find(kAskDone) != std::string::npos, c.asksDone) << Log();
  EXPECT_EQ(FilesLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlagRun,
    ::testing::Values(FlagCase{"Plain", "", false, "top\n"},
                      FlagCase{"WaitMode", "--wait-mode", true, "top\n"},
                      FlagCase{"PlatformSubdir", "--platform-subdir", false, "Win32\n"}),
    [](const ::testing::TestParamInfo<FlagCase>& p) { return std::string(p.param.name); });

}  // namespace

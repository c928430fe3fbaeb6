// A self-extracting file built by tvse, run as a real stub process on the private X server: its
// main dialog is an X window of the template's size in the middle of the screen, a click on
// Setup runs the job (the meter moves), the stub sleeps while the command runs, the question
// box is a window of its own answered with Return, and the folder is gone at the end. Where no
// X11 can be had, the same file runs unattended.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win16/wm.h"
#include "support/png.h"
#include "x11/x11_fixture.h"
#include "x11/xpeer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Dialog units of the main dialog's template and of its controls, as the source of the
// templates gives them: "dialog main STYLE X Y CX CY ..." and "control ID CLASS STYLE X Y CX CY".
struct Units {
  int x, y, cx, cy;
};
bool TemplateUnits(const std::string& what, Units* u) {
  std::ifstream in(TVSE_SOURCE_DIR "/startup/dialogs.txt");
  bool inMain = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind, name, cls, style;
    s >> kind;
    if (kind == "dialog") {
      s >> name >> style;
      inMain = name == "main";
      if (inMain && what == "main") return bool(s >> u->x >> u->y >> u->cx >> u->cy);
    } else if (kind == "control" && inMain) {
      s >> name >> cls >> style;
      if (name == what) return bool(s >> u->x >> u->y >> u->cx >> u->cy);
    }
  }
  return false;
}

// The base units of the dialog font, in pixels (width of an average character, height).
void BaseUnits(int* bx, int* by) {
  HDC dc = CreateDC("DISPLAY", 0, 0, 0);
  HGDIOBJ old = SelectObject(dc, WinDialogFont(false));
  WinBaseUnits(dc, bx, by);
  SelectObject(dc, old);
  DeleteDC(dc);
}

int Round(int a, int b, int c) { return (a * b + c / 2) / c; }

// Processor time (user + system, in clock ticks) of a process so far.
long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream s(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && s >> field; i++) {
    if (i == 14) utime = atol(field.c_str());
    if (i == 15) stime = atol(field.c_str());
  }
  return utime + stime;
}

// A running child of `parent` whose command name is `name`, 0 when none.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t open = all.find('('), close = all.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream s(all.substr(close + 2));
    std::string state;
    long ppid = 0;
    s >> state >> ppid;
    if (ppid == parent && state != "Z" && all.substr(open + 1, close - open - 1) == name)
      return (pid_t)atol(pid.c_str());
  }
  return 0;
}

class X11Stub : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    ASSERT_EQ(access(TVSE_BINARY_DIR "/tvse", X_OK), 0) << "tvse is not built";
    struct stat st;
    ASSERT_EQ(stat(TVSE_BINARY_DIR "/tvse-stub", &st), 0) << "tvse-stub is not built";
    if (st.st_size >= 65536)   // a sanitizer build's stub
      GTEST_SKIP() << "this build's stub (" << st.st_size << " bytes) is too large to carry an archive";
    char name[] = TVSE_BINARY_DIR "/x11-stub-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    work_ = name;
    runtime_ = work_ + "/runtime";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    fs::create_directories(work_ + "/input");
    fs::create_directories(work_ + "/out");
    std::ofstream(work_ + "/input/readme.txt") << "Read me first.\r\n";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!work_.empty()) fs::remove_all(work_);
  }

  // Text that deflates to about three quarters: enough data for the pass to take a moment.
  void AddBulk(size_t bytes) {
    std::mt19937 random(7);
    std::string line;
    std::ofstream out(work_ + "/input/data.txt", std::ios::binary);
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t n = 0; n < bytes; n += line.size()) {
      line.clear();
      for (int i = 0; i < 76; i++) line += kDigits[random() & 63];
      line += "\r\n";
      out << line;
    }
  }

  std::string Build(const std::string& file, const std::string& options) {
    std::string path = work_ + "/out/" + file;
    std::string log = Shell(std::string(TVSE_BINARY_DIR "/tvse build -o ") + path + " " + options +
                            " " + work_ + "/input 2>&1");
    EXPECT_EQ(access(path.c_str(), X_OK), 0) << log;
    return path;
  }

  // Starts the file in its own folder with the private runtime folder; `env` holds extra
  // NAME=VALUE settings, and NAME alone removes NAME.
  pid_t Start(const std::string& path, const std::vector<std::string>& env = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      chdir((work_ + "/out").c_str());
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("TMPDIR", runtime_.c_str(), 1);   // the run's temporary area goes there
      for (const std::string& e : env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      freopen((work_ + "/stub.log").c_str(), "w", stderr);
      execl(path.c_str(), path.c_str(), (char*)nullptr);
      _exit(127);
    }
    return pid_;
  }

  // The exit status, or -1 when the process is still running after `ms`.
  int WaitExit(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (int status; Clock::now() < end; Sleep(20))
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    return -1;
  }

  // The extraction folders under the private runtime folder.
  std::vector<std::string> Folders() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(runtime_, ec))
      if (e.is_directory() && e.path().extension() == ".TMP") out.push_back(e.path());
    return out;
  }

  void SaveScreen(const char* name) {
    XImagePixels screen;
    ASSERT_TRUE(ReadScreenPixels(&screen));
    WritePng((std::string(TVSE_BINARY_DIR "/") + name).c_str(), screen.pixels.data(),
             screen.width, screen.height, screen.width);
  }

  std::string work_, runtime_;
  pid_t pid_ = 0;
};

TEST_F(X11Stub, SetupRunsThroughRealWindows) {
  AddBulk(32 << 20);
  std::string file = Build("x11demo.run", "--message 'Setting up the X11 demo.' "
                                          "--command 'sleep 3' --wait-mode");
  Start(file);

  // The main dialog: its title, the template's size, the middle of the 1024x768 screen.
  unsigned long main = FindWindow("^Tarvix Self-Extractor \\[x11demo\\.run\\]$", 20000);
  ASSERT_NE(main, 0ul) << "no main dialog window";
  Units dialog, setup, meter;
  ASSERT_TRUE(TemplateUnits("main", &dialog) && TemplateUnits("1", &setup) &&
              TemplateUnits("201", &meter));
  int bx, by;
  BaseUnits(&bx, &by);
  WindowGeometry g;
  ASSERT_TRUE(GetGeometry(main, &g));
  EXPECT_EQ(g.width, Round(dialog.cx, bx, 4));
  EXPECT_EQ(g.height, Round(dialog.cy, by, 8));
  EXPECT_NEAR(g.x + g.width / 2, 512, 6);
  EXPECT_NEAR(g.y + g.height / 2, 384, 16);   // the caption bar sits above the client area
  // An idle dialog sleeps too.
  Sleep(300);
  long idle = CpuTicks(pid_);
  Sleep(1000);
  EXPECT_LE(CpuTicks(pid_) - idle, 2) << "processor ticks used in 1 s of an idle dialog";
  XImagePixels ready, frame;
  ASSERT_TRUE(ReadWindowPixels(main, &ready));
  SaveScreen("x11-stub-ready.png");

  // Setup, clicked where the template puts it.
  int sx = Round(setup.x + setup.cx / 2, bx, 4), sy = Round(setup.y + setup.cy / 2, by, 8);
  Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(sx) + " " +
        std::to_string(sy) + " click 1");

  // While the pass runs, the band of the status line and meter changes.
  RECT band = {Round(meter.x, bx, 4), Round(meter.y, by, 8), Round(meter.x + meter.cx, bx, 4),
               Round(meter.y + meter.cy, by, 8)};
  bool moved = false;
  pid_t command = 0;
  for (auto end = Clock::now() + std::chrono::seconds(30); !command && Clock::now() < end;) {
    if (ReadWindowPixels(main, &frame) && frame.width == ready.width && !moved) {
      for (int y = band.top; y < band.bottom && !moved; y++)
        for (int x = band.left; x < band.right && !moved; x++)
          moved = frame.At(x, y) != ready.At(x, y);
      if (moved)
        WritePng(TVSE_BINARY_DIR "/x11-stub-extracting.png", frame.pixels.data(), frame.width,
                 frame.height, frame.width);
    }
    command = ChildNamed(pid_, "sleep");
  }
  EXPECT_TRUE(moved) << "the status line or meter never changed";
  ASSERT_NE(command, 0) << "the command did not start";
  std::vector<std::string> folders = Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] + "/readme.txt"));

  // While the command runs the stub sleeps.
  long before = CpuTicks(pid_);
  Sleep(2000);
  long after = CpuTicks(pid_);
  ASSERT_EQ(ChildNamed(pid_, "sleep"), command) << "the command ended too early to measure";
  EXPECT_LE(after - before, 5) << "processor ticks used in 2 s of waiting";
  for (auto end = Clock::now() + std::chrono::seconds(10); ChildNamed(pid_, "sleep");) {
    ASSERT_LT(Clock::now(), end);
    Sleep(50);
  }

  // Done (button 1 once the command has ended) asks its question in a window of its own.
  unsigned long box = 0;
  for (int tries = 0; tries < 10 && !box; tries++) {
    Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(sx) + " " +
          std::to_string(sy) + " click 1");
    box = FindWindow("^Tarvix Self-Extractor$", 1000);
  }
  ASSERT_NE(box, 0ul) << "no question box";
  EXPECT_NE(box, main);
  EXPECT_NE(Shell("xprop -id " + Hex(box) + " WM_TRANSIENT_FOR").find("# " + Hex(main)),
            std::string::npos);
  for (auto end = Clock::now() + std::chrono::seconds(3);
       Shell("xdotool getwindowfocus") != std::to_string(box) && Clock::now() < end;)
    Sleep(50);
  EXPECT_EQ(Shell("xdotool getwindowfocus"), std::to_string(box));
  Sleep(200);
  SaveScreen("x11-stub-question.png");

  // Return answers Yes: the folder goes and the stub ends.
  Shell("xdotool key Return");
  EXPECT_EQ(WaitExit(15000), 0) << Shell("cat " + work_ + "/stub.log");
  EXPECT_TRUE(Folders().empty());
  EXPECT_EQ(FindWindow("^Tarvix Self-Extractor", 0), 0ul);
}

// The window manager's close button is the system menu's Close: before Setup it cancels at once.
TEST_F(X11Stub, CloseButtonCancelsBeforeSetup) {
  std::string mark = work_ + "/ran";
  std::string file = Build("close.run", "--command 'touch " + mark + "'");
  Start(file);
  unsigned long main = FindWindow("^Tarvix Self-Extractor \\[close\\.run\\]$", 20000);
  ASSERT_NE(main, 0ul);
  ASSERT_TRUE(SendCloseRequest(main));
  EXPECT_EQ(WaitExit(10000), 130) << Shell("cat " + work_ + "/stub.log");   // cancelled
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_TRUE(Folders().empty());
}

// The caption is made from the file's own name, here one outside the DOS character set: the
// window manager gets it as UTF-8 (_NET_WM_NAME) and as Latin-1 with '?' for the euro sign
// (WM_NAME), not as the bytes of the name taken for DOS or Windows characters.
TEST_F(X11Stub, CaptionCarriesTheFileNameInUtf8) {
  std::string file = Build("inställ-€", "--command true");
  Start(file);
  unsigned long main = FindWindow("^Tarvix Self-Extractor \\[", 20000);
  ASSERT_NE(main, 0ul) << "no main dialog window";
  EXPECT_EQ(Shell("LC_ALL=C.UTF-8 xprop -id " + Hex(main) + " _NET_WM_NAME"),
            "_NET_WM_NAME(UTF8_STRING) = \"Tarvix Self-Extractor [inställ-€]\"");
  // xprop shows the Latin-1 property in the locale's set.
  EXPECT_EQ(Shell("LC_ALL=C.UTF-8 xprop -id " + Hex(main) + " WM_NAME"),
            "WM_NAME(STRING) = \"Tarvix Self-Extractor [inställ-?]\"");
  kill(pid_, SIGTERM);
  WaitExit(5000);
}

struct Unattended {
  const char* name;
  std::vector<std::string> env;
};

class X11Fallback : public X11Stub, public ::testing::WithParamInterface<Unattended> {};

// The same kind of file, where X11 cannot be had: the default buttons run it to the end.
TEST_P(X11Fallback, RunsUnattended) {
  std::string mark = work_ + "/ran";
  std::string file = Build("plain.run", "--command 'touch " + mark + "'");
  Start(file, GetParam().env);
  EXPECT_EQ(WaitExit(30000), 0) << Shell("cat " + work_ + "/stub.log");
  EXPECT_TRUE(fs::exists(mark)) << "the command did not run";
  EXPECT_TRUE(Folders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, X11Fallback,
    ::testing::Values(Unattended{"NoDisplay", {"DISPLAY"}},
                      Unattended{"NoLibrary", {"TVSE_X11_LIBRARY=/nonexistent/libX11.so.6"}},
                      Unattended{"NoServer", {"DISPLAY=:4093"}}),
    [](const ::testing::TestParamInfo<Unattended>& p) { return std::string(p.param.name); });

}  // namespace

// Self-extracting files built by tvse, run as real stub processes in a real terminal: a pane of
// a private tmux server with DISPLAY unset. The test reads the screen (capture-pane) and types
// (send-keys) as a person would, and after every case the terminal's settings (stty -g) are
// what they were before the file ran, also when the stub was ended by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One thing the person does or looks for.
enum Op {
  KEYS,      // tmux key names, space-separated (Enter, Escape, Tab, BTab, Space, a, ...)
  TYPE,      // literal text
  SEE,       // wait until the screen shows the text
  GONE,      // wait until the screen no longer shows the text
  NOT_SEEN,  // the screen does not show the text now
  RESIZE,    // the pane becomes COLSxROWS
  NARROW,    // no line of the screen is wider than the number of columns given
  METER,     // the meter shows at least two different percentages
  TERM       // SIGTERM to the stub
};
struct Step {
  Op op;
  std::string arg;
};

struct Case {
  const char* name;
  const char* options;     // tvse build options besides the command
  const char* command;     // talk.sh reads a line; mark.sh only leaves its mark
  bool bulk;               // a large entry, so that the pass takes a while
  std::vector<Step> steps;
  bool commandRuns;        // the command leaves its mark
  const char* answer;      // what talk.sh read, when it ran
  const char* term = "xterm-256color";
};

// A work folder with the input of the files, a private runtime folder (where the extraction
// folders go) and a private tmux server.
class StubFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux >/dev/null 2>&1") != 0) {
      if (getenv("TVSE_X11_REQUIRED")) FAIL() << "tmux is not installed (scripts/deps.sh installs it)";
      GTEST_SKIP() << "tmux is not installed";
    }
    struct stat st;
    ASSERT_EQ(stat(TVSE_BINARY_DIR "/tvse-stub", &st), 0) << "tvse-stub is not built";
    if (st.st_size >= 65536) GTEST_SKIP() << "this build's stub is too large to carry an archive";
    char name[] = TVSE_BINARY_DIR "/term-stub-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    work_ = name;
    static int serial;
    socket_ = "tvse-term-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    fs::create_directories(work_ + "/runtime");
    fs::permissions(work_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(work_ + "/input");
    std::ofstream(work_ + "/input/readme.txt") << "Read me first.\r\n";
    std::ofstream(work_ + "/input/talk.sh")
        << "echo 'the command speaks'\nprintf 'your name? '\nread n\nprintf '%s' \"$n\" > "
        << Quote(work_ + "/mark") << "\n";
    std::ofstream(work_ + "/input/mark.sh") << "touch " << Quote(work_ + "/mark") << "\n";
  }

  void TearDown() override {
    if (!socket_.empty()) {
      std::string path = Output(Tmux("display -p '#{socket_path}'") + " 2>/dev/null");
      Output(Tmux("kill-server") + " 2>/dev/null");
      if (!path.empty() && path.back() == '\n') unlink(path.substr(0, path.size() - 1).c_str());
    }
    if (!work_.empty()) fs::remove_all(work_);
  }

  std::string Tmux(const std::string& args) { return "tmux -L " + socket_ + " " + args; }

  void AddBulk(size_t bytes) {
    std::mt19937 random(7);
    std::ofstream out(work_ + "/input/data.txt", std::ios::binary);
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    for (size_t n = 0; n < bytes; n += line.size()) {
      line.clear();
      for (int i = 0; i < 76; i++) line += kDigits[random() & 63];
      line += "\r\n";
      out << line;
    }
  }

  std::string Screen() { return Output(Tmux("capture-pane -p -t run")); }

  bool WaitFor(const std::string& text, bool present, int ms = 15000) {
    for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; Sleep(50))
      if ((Screen().find(text) != std::string::npos) == present) return true;
    return false;
  }

  // Percentages the meter shows within a few seconds.
  std::set<int> MeterReadings() {
    std::set<int> seen;
    std::regex bar("\\[#*\\.*\\] +([0-9]+)%");
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && seen.size() < 3; Sleep(30)) {
      std::string s = Screen();
      std::smatch m;
      if (std::regex_search(s, m, bar)) seen.insert(atoi(m[1].str().c_str()));
    }
    return seen;
  }

  std::string work_, socket_;
};

class TerminalStub : public StubFiles, public ::testing::WithParamInterface<Case> {};

const char kMessage[] = "Installs Frobnicator 2.0 für Sie: © Frobnicator, ® and € included.";

// Without a terminal to talk to (standard input or standard error is not one) the file runs
// unattended to its end; the log on standard error is UTF-8 and tells the main message once and
// the answer taken for each box: here in the pane with standard error to a file, and with no
// terminal at all.
TEST_F(StubFiles, UnattendedLog) {
  std::string file = work_ + "/inställ-€";
  std::string log = Output(std::string(TVSE_BINARY_DIR "/tvse build -o ") + Quote(file) + " --message " +
                           Quote(kMessage) + " --command 'sh mark.sh' --wait-mode " + Quote(work_ + "/input") + " 2>&1");
  ASSERT_EQ(access(file.c_str(), X_OK), 0) << log;
  std::string expected = std::string("Tarvix Self-Extractor [inställ-€]: ") + kMessage +
                         "\nTarvix Self-Extractor: Are you sure that the SETUP program has completed?  "
                         "Click Yes exit, or Cancel to continue waiting.\n  -> Yes\n";
  std::string env = "LANG=C.UTF-8 LC_ALL= XDG_RUNTIME_DIR=" + Quote(work_ + "/runtime") + " TMPDIR=" + Quote(work_ + "/runtime") + " ";
  EXPECT_EQ(system(("cd " + Quote(work_) + " && env -u DISPLAY " + env + "./inställ-€ </dev/null >/dev/null 2>log1").c_str()), 0);
  EXPECT_EQ(ReadFile(work_ + "/log1"), expected);
  EXPECT_TRUE(fs::exists(work_ + "/mark"));
  fs::remove(work_ + "/mark");

  ASSERT_EQ(system((Tmux("-f /dev/null new-session -d -s run -x 80 -y 24") + " 'env -u DISPLAY PS1=\"$ \" sh'").c_str()), 0);
  Output(Tmux("send-keys -t run -l " + Quote("cd " + Quote(work_) + " && " + env + "./inställ-€ 2>log2; echo $? > status")));
  Output(Tmux("send-keys -t run Enter"));
  for (auto end = Clock::now() + std::chrono::seconds(30); !fs::exists(work_ + "/status"); Sleep(50))
    ASSERT_LT(Clock::now(), end) << Screen();
  Sleep(100);
  EXPECT_EQ(ReadFile(work_ + "/status"), "0\n");
  EXPECT_EQ(ReadFile(work_ + "/log2"), expected);
  EXPECT_TRUE(fs::exists(work_ + "/mark"));

  // --unattended at the terminal: the same run to its end, its log on the terminal. Were the
  // option ignored, the terminal display would wait for a key and the run would not end.
  fs::remove(work_ + "/mark");
  Output(Tmux("send-keys -t run -l " + Quote(env + "./inställ-€ --unattended; echo $? > status3")));
  Output(Tmux("send-keys -t run Enter"));
  for (auto end = Clock::now() + std::chrono::seconds(30); !fs::exists(work_ + "/status3"); Sleep(50))
    ASSERT_LT(Clock::now(), end) << Screen();
  Sleep(100);
  EXPECT_EQ(ReadFile(work_ + "/status3"), "0\n");
  EXPECT_TRUE(fs::exists(work_ + "/mark"));
  EXPECT_NE(Screen().find("Tarvix Self-Extractor [inställ-€]: Installs Frobnicator"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("  -> Yes"), std::string::npos) << Screen();
}

TEST_P(TerminalStub, Case) {
  const Case& c = GetParam();
  if (c.bulk) AddBulk(64 << 20);   // long enough a pass to watch its meter and stop it
  std::string file = work_ + "/inställ-€";
  std::string log = Output(std::string(TVSE_BINARY_DIR "/tvse build -o ") + Quote(file) + " --message " +
                        Quote(kMessage) + " --command " + Quote(c.command) + " " + c.options + " " +
                        Quote(work_ + "/input") + " 2>&1");
  ASSERT_EQ(access(file.c_str(), X_OK), 0) << log;

  // A pane of 80x24 with a plain shell, a UTF-8 locale and no display.
  std::string env = "-e LANG=C.UTF-8 -e LC_ALL= -e XDG_RUNTIME_DIR=" + Quote(work_ + "/runtime") + " -e TMPDIR=" + Quote(work_ + "/runtime");
  ASSERT_EQ(system((Tmux("-f /dev/null new-session -d -s run -x 80 -y 24 " + env) + " 'env -u DISPLAY TERM=" +
                    c.term + " PS1=\"$ \" sh'").c_str()), 0);
  std::string w = Quote(work_);
  std::string line = "cd " + w + " && stty -g > before && sh -c 'echo $$ > pid; exec ./inställ-€'; echo $? > status; stty -g > after";
  Output(Tmux("send-keys -t run -l " + Quote(line)));
  Output(Tmux("send-keys -t run Enter"));

  ASSERT_TRUE(WaitFor("Tarvix Self-Extractor [inställ-€]", true)) << Screen();
  for (const Step& s : c.steps) {
    switch (s.op) {
      case KEYS: Output(Tmux("send-keys -t run " + s.arg)); break;
      case TYPE: Output(Tmux("send-keys -t run -l " + Quote(s.arg))); break;
      case SEE:
        ASSERT_TRUE(WaitFor(s.arg, true)) << "never shown: " << s.arg << "\n" << Screen() << "status "
                                          << ReadFile(work_ + "/status");
        break;
      case GONE: ASSERT_TRUE(WaitFor(s.arg, false)) << "still shown: " << s.arg << "\n" << Screen(); break;
      case NOT_SEEN: EXPECT_EQ(Screen().find(s.arg), std::string::npos) << s.arg << "\n" << Screen(); break;
      case RESIZE: Output(Tmux("resize-window -t run -x " + s.arg.substr(0, s.arg.find('x')) + " -y " +
                            s.arg.substr(s.arg.find('x') + 1)));
        break;
      case NARROW: {
        std::istringstream lines(Screen());
        size_t limit = atoi(s.arg.c_str());
        for (std::string l; std::getline(lines, l);) {
          size_t columns = 0;
          for (unsigned char ch : l) columns += (ch & 0xC0) != 0x80;
          EXPECT_LE(columns, limit) << l;
        }
        break;
      }
      case METER: {
        std::set<int> seen = MeterReadings();
        EXPECT_GE(seen.size(), 2u) << "the meter did not move\n" << Screen();
        break;
      }
      case TERM: {
        pid_t pid = atoi(ReadFile(work_ + "/pid").c_str());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        break;
      }
    }
  }

  for (auto end = Clock::now() + std::chrono::seconds(30); !fs::exists(work_ + "/after"); Sleep(50))
    ASSERT_LT(Clock::now(), end) << "the stub did not end\n" << Screen();
  Sleep(100);
  EXPECT_EQ(ReadFile(work_ + "/after"), ReadFile(work_ + "/before")) << "the terminal's settings changed";
  EXPECT_EQ(fs::exists(work_ + "/mark"), c.commandRuns);
  if (c.answer) EXPECT_EQ(ReadFile(work_ + "/mark"), c.answer);
  // Nothing is left of the run's private folder (in TMPDIR), whether the pass ran or not.
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(work_ + "/runtime/tvse-" + std::to_string(getuid()), ec))
    ADD_FAILURE() << "left behind: " << e.path();
  // The shell has its screen back: the dialog is gone from it (a dumb terminal keeps its lines).
  if (strcmp(c.term, "dumb")) EXPECT_EQ(Screen().find("<<Setup>>"), std::string::npos) << Screen();
  if (c.steps.back().op == TERM) EXPECT_EQ(ReadFile(work_ + "/status"), "143\n");   // 128 + SIGTERM
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalStub,
    ::testing::Values(
        // The main dialog with the packager's message and its three buttons; Enter runs Setup,
        // the command talks and reads from the terminal.
        Case{"EnterRunsSetup", "", "sh talk.sh", false,
             {{SEE, kMessage}, {SEE, "<<Setup>>"}, {SEE, "< Cancel >"}, {SEE, "< About >"},
              {KEYS, "Enter"}, {SEE, "the command speaks"}, {SEE, "your name?"}, {TYPE, "Zoë"},
              {KEYS, "Enter"}},
             true, "Zoë"},
        Case{"EscapeCancels", "", "sh mark.sh", false, {{SEE, "<<Setup>>"}, {KEYS, "Escape"}}, false, nullptr},
        // Tab moves the focus to Cancel, Space presses it.
        Case{"CancelButton", "", "sh mark.sh", false, {{SEE, "<<Setup>>"}, {KEYS, "Tab Space"}}, false, nullptr},
        Case{"AboutOpensAndCloses", "--about 'Frobnicator by Example Ltd.'", "sh mark.sh", false,
             {{SEE, "< About >"}, {KEYS, "a"}, {SEE, "Frobnicator by Example Ltd."}, {SEE, "<<OK>>"},
              {KEYS, "Enter"}, {GONE, "<<OK>>"}, {KEYS, "Escape"}},
             false, nullptr},
        // The password is never shown, one '*' for each character typed; a wrong one is told
        // and the run ends with nothing extracted.
        Case{"PasswordTaken", "--password s3cret", "sh mark.sh", false,
             {{KEYS, "Enter"}, {SEE, "Please type the password:"}, {TYPE, "s3cret"}, {SEE, "[******"},
              {NOT_SEEN, "s3cret"}, {KEYS, "Enter"}},
             true, nullptr},
        Case{"PasswordWrong", "--password s3cret", "sh mark.sh", false,
             {{KEYS, "Enter"}, {SEE, "Please type the password:"}, {TYPE, "wrong"}, {KEYS, "Enter"},
              {SEE, "Incorrect password specified"}, {SEE, "[Stop]"}, {KEYS, "Enter"}},
             false, nullptr},
        Case{"MeterMoves", "", "sh mark.sh", true, {{KEYS, "Enter"}, {METER, ""}}, true, nullptr},
        // Escape during the pass asks whether to stop: Yes stops, No goes on.
        Case{"AbortYes", "", "sh mark.sh", true,
             {{KEYS, "Enter"}, {SEE, "%"}, {KEYS, "Escape"}, {SEE, "[Question]"}, {KEYS, "y"}},
             false, nullptr},
        Case{"AbortNo", "", "sh mark.sh", true,
             {{KEYS, "Enter"}, {SEE, "%"}, {KEYS, "Escape"}, {SEE, "[Question]"}, {KEYS, "n"}},
             true, nullptr},
        // Wait mode: after the command the dialog is back with Done, which asks before ending.
        // (The program's own wait for Done hands keys to the focused button without the dialog
        // keys, so Space presses it.)
        Case{"WaitModeDone", "--wait-mode", "sh mark.sh", false,
             {{KEYS, "Enter"}, {SEE, "<<Done>>"}, {KEYS, "Space"}, {SEE, "[Question]"}, {KEYS, "y"}},
             true, nullptr},
        // A narrower terminal: the message is wrapped again to fit.
        Case{"Resize", "", "sh mark.sh", false,
             {{SEE, "<<Setup>>"}, {RESIZE, "40x20"}, {SEE, "Installs Frobnicator"}, {SEE, "included."},
              {NARROW, "40"}, {KEYS, "Escape"}},
             false, nullptr},
        // A dumb terminal gets plain lines: no sequences, the mnemonic in brackets, the focus
        // marked with '*'.
        Case{"DumbTerminal", "", "sh mark.sh", false,
             {{SEE, "*<<[S]etup>>  < Cancel >  < [A]bout >"}, {SEE, "== Tarvix Self-Extractor [inställ-€] =="},
              {KEYS, "Tab"}, {SEE, "<<[S]etup>>  *< Cancel >"}, {KEYS, "Space"}},
             false, nullptr, "dumb"},
        // Ctrl-Z gives the shell its terminal as it was (the settings compared are the ones the
        // shell sees while the stub is stopped); fg brings the dialog back.
        Case{"StoppedAndContinued", "", "sh mark.sh", false,
             {{SEE, "<<Setup>>"}, {KEYS, "C-z"}, {SEE, "Stopped"}, {GONE, "<<Setup>>"}, {TYPE, "fg"},
              {KEYS, "Enter"}, {SEE, "<<Setup>>"}, {KEYS, "Escape"}, {GONE, "<<Setup>>"}},
             false, nullptr},
        Case{"KilledWhileDialogUp", "", "sh mark.sh", false, {{SEE, "<<Setup>>"}, {TERM, ""}}, false, nullptr}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace

// Real runs of self-extracting files interrupted by signals, killed, run forty at a time, leaving
// programs behind, or refused an executable memory file: what they end with and leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/zipfixture.h"

namespace fs = std::filesystem;
using zipfixture::HostPathExists;
using zipfixture::Quote;
using zipfixture::ReadHostFile;
using zipfixture::WriteHostFile;

namespace {

// A library the tests preload into the stub: TVSE_REFUSE=memfd makes memfd_create fail as a
// hardened system does; TVSE_REFUSE=tmp makes every folder named *.TMP impossible to create, so
// that the run falls back to the Windows directory. Each refusal is noted in TVSE_REFUSED.
const char kRefuseSource[] = R"(
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static int Refuse(const char* what) {
  const char* want = getenv("TVSE_REFUSE");
  if (!want || strcmp(want, what)) return 0;
  const char* note = getenv("TVSE_REFUSED");
  int fd = note ? open(note, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
  if (fd >= 0) { write(fd, what, strlen(what)); write(fd, "\n", 1); close(fd); }
  return 1;
}
static int TmpName(const char* path) {
  size_t n = strlen(path);
  return n > 4 && !strcmp(path + n - 4, ".TMP") && Refuse("tmp");
}
int memfd_create(const char* name, unsigned flags) {
  if (Refuse("memfd")) { errno = EPERM; return -1; }
  int (*real)(const char*, unsigned) = (int (*)(const char*, unsigned))dlsym(RTLD_NEXT, "memfd_create");
  return real(name, flags);
}
int mkdir(const char* path, mode_t mode) {
  if (TmpName(path)) { errno = ENOENT; return -1; }
  int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "mkdir");
  return real(path, mode);
}
int mkdirat(int at, const char* path, mode_t mode) {
  if (TmpName(path)) { errno = ENOENT; return -1; }
  int (*real)(int, const char*, mode_t) = (int (*)(int, const char*, mode_t))dlsym(RTLD_NEXT, "mkdirat");
  return real(at, path, mode);
}
)";

class LifecycleTest : public ::testing::Test {
 protected:
  static std::string shared, preload;
  std::string dir, tmp, content;

  static void SetUpTestSuite() {
    shared = zipfixture::MakeTempDir("lifecycle-shared");
    WriteHostFile(shared + "/refuse.c", kRefuseSource);
    preload = shared + "/refuse.so";
    if (zipfixture::Shell("cc -shared -fPIC -o " + Quote(preload) + " " + Quote(shared + "/refuse.c") + " -ldl") != 0)
      preload.clear();
    // One large package for the signals during the pass: a small first file, then 500 MB.
    std::string big = shared + "/big";
    WriteHostFile(big + "/a-first.txt", "first\n");
    WriteHostFile(big + "/setup.sh", "#!/bin/sh\necho ran > ran\n");
    zipfixture::Shell("head -c 500000000 /dev/zero > " + Quote(big + "/b-big.bin"));
    Build(shared + "/big.run", "--command setup.sh", big);
    zipfixture::RemoveTree(big);
  }
  static void TearDownTestSuite() { zipfixture::RemoveTree(shared); }

  void SetUp() override {
    dir = zipfixture::MakeTempDir("lifecycle");
    tmp = dir + "/tmp";
    content = dir + "/content";
    fs::create_directories(tmp);
    fs::create_directories(content);
  }
  void TearDown() override {
    if (!HasFailure()) zipfixture::RemoveTree(dir);
  }

  static void Build(const std::string& out, const std::string& options, const std::string& from) {
    std::string log = out + ".log";
    std::string command = Quote(std::string(TVSE_BINARY_DIR) + "/tvse") + " build -o " + Quote(out) + " " + options +
                          " " + Quote(from) + " >" + Quote(log) + " 2>&1";
    ASSERT_EQ(zipfixture::Shell(command), 0) << ReadHostFile(log);
  }
  // Starts a self-extracting file as a user without a display would; its output goes to
  // tag.out in the test's folder. `env` adds variables.
  pid_t Start(const std::string& file, const std::string& tag, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
      unsetenv("DISPLAY");
      setenv("TMPDIR", tmp.c_str(), 1);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      std::string out = dir + "/" + tag + ".out";
      if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr) || chdir(dir.c_str()) != 0)
        _exit(99);
      execl(file.c_str(), file.c_str(), (char*)nullptr);
      _exit(98);
    }
    return pid;
  }
  // The exit status as a shell reports it; -1 when it did not end within the bound.
  static int Finish(pid_t pid, int maxMs = 60000) {
    int status;
    for (int waited = 0; waited < maxMs; waited += 10) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  // Waits for a file that a run or its command makes; false when it does not come.
  static bool Await(const std::string& pattern, int maxMs = 30000) {
    for (int waited = 0; waited < maxMs; waited += 5) {
      if (zipfixture::Shell("ls " + pattern + " >/dev/null 2>&1") == 0) return true;
      usleep(5000);
    }
    return false;
  }
  std::string User() const { return tmp + "/tvse-" + std::to_string(geteuid()); }
  // Every file or folder left in the temporary area, the user's folder itself aside.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::end(it); it.increment(ec))
      if (it->path() != User()) found.push_back(fs::relative(it->path(), tmp).generic_string());
    return found;
  }
};

std::string LifecycleTest::shared, LifecycleTest::preload;

// ---- Signals ----

struct SignalCase {
  const char* name;
  int number;
};

class SignalTest : public LifecycleTest, public ::testing::WithParamInterface<SignalCase> {};

// During the extraction pass the run stops, removes what it wrote and ends with 128 + N; the
// command never starts.
TEST_P(SignalTest, DuringThePassTheRunStopsAndRemovesWhatItWrote) {
  pid_t run = Start(shared + "/big.run", "pass");
  ASSERT_TRUE(Await(Quote(User()) + "/run-*/temp/*/a-first.txt")) << ReadHostFile(dir + "/pass.out");
  kill(run, GetParam().number);
  EXPECT_EQ(Finish(run), 128 + GetParam().number) << ReadHostFile(dir + "/pass.out");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
  EXPECT_FALSE(HostPathExists(dir + "/ran"));
}

// While the command runs, the signal goes to it; the run waits for it, removes the folder and
// does not end by the signal itself.
TEST_P(SignalTest, WhileTheCommandRunsItIsPassedOnAndAwaited) {
  WriteHostFile(content + "/payload.txt", "payload\n");
  WriteHostFile(content + "/setup.sh",
                "#!/bin/sh\n"
                "trap 'echo INT > " + dir + "/got; exit 42' INT\n"
                "trap 'echo TERM > " + dir + "/got; exit 42' TERM\n"
                "trap 'echo HUP > " + dir + "/got; exit 42' HUP\n"
                "pwd > " + dir + "/folder\n"
                "sleep 30\n");
  Build(dir + "/sleep.run", "--command setup.sh", content);
  pid_t run = Start(dir + "/sleep.run", "sleep");
  ASSERT_TRUE(Await(Quote(dir + "/folder"))) << ReadHostFile(dir + "/sleep.out");
  kill(run, GetParam().number);
  int status = Finish(run);
  EXPECT_NE(status, -1) << "the run did not end";
  EXPECT_NE(status, 128 + GetParam().number) << "the run was ended by the signal itself";
  EXPECT_EQ(ReadHostFile(dir + "/got"), std::string(GetParam().name) + "\n");
  std::string folder = ReadHostFile(dir + "/folder");
  EXPECT_FALSE(HostPathExists(folder.substr(0, folder.size() - 1)));
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalTest,
                         ::testing::Values(SignalCase{"INT", SIGINT}, SignalCase{"TERM", SIGTERM},
                                           SignalCase{"HUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second Ctrl-C while the first one's cleanup runs does not leave the folder behind.
TEST_F(LifecycleTest, ASecondInterruptDoesNotLeaveTheFolder) {
  pid_t run = Start(shared + "/big.run", "twice");
  ASSERT_TRUE(Await(Quote(User()) + "/run-*/temp/*/a-first.txt"));
  kill(run, SIGINT);
  kill(run, SIGINT);
  EXPECT_EQ(Finish(run), 130);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// ---- Leftovers of runs that died ----

// A run killed outright leaves its folder; the next run of the same user removes it, but never
// the folder of a run that is still going.
TEST_F(LifecycleTest, AKilledRunsFolderIsCollectedALiveOnesIsNot) {
  WriteHostFile(content + "/payload.txt", "payload\n");
  WriteHostFile(content + "/setup.sh",
                "#!/bin/sh\npwd > \"$1.folder\"\nwhile [ ! -e \"$1.go\" ]; do sleep 0.02; done\n");
  Build(dir + "/live.run", "--command 'setup.sh " + dir + "/live'", content);
  Build(dir + "/killed.run", "--command 'setup.sh " + dir + "/killed'", content);
  WriteHostFile(dir + "/quick/setup.sh", "#!/bin/sh\ntrue\n");
  Build(dir + "/quick.run", "--command setup.sh", dir + "/quick");

  pid_t live = Start(dir + "/live.run", "live");
  pid_t killed = Start(dir + "/killed.run", "killed");
  ASSERT_TRUE(Await(Quote(dir + "/live.folder")));
  ASSERT_TRUE(Await(Quote(dir + "/killed.folder")));
  kill(killed, SIGKILL);
  Finish(killed);
  WriteHostFile(dir + "/killed.go", "");   // its command ends too
  std::string liveFolder = ReadHostFile(dir + "/live.folder"), killedFolder = ReadHostFile(dir + "/killed.folder");
  liveFolder.pop_back(), killedFolder.pop_back();
  std::string killedRun = fs::path(killedFolder).parent_path().parent_path().string();
  EXPECT_TRUE(HostPathExists(killedFolder + "/payload.txt"));
  // Both runs are inside TMPDIR, in folders nobody else can enter.
  std::string liveRun = fs::path(liveFolder).parent_path().parent_path().string();
  EXPECT_EQ(fs::path(liveRun).parent_path().string(), User());
  for (const std::string& folder : {User(), liveRun, killedRun}) {
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) << folder;
  }

  EXPECT_EQ(Finish(Start(dir + "/quick.run", "quick")), 0) << ReadHostFile(dir + "/quick.out");
  EXPECT_FALSE(HostPathExists(killedRun)) << "the dead run's folder is collected";
  EXPECT_TRUE(HostPathExists(liveFolder + "/payload.txt")) << "the live run's folder is untouched";
  EXPECT_TRUE(HostPathExists(liveFolder + "/setup.sh"));

  WriteHostFile(dir + "/live.go", "");
  EXPECT_EQ(Finish(live), 0) << ReadHostFile(dir + "/live.out");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// ---- Waiting for the whole job ----

// The set-up script starts a program in the background and ends at once: the run waits for that
// program too, which still finds its files, and removes the folder after it.
TEST_F(LifecycleTest, AProgramLeftRunningByTheCommandIsAwaited) {
  std::string out = dir + "/out.txt";
  WriteHostFile(content + "/payload.txt", "the payload\n");
  WriteHostFile(content + "/setup.sh", "#!/bin/sh\npwd > " + Quote(dir + "/folder") + "\n"
                                       "(sleep 2; cat payload.txt > " + Quote(out) + ") &\nexit 0\n");
  Build(dir + "/bg.run", "--command setup.sh", content);
  EXPECT_EQ(Finish(Start(dir + "/bg.run", "bg")), 0) << ReadHostFile(dir + "/bg.out");
  EXPECT_EQ(ReadHostFile(out), "the payload\n");
  std::string folder = ReadHostFile(dir + "/folder");
  EXPECT_FALSE(HostPathExists(folder.substr(0, folder.size() - 1)));
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// ---- Many runs at once on the fallback folder ----

// Forty runs of five packages at once, none able to create its temporary folder: each falls
// back to the Windows directory's TVT00000, its own, and its command sees only its package.
TEST_F(LifecycleTest, FortyRunsOnTheFallbackSeeOnlyTheirOwnFiles) {
  ASSERT_FALSE(preload.empty()) << "no C compiler for the preloaded library";
  const int kPackages = 5, kRuns = 40;
  for (int p = 0; p < kPackages; p++) {
    std::string from = dir + "/package" + std::to_string(p);
    for (int f = 0; f <= p; f++) WriteHostFile(from + "/p" + std::to_string(p) + "-" + std::to_string(f) + ".txt", "x");
    WriteHostFile(from + "/setup.sh", "#!/bin/sh\n{ pwd; find . -type f | sort; } > \"$1\"\n");
  }
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; r++) {
    int p = r % kPackages;
    std::string file = dir + "/run" + std::to_string(r) + ".run";
    Build(file, "--command 'setup.sh " + dir + "/seen" + std::to_string(r) + "'", dir + "/package" + std::to_string(p));
  }
  for (int r = 0; r < kRuns; r++)
    runs.push_back(Start(dir + "/run" + std::to_string(r) + ".run", "run" + std::to_string(r),
                         {"LD_PRELOAD=" + preload, "TVSE_REFUSE=tmp", "TVSE_REFUSED=" + dir + "/refused"}));
  for (int r = 0; r < kRuns; r++) {
    EXPECT_EQ(Finish(runs[r]), 0) << ReadHostFile(dir + "/run" + std::to_string(r) + ".out");
    int p = r % kPackages;
    std::string expected;
    for (int f = 0; f <= p; f++) expected += "./p" + std::to_string(p) + "-" + std::to_string(f) + ".txt\n";
    expected += "./setup.sh\n";
    std::string seen = ReadHostFile(dir + "/seen" + std::to_string(r));
    std::string folder = seen.substr(0, seen.find('\n'));
    EXPECT_NE(folder.find("/windows/TVT00000"), std::string::npos) << folder;
    EXPECT_EQ(seen.substr(folder.size() + 1), expected) << "run " << r;
  }
  EXPECT_NE(ReadHostFile(dir + "/refused").find("tmp"), std::string::npos) << "the fallback was forced";
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// ---- The program image without an executable memory file ----

TEST_F(LifecycleTest, WithoutAnExecutableMemoryFileTheStubStillRuns) {
  ASSERT_FALSE(preload.empty()) << "no C compiler for the preloaded library";
  WriteHostFile(content + "/setup.sh", "#!/bin/sh\necho ran > " + Quote(dir + "/ran") + "\n");
  Build(dir + "/plain.run", "--command setup.sh", content);
  EXPECT_EQ(Finish(Start(dir + "/plain.run", "plain",
                         {"LD_PRELOAD=" + preload, "TVSE_REFUSE=memfd", "TVSE_REFUSED=" + dir + "/refused"})),
            0)
      << ReadHostFile(dir + "/plain.out");
  EXPECT_EQ(ReadHostFile(dir + "/refused"), "memfd\n");
  EXPECT_EQ(ReadHostFile(dir + "/ran"), "ran\n");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace

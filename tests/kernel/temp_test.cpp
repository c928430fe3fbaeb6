// GetTempFileName and GetWindowsDirectory: the run's private area, unique reserved names.
#include <regex>

#include "kernel/kernel_fixture.h"
#include "platform/win16/area.h"

namespace {

class TempNames : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    const char* tmpdir = getenv("TMPDIR");
    hadTmpdir_ = tmpdir != nullptr;
    savedTmpdir_ = tmpdir ? tmpdir : "";
    mkdir(Path("tmp").c_str(), 0755);
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    user_ = Path("tmp/tvse-" + std::to_string(geteuid()));
  }
  void TearDown() override {
    if (hadTmpdir_) setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    else unsetenv("TMPDIR");
    KernelFolder::TearDown();
  }
  std::string Host(const char* dos) const {
    char host[600] = "";
    EXPECT_TRUE(DosPathToHost(dos, host, sizeof host)) << dos;
    return host;
  }
  // The host folder a path through the run's handle stands for.
  static std::string Real(const std::string& host) {
    char real[600];
    AreaRealPath(host.c_str(), real, sizeof real);
    return real;
  }
  static bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
           st.st_uid == geteuid();
  }
  std::string savedTmpdir_, user_;
  bool hadTmpdir_ = false;
};

// With the unique number 0 a fresh name is chosen and the empty file created, in a folder made
// new for this run inside the user's private folder of TMPDIR; each call reserves another name.
// The DOS path reaches the folder through the handle the run holds, not by its names.
TEST_F(TempNames, ReservesUniqueNamesInAPrivateFolder) {
  char first[261], second[261];
  int a = GetTempFileName(0, "TVSE", 0, first);
  int b = GetTempFileName(0, "TVSE", 0, second);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(std::string(first).rfind("T:\\TVS", 0), 0u) << first;   // the temporary folder's own drive
  std::string host = Host(first);
  EXPECT_EQ(host.rfind("/proc/self/fd/", 0), 0u) << host;
  std::string real = Real(host);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(real, m, std::regex(user_ + "/(run-[0-9a-f]{8})/temp/TVS([0-9A-F]{4})\\.TMP")))
      << real;
  std::string run = user_ + "/" + m[1].str();
  EXPECT_EQ(std::stoi(m[2].str(), nullptr, 16), a);
  EXPECT_TRUE(IsPrivateFolder(user_));
  EXPECT_TRUE(IsPrivateFolder(run));
  EXPECT_TRUE(IsPrivateFolder(run + "/temp"));
  struct stat st;
  ASSERT_EQ(lstat(real.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  // The run's record: this process and its start time.
  std::string owner = Read("tmp/tvse-" + std::to_string(geteuid()) + "/" + m[1].str() + "/owner");
  EXPECT_EQ(owner.substr(0, owner.find(' ')), std::to_string(getpid()));

  // A given number only forms the name.
  char formed[261];
  EXPECT_EQ(GetTempFileName(0, "TVSE", 0x12AB, formed), 0x12AB);
  EXPECT_EQ(Host(formed).substr(Host(formed).rfind('/') + 1), "TVS12AB.TMP");
  EXPECT_NE(access((run + "/temp/TVS12AB.TMP").c_str(), F_OK), 0);

  // The Windows directory is the run's own too; the size a short buffer would need.
  char windows[261];
  UINT length = GetWindowsDirectory(windows, sizeof windows);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, strlen(windows));
  EXPECT_STREQ(windows, "W:");   // a drive of its own, "\\TEMP" and the like go after it
  EXPECT_EQ(Real(Host(windows)), run + "/windows");
  EXPECT_TRUE(IsPrivateFolder(run + "/windows"));
  char tiny[2];
  EXPECT_EQ(GetWindowsDirectory(tiny, sizeof tiny), length + 1);

  // The extraction works inside the temporary folder's drive; asking for names again keeps
  // its place there.
  DosSelectDisk('T' - 'A');
  ASSERT_EQ(DosLfnMakeDir("T:\\place"), 0);
  ASSERT_EQ(DosChangeDir("T:\\place"), 0);
  GetTempFileName(0, "TVSE", 0, second);
  GetWindowsDirectory(windows, sizeof windows);
  char here[600] = "";
  ASSERT_TRUE(DosPathToHost("NAME.TXT", here, sizeof here));
  EXPECT_EQ(Real(here), run + "/temp/place/NAME.TXT");
  DosSelectDisk('C' - 'A');

  // A reset (the end of a run) removes the run's folder; the user's folder stays.
  KernelReset();
  EXPECT_NE(access(run.c_str(), F_OK), 0);
  EXPECT_TRUE(IsPrivateFolder(user_));
}

// Without TMPDIR the area is in a folder meant for large temporary data, never in the small
// memory-backed XDG_RUNTIME_DIR.
TEST_F(TempNames, WithoutTmpdirNotTheRuntimeFolder) {
  unsetenv("TMPDIR");
  mkdir(Path("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
  char name[261];
  ASSERT_NE(GetTempFileName(0, "TVSE", 0, name), 0);
  std::string real = Real(Host(name));
  unsetenv("XDG_RUNTIME_DIR");
  std::string expected = "/var/tmp/tvse-" + std::to_string(geteuid()) + "/run-";
  if (access("/var/tmp", W_OK | X_OK) != 0) expected = "/tmp/tvse-" + std::to_string(geteuid()) + "/run-";
  EXPECT_EQ(real.rfind(expected, 0), 0u) << real;
  KernelReset();
}

struct PlantCase {
  const char* name;
  void (*plant)(const std::string& home, const std::string& elsewhere);
};

class PlantedFolders : public TempNames, public ::testing::WithParamInterface<PlantCase> {};

// A user's folder someone prepared for us is refused: a link (even to a private folder), a folder open
// to others, a folder of another user. No name is given and nothing is created through it.
TEST_P(PlantedFolders, AreRefused) {
  if (std::string(GetParam().name) == "other owner" && geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder away";
  std::string elsewhere = Path("elsewhere");
  mkdir(elsewhere.c_str(), 0700);
  GetParam().plant(user_, elsewhere);
  char name[261] = "junk", windows[261] = "junk";
  EXPECT_EQ(GetTempFileName(0, "TVSE", 0, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(GetWindowsDirectory(windows, sizeof windows), 0u);
  EXPECT_EQ(system(("test -z \"$(ls -A '" + elsewhere + "')\"").c_str()), 0)
      << "nothing was created through the planted folder";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedFolders,
    ::testing::Values(
        PlantCase{"link",
                  [](const std::string& user, const std::string& elsewhere) {
                    ASSERT_EQ(symlink(elsewhere.c_str(), user.c_str()), 0);
                  }},
        PlantCase{"open folder",
                  [](const std::string& user, const std::string&) {
                    mkdir(user.c_str(), 0700);
                    chmod(user.c_str(), 0777);
                  }},
        PlantCase{"other owner",
                  [](const std::string& user, const std::string&) {
                    mkdir(user.c_str(), 0700);
                    ASSERT_EQ(chown(user.c_str(), 65534, 65534), 0);
                  }}),
    [](const ::testing::TestParamInfo<PlantCase>& info) {
      std::string n = info.param.name;
      for (char& c : n) if (c == ' ') c = '_';
      return n;
    });

// The test hook points both folders elsewhere; they must pass the same check.
TEST_F(TempNames, FoldersSetByTheHookMustBePrivateToo) {
  mkdir(Path("t").c_str(), 0700);
  mkdir(Path("w").c_str(), 0700);
  KernelSetFolders(Path("t").c_str(), Path("w").c_str());
  char name[261], windows[261];
  ASSERT_NE(GetTempFileName(0, "ABCDEF", 0, name), 0);
  EXPECT_EQ(Host(name).rfind(Path("t/ABC"), 0), 0u) << Host(name);
  ASSERT_GT(GetWindowsDirectory(windows, sizeof windows), 0u);
  EXPECT_EQ(Host(windows), Path("w"));

  ASSERT_EQ(symlink(Path("t").c_str(), Path("tlink").c_str()), 0);
  KernelSetFolders(Path("tlink").c_str(), Path("w").c_str());
  EXPECT_EQ(GetTempFileName(0, "ABC", 0, name), 0);
  EXPECT_STREQ(name, "");
}

}  // namespace

// GetTempFileName and GetWindowsDirectory: private per-user folders, unique reserved names.
#include <regex>

#include "kernel/kernel_fixture.h"

namespace {

class TempNames : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    const char* home = getenv("HOME");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    savedHome_ = home ? home : "";
    hadRuntime_ = runtime != nullptr;
    savedRuntime_ = runtime ? runtime : "";
    mkdir(Path("home").c_str(), 0755);
    setenv("HOME", Path("home").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    setenv("HOME", savedHome_.c_str(), 1);
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    KernelFolder::TearDown();
  }
  std::string Host(const char* dos) const {
    char host[600] = "";
    EXPECT_TRUE(DosPathToHost(dos, host, sizeof host)) << dos;
    return host;
  }
  static bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
           st.st_uid == geteuid();
  }
  std::string savedHome_, savedRuntime_;
  bool hadRuntime_ = false;
};

// With the unique number 0 a fresh name is chosen and the empty file created, in a folder of the
// user's own that nobody else can enter; each call reserves another name.
TEST_F(TempNames, ReservesUniqueNamesInAPrivateFolder) {
  char first[261], second[261];
  int a = GetTempFileName(0, "TVSE", 0, first);
  int b = GetTempFileName(0, "TVSE", 0, second);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_STRNE(first, second);
  std::string host = Host(first);
  EXPECT_EQ(host.rfind(Path("home/.cache/tvse/temp/"), 0), 0u) << host;
  EXPECT_TRUE(IsPrivateFolder(Path("home/.cache/tvse")));
  EXPECT_TRUE(IsPrivateFolder(Path("home/.cache/tvse/temp")));
  struct stat st;
  ASSERT_EQ(lstat(host.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::smatch m;
  std::string name = host.substr(host.rfind('/') + 1);
  ASSERT_TRUE(std::regex_match(name, m, std::regex("TVS([0-9A-F]{4})\\.TMP"))) << name;
  EXPECT_EQ(std::stoi(m[1].str(), nullptr, 16), a);
  EXPECT_EQ(lstrcmpi(first, Dos(host).c_str()), 0) << "a DOS path: " << first;

  // A given number only forms the name.
  char formed[261];
  EXPECT_EQ(GetTempFileName(0, "TVSE", 0x12AB, formed), 0x12AB);
  EXPECT_EQ(Host(formed).substr(Host(formed).rfind('/') + 1), "TVS12AB.TMP");
  EXPECT_NE(access(Path("home/.cache/tvse/temp/TVS12AB.TMP").c_str(), F_OK), 0);
}

TEST_F(TempNames, UsesTheRuntimeFolderWhenItIsPrivate) {
  mkdir(Path("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
  char name[261], windows[261];
  ASSERT_NE(GetTempFileName(0, "TVSE", 0, name), 0);
  EXPECT_EQ(Host(name).rfind(Path("run/tvse/temp/"), 0), 0u) << Host(name);
  UINT length = GetWindowsDirectory(windows, sizeof windows);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, strlen(windows));
  EXPECT_EQ(Host(windows), Path("run/tvse/windows"));
  EXPECT_TRUE(IsPrivateFolder(Path("run/tvse/windows")));
  char tiny[4];
  EXPECT_EQ(GetWindowsDirectory(tiny, sizeof tiny), length + 1) << "the size it would need";
}

struct PlantCase {
  const char* name;
  void (*plant)(const std::string& home, const std::string& elsewhere);
};

class PlantedFolders : public TempNames, public ::testing::WithParamInterface<PlantCase> {};

// A folder someone prepared for us is refused: a link (even to a private folder), a folder open
// to others, a folder of another user. No name is given and nothing is created through it.
TEST_P(PlantedFolders, AreRefused) {
  if (std::string(GetParam().name) == "other owner" && geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder away";
  std::string home = Path("home"), elsewhere = Path("elsewhere");
  mkdir(elsewhere.c_str(), 0700);
  mkdir((home + "/.cache").c_str(), 0700);
  GetParam().plant(home, elsewhere);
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
                  [](const std::string& home, const std::string& elsewhere) {
                    ASSERT_EQ(symlink(elsewhere.c_str(), (home + "/.cache/tvse").c_str()), 0);
                  }},
        PlantCase{"open folder",
                  [](const std::string& home, const std::string&) {
                    mkdir((home + "/.cache/tvse").c_str(), 0700);
                    chmod((home + "/.cache/tvse").c_str(), 0777);
                  }},
        PlantCase{"other owner",
                  [](const std::string& home, const std::string&) {
                    mkdir((home + "/.cache/tvse").c_str(), 0700);
                    ASSERT_EQ(chown((home + "/.cache/tvse").c_str(), 65534, 65534), 0);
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

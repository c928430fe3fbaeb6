// The removal walk at any depth and path length, and what it says about what it cannot remove.
#include <gtest/gtest.h>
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

class RemovalDepthTest : public runfixture::StandInTest {
 protected:
  std::string root;

  void SetUp() override {
    ResetStandIns("removal");
    root = dir + "/drive";
    fs::create_directories(root);
    DosMapDrive('Q', root.c_str());
  }
  BOOL Remove(const char* path) {
    char buffer[300];
    snprintf(buffer, sizeof buffer, "%s", path);
    return RemoveFolderTree(buffer);
  }
};

// Depths past the number of searches a walk once kept open, and a file whose DOS path is the
// longest DOS takes (259 characters), in 8.3 names so that the walk's own paths are that long.
struct TreeCase {
  const char* name;
  int levels;
  const char* folder;   // the name of each level
};
class TreeShapes : public RemovalDepthTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeShapes, EverythingGoesAndTheWalkEndsBesideTheFolder) {
  std::string path = root + "/X", dos = "Q:\\X";
  for (int i = 0; i < GetParam().levels; i++) {
    path += std::string("/") + GetParam().folder;
    dos += std::string("\\") + GetParam().folder;
    WriteHostFile(path + "/f" + std::to_string(i % 10) + ".txt", "level");
  }
  WriteHostFile(path + "/Long name at the bottom.txt", "bottom");
  if (std::string(GetParam().name) == "Longest") {
    // One more folder, 253 characters long, holds a file whose DOS path is 259 characters.
    path += "/ABCDE";
    dos += "\\ABCDE";
    ASSERT_EQ(dos.size(), 253u);
    WriteHostFile(path + "/F.TXT", "longest");
  }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Remove("Q:\\X"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(HostPathExists(root + "/X"));
  EXPECT_TRUE(fs::is_directory(root));
  // The walk ends in the folder that held the tree.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(fs::path(cwd), fs::path(root));
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeShapes,
                         ::testing::Values(TreeCase{"FortyLevels", 40, "d"},
                                           TreeCase{"Longest", 27, "ABCDEFGH"},
                                           TreeCase{"LongNames", 9, "A folder name of thirty chars"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window whose message moves the driver's clock on during the removal's retry, which pumps
// the queue: the locked file is given up after its second.
LRESULT CALLBACK ClockProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 50) DriverAdvanceClock(1000);
  return m >= WM_USER ? 0 : DefWindowProc(w, m, wp, lp);
}

// A file that cannot be deleted stays with its folders, and the walk says where it is.
TEST_F(RemovalDepthTest, AnUndeletableFileIsNamedWithItsPlace) {
  std::string locked = root + "/X/keep out/locked file.txt";
  WriteHostFile(locked, "l");
  WriteHostFile(root + "/X/other/f.txt", "f");
  DosSetUndeletable(locked.c_str(), true);
  WNDCLASS wc = {};
  wc.lpfnWndProc = ClockProc;
  wc.lpszClassName = "RemovalClock";
  RegisterClass(&wc);
  HWND clock = CreateWindow("RemovalClock", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr);
  PostMessage(clock, WM_USER + 50, 0, 0);
  testing::internal::CaptureStderr();
  BOOL removed = Remove("Q:\\X");
  std::string told = testing::internal::GetCapturedStderr();
  DosSetUndeletable(locked.c_str(), false);
  EXPECT_FALSE(removed);
  EXPECT_TRUE(HostPathExists(locked));
  EXPECT_FALSE(HostPathExists(root + "/X/other"));
  EXPECT_EQ(told, "Tarvix Self-Extractor: left behind: " + locked + "\n");
}

}  // namespace

// Whole runs of real self-extracting files: built by tvse from a folder, run as processes without a
// display (the dialog's default button is pressed for the user), their folders looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/runfixture.h"
#include "support/zipfixture.h"

namespace fs = std::filesystem;
using zipfixture::HostPathExists;
using zipfixture::Quote;
using zipfixture::ReadHostFile;
using zipfixture::WriteHostFile;

namespace {

// Builds real self-extracting files with tvse from the content folder through the RealRunTest
// fixture, runs each through a shell line that drops its output and exit status into tag.out and
// tag.code, then checks what the packaged command recorded. Recorder makes a command script that
// logs its working folder, arguments and listing, so a test learns where the run extracted and can
// confirm that folder is gone. SetUp requires both tvse and tvse-stub to be built, and every test
// ends by asserting that no files remain under home.
class EndToEndTest : public runfixture::RealRunTest {
 protected:
  void SetUp() override {
    MakeFolders("e2e");
    ASSERT_TRUE(HostPathExists(std::string(TVSE_BINARY_DIR) + "/tvse-stub"));
    ASSERT_TRUE(HostPathExists(std::string(TVSE_BINARY_DIR) + "/tvse"));
  }
  std::string Build(const std::string& name, const std::string& options) { return BuildFile(dir + "/" + name, options); }
  // The shell line that runs a self-extracting file as a user without a display would.
  std::string RunLine(const std::string& file, const std::string& tag) {
    return AsUser() + Quote(file) + " >" + Quote(dir + "/" + tag + ".out") + " 2>&1; echo $? > " +
           Quote(dir + "/" + tag + ".code");
  }
  // Reads back the status the shell line wrote; stoi throws if tag.code holds no number.
  int Run(const std::string& file, const std::string& tag = "run") {
    zipfixture::Shell(RunLine(file, tag));
    return std::stoi(ReadHostFile(dir + "/" + tag + ".code"));
  }
  // Every file the runs left in their temporary area.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    std::error_code ec;
    // Only non-folder entries count, so folders still standing under home are not leftovers; an
    // iterator error ends the walk without failing.
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::end(it); it.increment(ec))
      if (!it->is_directory()) found.push_back(fs::relative(it->path(), home).generic_string());
    return found;
  }
};

// The log's first line is pwd, then one arg: line per argument, then the folder's listing; extra
// is appended after that line as further script text.
std::string Recorder(const std::string& log, const std::string& extra = "") {
  return "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; ls; } > " + Quote(log) + "\n" + extra;
}

TEST_F(EndToEndTest, ARunExtractsStartsTheCommandWithItsArgumentsAndRemovesTheFolder) {
  std::string log = dir + "/command.log";
  WriteHostFile(content + "/setup.sh", Recorder(log));
  WriteHostFile(content + "/docs/readme.txt", "Read me.\n");
  std::string file = Build("demo.run", "--command 'setup.sh first \"two words\"' --message 'Demo'");
  EXPECT_EQ(Run(file), 0) << ReadHostFile(dir + "/run.out");
  ASSERT_TRUE(HostPathExists(log)) << ReadHostFile(dir + "/run.out");
  std::string record = ReadHostFile(log);
  std::string folder = record.substr(0, record.find('\n'));
  // substr(folder.size()) starts at the newline after pwd, so the quoted "two words" must arrive
  // as one argument and ls must show docs and setup.sh.
  EXPECT_EQ(record.substr(folder.size()), "\narg:first\narg:two words\ndocs\nsetup.sh\n");
  // rfind with position 0 equals 0 only when folder starts with home + "/tvse-".
  EXPECT_EQ(folder.rfind(home + "/tvse-", 0), 0u) << folder;   // inside the private per-user folder
  EXPECT_FALSE(HostPathExists(folder));
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

TEST_F(EndToEndTest, WithThePlatformFolderFlagTheWin32CommandRuns) {
  std::string log = dir + "/command.log";
  WriteHostFile(content + "/Win32/SETUP", "#!/bin/sh\necho win32 > " + Quote(log) + "\n");
  WriteHostFile(content + "/Win16/SETUP", "#!/bin/sh\necho win16 > " + Quote(log) + "\n");
  std::string file = Build("platform.run", "--command SETUP --platform-subdir");
  EXPECT_EQ(Run(file), 0) << ReadHostFile(dir + "/run.out");
  ASSERT_TRUE(HostPathExists(log)) << ReadHostFile(dir + "/run.out");
  EXPECT_EQ(ReadHostFile(log), "win32\n");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

TEST_F(EndToEndTest, TwoCopiesRunAtOnceUseTheirOwnFoldersAndRemoveOnlyThem) {
  // Each copy's command takes the name a or b (the first to come gets a), notes its folder and
  // waits for its own signal file.
  WriteHostFile(content + "/payload.bin", zipfixture::Pattern(20000, 4));
  // mkdir either creates the folder or fails, so only one copy can take copy.a.lock; the other
  // becomes copy.b.
  WriteHostFile(content + "/setup.sh",
                "#!/bin/sh\nif mkdir \"$1.a.lock\" 2>/dev/null; then me=\"$1.a\"; else me=\"$1.b\"; fi\n"
                "pwd > \"$me.folder\"\nwhile [ ! -e \"$me.go\" ]; do sleep 0.02; done\nls > \"$me.seen\"\n");
  std::string file = Build("twice.run", "--command 'setup.sh " + dir + "/copy'");
  std::string first = RunLine(file, "first"), second = RunLine(file, "second");
  // Both runs go to the background while the loop polls up to 500 × 0.02 s = 10 s for both folder
  // notes, exiting 1 if either is missing.
  ASSERT_EQ(zipfixture::Shell("(" + first + ") & (" + second + ") & "
                              "for i in $(seq 1 500); do [ -e " + Quote(dir + "/copy.a.folder") + " ] && [ -e " +
                              Quote(dir + "/copy.b.folder") + " ] && exit 0; sleep 0.02; done; exit 1"),
            0);
  std::string folderA = ReadHostFile(dir + "/copy.a.folder"), folderB = ReadHostFile(dir + "/copy.b.folder");
  // Drops the newline that pwd ends its line with.
  folderA.pop_back(), folderB.pop_back();
  EXPECT_NE(folderA, folderB);
  EXPECT_TRUE(HostPathExists(folderA + "/payload.bin"));
  EXPECT_TRUE(HostPathExists(folderB + "/payload.bin"));
  // The first copy ends and removes its folder; the second's stays whole.
  WriteHostFile(dir + "/copy.a.go", "");
  // Polls up to 500 × 20 ms = 10 s for copy a's cleanup.
  for (int i = 0; i < 500 && HostPathExists(folderA); i++) usleep(20000);
  EXPECT_FALSE(HostPathExists(folderA));
  EXPECT_TRUE(HostPathExists(folderB + "/payload.bin"));
  EXPECT_TRUE(HostPathExists(folderB + "/setup.sh"));
  WriteHostFile(dir + "/copy.b.go", "");
  // Each .code file is written only after its run exits, so both present means both runs ended.
  for (int i = 0; i < 500 && !(HostPathExists(dir + "/first.code") && HostPathExists(dir + "/second.code")); i++)
    usleep(20000);
  // Copy b lists its folder after copy a removed its own, so both files must still be there.
  EXPECT_EQ(ReadHostFile(dir + "/copy.b.seen"), "payload.bin\nsetup.sh\n");
  EXPECT_FALSE(HostPathExists(folderB));
  EXPECT_EQ(std::stoi(ReadHostFile(dir + "/first.code")), 0);
  EXPECT_EQ(std::stoi(ReadHostFile(dir + "/second.code")), 0);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace

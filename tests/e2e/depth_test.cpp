// Whole runs at the edges of depth and length: deep and long paths leave nothing behind, and
// the program finds its own file wherever that file lies.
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

class EdgeRunTest : public runfixture::RealRunTest {
 protected:
  void SetUp() override { MakeFolders("edge"); }
  std::string Build(const std::string& out, const std::string& command) {
    return BuildFile(out, "--auto --command " + Quote(command));
  }
  int Run(const std::string& file) {
    std::string line = AsUser() + Quote(file) + " >" + Quote(dir + "/run.out") + " 2>&1; echo $? > " +
                       Quote(dir + "/run.code");
    zipfixture::Shell(line);
    return std::stoi(ReadHostFile(dir + "/run.code"));
  }
  // Everything below the runs' private per-user folder (in TMPDIR), folders included.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    std::error_code ec;
    std::string temp = home + "/tvse-" + std::to_string(getuid());
    for (auto it = fs::recursive_directory_iterator(temp, ec); !ec && it != fs::end(it); it.increment(ec))
      found.push_back(fs::relative(it->path(), temp).generic_string());
    return found;
  }
  // The folder a run extracts to, as its command sees it.
  std::string ExtractFolder() {
    WriteHostFile(content + "/where.sh", "#!/bin/sh\npwd > " + Quote(dir + "/where.txt") + "\n");
    EXPECT_EQ(Run(Build(dir + "/where.run", "where.sh")), 0) << ReadHostFile(dir + "/run.out");
    fs::remove(content + "/where.sh");
    std::string where = ReadHostFile(dir + "/where.txt");
    return where.substr(0, where.find('\n'));
  }
};

// 40 folders deep, and a file whose full DOS path (C:\... with the extraction folder) is 255
// characters in long names: extracted, seen by the command, and all removed.
TEST_F(EdgeRunTest, FortyLevelsAndA255CharacterPathLeaveNothingBehind) {
  std::string folder = ExtractFolder();
  ASSERT_FALSE(folder.empty());
  // Each level also holds a file the walk meets after the folder below it.
  std::string deep;
  for (int i = 0; i < 40; i++) {
    deep += "/d";
    WriteHostFile(content + deep + "/z.txt", "z");
  }
  WriteHostFile(content + deep + "/bottom.txt", "deep");
  // "C:" + host path + "\" + entry = 255 characters; the entry is long folder names and a file.
  size_t entryLength = 255 - 2 - folder.size() - 1;
  std::string entry;
  while (entry.size() + 40 < entryLength) entry += "A long folder name of thirty c/";
  entry += std::string(entryLength - entry.size() - 4, 'n') + ".txt";
  ASSERT_EQ(2 + folder.size() + 1 + entry.size(), 255u);
  WriteHostFile(content + "/" + entry, "long");
  std::string check = "test -f " + Quote(deep.substr(1) + "/bottom.txt") + " && test -f " +
                      Quote(entry) + " && touch " + Quote(dir + "/seen");
  WriteHostFile(content + "/check.sh", "#!/bin/sh\n" + check + "\n");
  EXPECT_EQ(Run(Build(dir + "/edge.run", "check.sh")), 0) << ReadHostFile(dir + "/run.out");
  EXPECT_TRUE(HostPathExists(dir + "/seen")) << ReadHostFile(dir + "/run.out");
  EXPECT_EQ(ReadHostFile(dir + "/run.out"), "");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// The self-extracting file is run from folders whose names DOS refuses or whose path is longer
// than DOS takes: it still reads itself as intact and runs.
TEST_F(EdgeRunTest, TheProgramsOwnFileOpensWhereverItLies) {
  WriteHostFile(content + "/ok.sh", "#!/bin/sh\ntouch " + Quote(dir + "/ran") + "\n");
  std::string built = Build(dir + "/own.run", "ok.sh");
  std::string longPath = dir;
  for (int i = 0; i < 6; i++) longPath += "/a folder name that is fifty characters long, nearly";
  const std::string places[] = {dir + "/colon:question?star*bar|quote\"back\\slash",
                                dir + "/trailing dot.", dir + "/trailing blank ", longPath};
  for (const std::string& place : places) {
    fs::create_directories(place);
    fs::copy_file(built, place + "/own.run");
    fs::permissions(place + "/own.run", fs::perms::owner_all, fs::perm_options::replace);
    fs::remove(dir + "/ran");
    EXPECT_EQ(Run(place + "/own.run"), 0) << place << "\n" << ReadHostFile(dir + "/run.out");
    EXPECT_TRUE(HostPathExists(dir + "/ran")) << place;
    EXPECT_EQ(ReadHostFile(dir + "/run.out").find("corrupt"), std::string::npos) << place;
  }
  EXPECT_GT(longPath.size(), 260u);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace

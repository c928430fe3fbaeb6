// Entries made on Unix: permission bits limited by the umask, symbolic links kept inside the
// extraction folder, nothing written through a link, and a cleanup that still removes it all.
#include <unistd.h>

#include <filesystem>

#include "extract_fixture.h"
#include "setup/setup.h"
#include "unix_zip.h"

using unixzip::Entry;
using unixzip::Link;
using zipfixture::HostPathExists;

namespace {

class UnixEntryTest : public ExtractTest {
 protected:
  mode_t savedMask = 0;
  void SetUp() override {
    ExtractTest::SetUp();
    savedMask = umask(027);
  }
  void TearDown() override {
    umask(savedMask);
    ExtractTest::TearDown();
  }
  mode_t ModeOf(const std::string& relative) {
    struct stat st;
    if (lstat((out + "/" + relative).c_str(), &st) != 0) return (mode_t)-1;
    return st.st_mode;
  }
  std::string LinkTarget(const std::string& relative) {
    char target[512];
    ssize_t n = readlink((out + "/" + relative).c_str(), target, sizeof target);
    return n < 0 ? "<no link>" : std::string(target, (size_t)n);
  }
  std::string CantCreate(std::string relative) {
    for (char& c : relative)
      if (c == '/') c = '\\';
    return "Can't create output file: " + AnsiTarget(relative);
  }
};

TEST_F(UnixEntryTest, PermissionBitsFollowTheEntryWithinTheUmaskAndNeverSetIdOrSticky) {
  struct Row {
    Entry entry;
    mode_t expected;   // with umask 027
  } rows[] = {
      {{"tool.sh", "#!/bin/sh\n", 0100755}, S_IFREG | 0750},
      {{"readonly.txt", "r", 0100444}, S_IFREG | 0440},
      {{"suid", "s", 0104755}, S_IFREG | 0750},
      {{"sgid-sticky", "s", 0103777}, S_IFREG | 0750},
      {{"typeless.txt", "t", 0640}, S_IFREG | 0640},   // mode bits without a type: still a file's
      {{"locked/", "", 0040500}, S_IFDIR | 0700},       // the owner keeps rwx on folders
      {{"locked/in.txt", "i", 0100600}, S_IFREG | 0600},
      {{"shared/", "", 0041777}, S_IFDIR | 0750},
      {{"fat.txt", "f", 0100700, 0}, S_IFREG | 0640},    // made on FAT: the default mode
      {{"nomode.txt", "n", 0}, S_IFREG | 0640},          // no mode given: the default mode
  };
  std::vector<Entry> entries;
  for (const Row& row : rows) entries.push_back(row.entry);
  ASSERT_EQ(RunPass(unixzip::Zip(entries)), 0) << LastBoxText();
  for (const Row& row : rows) {
    std::string name = row.entry.name;
    if (name.back() == '/') name.pop_back();
    EXPECT_EQ(ModeOf(name), row.expected) << name << " " << std::oct << ModeOf(name);
  }
  EXPECT_EQ(Read("locked/in.txt"), "i");

  // The run's own cleanup removes the read-only file and everything in the folders.
  PathShortName(sfx.extractFolder, sfx.extractFolder);
  EXPECT_TRUE(RemoveFolderTree(sfx.extractFolder));
  EXPECT_FALSE(HostPathExists(out));
}

TEST_F(UnixEntryTest, LinksAreMadeOnlyWhenTheirTargetStaysInsideTheFolder) {
  struct Row {
    const char* name;
    const char* target;
    bool made;
  } rows[] = {
      {"lib/libfoo.so", "libfoo.so.1", true},
      {"bin/tool", "../lib/libfoo.so.1", true},
      {"bin/deeper/tool", "../../lib/./libfoo.so.1", true},
      {"here", ".", true},
      {"lib/top", "..", true},
      {"dangling", "lib/not-there", true},
      {"etc", "/etc", false},
      {"up", "..", false},
      {"lib/upup", "../..", false},
      {"bin/deeper/out", "../../../x", false},
      {"through", "lib/../..", false},
      {"middle", "lib/../lib/libfoo.so.1", false},   // ".." after a name could climb out of a link
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DriverReset();
    zipfixture::RemoveTree(out);
    mkdir(out.c_str(), 0755);
    std::string zip = unixzip::Zip({{"lib/libfoo.so.1", "ELF"}, {"bin/deeper/", "", 040755},
                                    Link(row.name, row.target), {"after.txt", "a"}});
    int result = RunPass(zip);
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
    if (row.made) {
      EXPECT_EQ(result, 0) << LastBoxText();
      EXPECT_EQ(Boxes(), 0);
      EXPECT_EQ(LinkTarget(row.name), row.target);
    } else {
      EXPECT_EQ(result, 2);
      EXPECT_EQ(OnlyStopBox(), CantCreate(row.name));
      EXPECT_FALSE(S_ISLNK(ModeOf(row.name)));
    }
  }
  EXPECT_EQ(Read("lib/libfoo.so.1"), "ELF");
}

TEST_F(UnixEntryTest, LinkTargetsReadThroughTheirLinks) {
  ASSERT_EQ(RunPass(unixzip::Zip({{"lib/libfoo.so.1", "ELF", 0100755},
                                  Link("lib/libfoo.so", "libfoo.so.1"),
                                  Link("bin/foo", "../lib/libfoo.so")})),
            0)
      << LastBoxText();
  EXPECT_EQ(Read("bin/foo"), "ELF");
  EXPECT_EQ(LinkTarget("lib/libfoo.so"), "libfoo.so.1");
  PathShortName(sfx.extractFolder, sfx.extractFolder);
  EXPECT_TRUE(RemoveFolderTree(sfx.extractFolder));   // removes the links, not what they name
  EXPECT_FALSE(HostPathExists(out));
}

// A central record met before the entries that follow it makes its link at once; nothing after
// it is then written, made or given a mode through that link.
TEST_F(UnixEntryTest, NothingIsWrittenThroughALinkMadeEarlierInTheRun) {
  struct Row {
    Entry after;
    const char* refused;
  } rows[] = {
      {{"l/x.txt", "x"}, "l/x.txt"},
      {{"L/X.TXT", "x"}, "L/X.TXT"},          // another case of the same names
      {{"l/new/", "", 040755}, "l/new/"},     // a directory entry
      {{"l", "overwrite"}, "l"},              // the link itself
      {Link("l/inner", "x.txt"), "l/inner"},  // a link whose own folder is a link
      {{"l/keep.txt", "", 0100777, 3, false, true}, "l/keep.txt"},   // a mode through the link
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.refused);
    DriverReset();
    zipfixture::RemoveTree(out);
    mkdir(out.c_str(), 0755);
    Entry link = Link("l", "sub");
    link.centralNow = true;
    int result = RunPass(unixzip::Zip({{"sub/keep.txt", "k"}, link, row.after}));
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
    EXPECT_EQ(result, 2);
    EXPECT_EQ(OnlyStopBox(), CantCreate(row.refused));
    EXPECT_EQ(LinkTarget("l"), "sub");
    EXPECT_EQ(zipfixture::ListFiles(out + "/sub"), std::vector<std::string>{"keep.txt"});
  }
}

TEST_F(UnixEntryTest, AChainOfLinksEndingOutsideStopsAtTheLinkThatLeaves) {
  int result = RunPass(unixzip::Zip({Link("a", "b"), Link("b", "../../etc")}));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(OnlyStopBox(), CantCreate("b"));
  EXPECT_EQ(LinkTarget("a"), "b");
  EXPECT_FALSE(S_ISLNK(ModeOf("b")));
}

TEST_F(UnixEntryTest, WithoutLongNamesTheModeReachesTheShortNamedFile) {
  DosSetProfile(PROFILE_WIN31);
  ASSERT_EQ(RunPass(unixzip::Zip({{"run it.sh", "#!/bin/sh\n", 0100754}, {"empty dir/", "", 040700}})), 0)
      << LastBoxText();
  std::vector<std::string> files = zipfixture::ListFiles(out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ModeOf(files[0]), (mode_t)(S_IFREG | 0750)) << files[0];
  struct stat st;
  int folders = 0;
  for (const auto& e : std::filesystem::directory_iterator(out))
    folders += stat(e.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  EXPECT_EQ(folders, 1);
}

}  // namespace

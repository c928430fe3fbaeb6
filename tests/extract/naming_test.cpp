// Entry naming: base names, the short-name character rules, placing names under the extraction
// folder, and names that must never reach outside it.
#include <limits.h>
#include <unistd.h>

#include "extract_fixture.h"

using namespace zipfixture;

struct BaseNameCase {
  const char* path;
  const char* base;
};
class BaseNameTable : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseNameTable, FindsThePartAfterTheLastSeparator) {
  char path[PATH_FIELD];
  strcpy(path, GetParam().path);
  char* base = BaseName(path);
  EXPECT_GE(base, path);
  EXPECT_STREQ(base, GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Paths, BaseNameTable, ::testing::Values(
    BaseNameCase{"C:\\TEMP\\X\\docs\\readme.txt", "readme.txt"},
    BaseNameCase{"docs/sub\\a.txt", "a.txt"},
    BaseNameCase{"plain.txt", "plain.txt"},
    BaseNameCase{"\\root.txt", "\\root.txt"},     // a separator in the first place is never taken
    BaseNameCase{"/", "/"},
    BaseNameCase{"docs/", ""},
    BaseNameCase{"", ""}));

TEST(ShortNameChars, JudgesEveryByteAsTheTableSays) {
  const std::string replaced = std::string("\x01\x1f \"*+,;<=>?[]|\x7f");
  const std::string allowed = "AZaz09!#$%&'()-.:\\^_`{}~@\x80\xe9\xff";
  for (unsigned char c : replaced) EXPECT_TRUE(IsInvalidShortNameChar(c)) << "byte " << (int)c;
  for (unsigned char c : allowed) EXPECT_FALSE(IsInvalidShortNameChar(c)) << "byte " << (int)c;
}

struct SanitizeCase {
  const char* stored;   // OEM
  const char* result;   // OEM
};
class SanitizeTable : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTable, ReplacesOnlyWhatShortNamesCannotHold) {
  memset(&sfx, 0, sizeof sfx);
  strcpy(sfx.targetName, GetParam().stored);
  SanitizeShortName();
  EXPECT_STREQ(sfx.targetName, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Names, SanitizeTable, ::testing::Values(
    SanitizeCase{"my file+old.txt", "my_file_old.txt"},
    SanitizeCase{"notes;old.txt", "notes_old.txt"},
    SanitizeCase{"docs/sub/a[1].tar.gz", "docs\\sub\\a_1_.tar.gz"},
    SanitizeCase{"caf\x82 \x94.txt", "caf\x82_\x94.txt"},          // accented OEM letters stay
    SanitizeCase{"very.long.name.with.dots.txt", "very.long.name.with.dots.txt"}));

struct PrefixCase {
  const char* folder;
  const char* stored;
  const char* target;
};
class PrefixTable : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTable, PlacesTheNameUnderTheFolder) {
  memset(&sfx, 0, sizeof sfx);
  strcpy(sfx.extractFolder, GetParam().folder);
  strcpy(sfx.targetName, GetParam().stored);
  EXPECT_TRUE(PrefixExtractFolder());
  EXPECT_STREQ(sfx.targetName, GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(Folders, PrefixTable, ::testing::Values(
    PrefixCase{"C:\\TEMP\\X", "docs/readme.txt", "C:\\TEMP\\X\\docs\\readme.txt"},
    PrefixCase{"C:\\TEMP\\X\\", "docs/readme.txt", "C:\\TEMP\\X\\docs\\readme.txt"},
    PrefixCase{"C:\\TEMP\\X/", "a.txt", "C:\\TEMP\\X\\a.txt"},
    PrefixCase{"C:\\TEMP\\X", "/lead.txt", "C:\\TEMP\\X\\lead.txt"},
    PrefixCase{"C:\\TEMP\\X", "\\lead.txt", "C:\\TEMP\\X\\lead.txt"},
    PrefixCase{"C:\\TEMP\\X", "a..b/..c.txt", "C:\\TEMP\\X\\a..b\\..c.txt"},
    PrefixCase{"", "docs/a.txt", "docs\\a.txt"}));

TEST_F(ExtractTest, APathOfExactly260CharactersFitsAndOneMoreIsRefused) {
  for (int extra = 0; extra <= 1; extra++) {
    DriverReset();
    strcpy(sfx.extractFolder, "C:\\TEMP\\X");                  // 9 characters and one separator
    std::string name(250 + extra, 'n');
    strcpy(sfx.targetName, name.c_str());
    CATCHBUF landing;
    sfx.activeCatch = &landing;
    int code = Catch(landing);
    if (code == 0) PrefixExtractFolder();
    sfx.activeCatch = 0;
    if (extra == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(strlen(sfx.targetName), 260u);
    } else {
      EXPECT_EQ(code, 2);
      ASSERT_EQ(DriverMessageBoxCount(), 1);
      EXPECT_EQ(std::string(DriverMessageBox(0)->text), "Can't create output file: " + name);
    }
  }
}

// Names that would reach outside the extraction folder are refused, naming the entry; nothing
// is written anywhere, and entries before them are extracted as usual.
class HostileNameTable : public ExtractTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileNameTable, IsRefusedAndNothingLeavesTheFolder) {
  std::string name = GetParam();
  RawEntry good{"good.txt", "fine"};
  RawEntry evil{name, "evil bytes"};
  // The folder the name would climb to must exist, so only the refusal can keep it out.
  mkdir((out + "/sub").c_str(), 0755);
  EXPECT_EQ(RunPass(RawZip({good, evil})), 2);
  EXPECT_EQ(OnlyStopBox(), "Can't create output file: " + name);
  EXPECT_EQ(Read("good.txt"), "fine");
  std::vector<std::string> files = ListFiles(dir);
  EXPECT_EQ(files, (std::vector<std::string>{"out/good.txt", "setup.exe"}));
  EXPECT_FALSE(HostPathExists(dir + "/../evil.txt"));
  EXPECT_FALSE(HostPathExists("/evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTable, ::testing::Values(
    "../evil.txt", "..\\evil.txt", "sub/../../evil.txt", "sub\\..\\..\\evil.txt", "..",
    "//evil.txt", "\\\\server\\share\\evil.txt", "C:\\evil.txt", "C:evil.txt", "sub/.../evil.txt"));

// Without an extraction folder a name is taken from the current folder, which the DOS layer
// takes from the process's own when it starts. The process works two levels down in the test's
// folder here, so a file that got through would land in that folder, its parent or the root.
TEST_F(ExtractTest, WithoutAFolderNoNameLeavesTheCurrentFolder) {
  const std::string parent = dir + "/work", here = parent + "/here";
  const std::string landings[] = {here + "/evil.txt", parent + "/evil.txt", "/evil.txt"};
  for (const std::string& landing : landings) ASSERT_FALSE(HostPathExists(landing)) << landing;
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(here.c_str()), 0);
  DosReset();
  DosFsResetCache();
  for (const char* name : {"/evil.txt", "\\evil.txt", "../evil.txt", "..\\evil.txt"}) {
    DriverReset();
    Open(RawZip({RawEntry{name, "evil"}}));
    sfx.extractFolder[0] = 0;
    EXPECT_EQ(ExtractAll(), 2) << name;
    EXPECT_EQ(LastBoxText(), std::string("Can't create output file: ") + name);
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
  EXPECT_EQ(chdir(saved), 0);
  DosReset();
  DosFsResetCache();
  for (const std::string& landing : landings) {
    EXPECT_FALSE(HostPathExists(landing)) << landing;
    unlink(landing.c_str());   // a file that got through must not outlive the test
  }
  EXPECT_EQ(ListFiles(dir), std::vector<std::string>{"setup.exe"});
}

TEST_F(ExtractTest, ALongNameOrPathNeverWritesPastTheBuffersAndEndsTheEntry) {
  std::string longName = std::string(300, 'L') + ".txt";
  // A name that fits its buffer but not under the extraction folder.
  std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(40, 'f');
  struct Row {
    std::string name;
    std::string shown;   // the name as the message gives it
  } rows[] = {{longName, longName.substr(0, 260)}, {deep, deep}};
  for (const Row& row : rows) {
    DriverReset();
    EXPECT_EQ(RunPass(RawZip({RawEntry{"first.txt", "1"}, RawEntry{row.name, "x"},
                              RawEntry{"after.txt", "2"}})), 2);
    EXPECT_EQ(LastBoxText(), "Can't create output file: " + row.shown);
    EXPECT_LE(strlen(sfx.targetName), 260u);
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
  }
  EXPECT_EQ(ListFiles(out), (std::vector<std::string>{"first.txt"}));
}

TEST_F(ExtractTest, WithoutLongNamesTheStoredNameIsMadeShortNameSafe) {
  DosSetProfile(PROFILE_WIN31);
  EXPECT_EQ(RunPass(RawZip({RawEntry{"my docs/my file+old.txt", "abc"}})), 0) << LastBoxText();
  EXPECT_EQ(Read("my_docs/my_file_old.txt"), "abc");
}

TEST_F(ExtractTest, AFolderThatCannotBeCreatedIsFatalAndNamed) {
  WriteHostFile(out + "/docs", "a file where a folder must go");
  EXPECT_EQ(RunPass(RawZip({RawEntry{"docs/sub/readme.txt", "text"}})), 2);
  // The file is found under the name docs, so the folder below it is the one that fails.
  EXPECT_EQ(OnlyStopBox(), "Could not create \"" + AnsiTarget("docs\\sub") + "\" - aborting unzip operation");
}

TEST_F(ExtractTest, ExistingFoldersAndFilesAreUsedWithoutAQuestion) {
  WriteHostFile(out + "/docs/readme.txt", "old contents that are longer");
  EXPECT_EQ(RunPass(RawZip({RawEntry{"docs/readme.txt", "new"}})), 0);
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(Read("docs/readme.txt"), "new");
}

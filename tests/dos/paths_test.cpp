// Path services under each system profile: folders, drives, existence, searches, removal.
#include <string.h>
#include <unistd.h>
#include <functional>
#include <set>
#include "dos_fixture.h"

// Runs every path test once for each of the three system profiles. SetUp picks the profile only
// after the base fixture is ready, so each service call in a test already sees it.
class PathServices : public DosFixture, public ::testing::WithParamInterface<SystemProfile> {
 protected:
  void SetUp() override {
    DosFixture::SetUp();
    UseProfile(GetParam());
  }
  // Of the three profiles, only Windows 3.1 lacks long names here. The tables below choose their
  // expected column with this.
  bool LongNames() const { return GetParam() != PROFILE_WIN31; }
};

// The name generator labels each instance with its profile name rather than an index, so a failure
// shows which profile broke.
INSTANTIATE_TEST_SUITE_P(Profiles, PathServices,
                         ::testing::Values(PROFILE_WIN31, PROFILE_WIN95, PROFILE_WINNT),
                         [](const auto& info) { return std::string(ProfileName(info.param)); });

TEST_P(PathServices, DirCreateMakesFoldersAndAcceptsExistingOnes) {
  EXPECT_EQ(DirCreate("D:\\NEWDIR"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Host("NEWDIR")));
  // Creating a folder that already exists still returns 0, but it leaves the error number and the
  // last DOS error set, and the next two checks read them.
  EXPECT_EQ(DirCreate("D:\\NEWDIR"), 0);
  EXPECT_EQ(sfx.errorNumber, 13);
  EXPECT_EQ(sfx.lastDosError, 5);
  EXPECT_EQ(DirCreate("D:\\newdir"), 0);   // the same folder in another case
  // A missing parent gives -1 with error number 2, and the parent is not made along the way.
  EXPECT_EQ(DirCreate("D:\\MISSING\\CHILD"), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  EXPECT_FALSE(Exists("MISSING"));
}

TEST_P(PathServices, DirCreateKeepsLongNamesWhereTheyWork) {
  EXPECT_EQ(DirCreate("D:\\Program Files"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Host("Program Files")));
  EXPECT_EQ(DirCreate("D:\\Program Files\\Sub Folder"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Host("Program Files/Sub Folder")));
}

TEST_P(PathServices, DirChangeWithDriveSelectsTheDriveAndRestoresTheBackslash) {
  MakeFolder("SETUP");
  // The cases cover a trailing backslash, lower case and no trailing backslash. In each one the
  // buffer must come back exactly as given, so any backslash the call strips has to be restored.
  const char* cases[] = {"D:\\SETUP\\", "d:\\setup\\", "D:\\SETUP"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // Every case starts from disk 2, so finding disk 3 afterwards shows the drive was taken from
    // the path.
    DosSelectDisk(2);
    char path[32];
    strcpy(path, c);
    EXPECT_EQ(DirChangeWithDrive(path), 0);
    EXPECT_STREQ(path, c);
    EXPECT_EQ(DosGetCurrentDisk(), 3);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), Host("SETUP"));
  }
  // A failed change must also leave the caller's buffer with its trailing backslash.
  char missing[] = "D:\\NOWHERE\\";
  EXPECT_EQ(DirChangeWithDrive(missing), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  EXPECT_STREQ(missing, "D:\\NOWHERE\\");
}

TEST_P(PathServices, DirRemoveDropsTheTrailingBackslash) {
  MakeFolder("TMP/X");
  // Unlike DirChangeWithDrive, DirRemove cuts the trailing backslash in the caller's buffer and
  // leaves it cut.
  char path[] = "D:\\TMP\\X\\";
  EXPECT_EQ(DirRemove(path), 0);
  EXPECT_STREQ(path, "D:\\TMP\\X");
  EXPECT_FALSE(Exists("TMP/X"));
  EXPECT_TRUE(Exists("TMP"));
}

TEST_P(PathServices, DirRemoveReportsWhyAFolderStays) {
  MakeFolder("FULL");
  WriteFile("FULL/A.TXT", "a");
  MakeFolder("HERE");
  MakeFolder("KEPT");
  DosSetUndeletable(Host("KEPT").c_str(), true);
  struct Case { const char* path; WORD code; };
  // Each entry stays for a different reason: FULL holds a file, HERE is the current folder, KEPT
  // is undeletable, GONE is missing and A.TXT is a file. The codes tell only some of these apart,
  // since FULL and KEPT share 5, and GONE and the file share 3.
  const Case cases[] = {
      {"D:\\FULL", 5}, {"D:\\HERE", 16}, {"D:\\KEPT", 5}, {"D:\\GONE", 3}, {"D:\\FULL\\A.TXT", 3},
  };
  // HERE has to be current before the loop, or its removal would not reach the current-folder
  // case.
  ASSERT_EQ(DirChange("D:\\HERE"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[32];
    strcpy(path, c.path);
    EXPECT_EQ(DirRemove(path), c.code);
  }
  // None of the refused removals may have taken anything away.
  EXPECT_TRUE(Exists("FULL/A.TXT"));
  EXPECT_TRUE(Exists("HERE"));
  EXPECT_TRUE(Exists("KEPT"));
}

TEST_P(PathServices, PathExistsSeesFoldersOnlyWithLongNames) {
  MakeFolder("FOLDER");
  WriteFile("FILE.TXT", "x");
  WriteFile(".hidden", "x");
  MakeFolder("Long Folder Name");
  WriteFile("Long Folder Name/Long File.txt", "x");
  // withLongNames applies under Windows 95 and NT, without under Windows 3.1. A plain folder
  // counts as existing only with long names, while files, wildcard matches and the alias path
  // count under every profile, and a dot-named file never does.
  struct Case { const char* path; int withLongNames; int without; };
  const Case cases[] = {
      {"D:\\FOLDER", 0, -1},
      {"D:\\FILE.TXT", 0, 0},
      {"D:\\file.txt", 0, 0},
      {"D:\\*.TXT", 0, 0},
      {"D:\\.hidden", -1, -1},
      {"D:\\MISSING.TXT", -1, -1},
      {"D:\\NODIR\\FILE.TXT", -1, -1},
      {"D:\\Long Folder Name\\Long File.txt", 0, 0},
      {"D:\\LONGFO~1\\LONGFI~1.TXT", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathExists(c.path), LongNames() ? c.withLongNames : c.without);
  }
  // A miss also sets error number 2.
  EXPECT_EQ(PathExists("D:\\MISSING.TXT"), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
}

TEST_P(PathServices, FileDeleteRemovesReadOnlyFiles) {
  WriteFile("RO.TXT", "r");
  MakeReadOnly("RO.TXT");
  EXPECT_EQ(DosDelete("D:\\RO.TXT"), 5);   // the plain delete alone refuses it
  EXPECT_TRUE(Exists("RO.TXT"));
  // FileDelete succeeds where the plain delete refused, so it must clear the read-only state
  // itself. Afterwards a missing file gives 2 and a missing folder gives 3.
  EXPECT_EQ(FileDelete("D:\\RO.TXT"), 0);
  EXPECT_FALSE(Exists("RO.TXT"));
  EXPECT_EQ(FileDelete("D:\\RO.TXT"), 2);
  EXPECT_EQ(FileDelete("D:\\NODIR\\RO.TXT"), 3);
  WriteFile("KEEP.TXT", "k");
  // An undeletable mark keeps the file at 5 until the mark is cleared.
  DosSetUndeletable(Host("KEEP.TXT").c_str(), true);
  EXPECT_EQ(FileDelete("D:\\KEEP.TXT"), 5);
  DosSetUndeletable(Host("KEEP.TXT").c_str(), false);
  EXPECT_EQ(FileDelete("D:\\KEEP.TXT"), 0);
}

TEST_P(PathServices, ShortAndLongFormsOfPaths) {
  MakeFolder("Long Folder Name");
  WriteFile("Long Folder Name/Some Document.text", "x");
  struct Case { const char* source; const char* shortForm; const char* longForm; };
  // Without long names, both conversions return the source unchanged. Under every profile, a path
  // that does not exist comes back as given and the root maps to itself.
  const Case cases[] = {
      {"D:\\Long Folder Name\\Some Document.text", "D:\\LONGFO~1\\SOMEDO~1.TEX",
       "D:\\Long Folder Name\\Some Document.text"},
      {"d:\\longfo~1\\somedo~1.tex", "D:\\LONGFO~1\\SOMEDO~1.TEX",
       "D:\\Long Folder Name\\Some Document.text"},
      {"D:\\Long Folder Name", "D:\\LONGFO~1", "D:\\Long Folder Name"},
      {"D:\\", "D:\\", "D:\\"},
      {"D:\\No Such Folder\\x.txt", "D:\\No Such Folder\\x.txt", "D:\\No Such Folder\\x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    char out[260];
    PathShortName(out, c.source);
    EXPECT_STREQ(out, LongNames() ? c.shortForm : c.source);
    PathLongName(out, c.source);
    EXPECT_STREQ(out, LongNames() ? c.longForm : c.source);
    // Using one buffer as both destination and source checks that the conversion reads the whole
    // source before it writes.
    strcpy(out, c.source);   // destination and source the same buffer
    PathShortName(out, out);
    EXPECT_STREQ(out, LongNames() ? c.shortForm : c.source);
  }
}

TEST_P(PathServices, VolumeHasLongNamesOnlyWhereTheSystemHasThem) {
  EXPECT_EQ(VolumeHasLongNames(), LongNames() ? 1 : 0);
  // The last DOS error is preset so the check can see that the query leaves it alone.
  sfx.lastDosError = 9;
  VolumeHasLongNames();
  EXPECT_EQ(sfx.lastDosError, 9);
}

TEST_P(PathServices, FindFirstThatMatchesNothing) {
  MakeFolder("EMPTY");
  FindRecord record;
  // A wildcard with no match gives 18, an exact name with no match gives 2, and a missing folder
  // gives 3.
  EXPECT_EQ(FindFirst("D:\\EMPTY\\*.TXT", 0x16, &record), 18);
  EXPECT_EQ(FindFirst("D:\\EMPTY\\NAME.TXT", 0x16, &record), 2);
  EXPECT_EQ(FindFirst("D:\\NODIR\\*.*", 0x16, &record), 3);
}

// Removes a folder tree with the plain services only, each level with its own search record,
// the way the cleanup does it: find, delete, recurse, remove.
static void RemoveTree(const std::string& folder, std::set<std::string>* seen) {
  FindRecord record;
  // Mask 0x16 lets hidden entries and folders into the search, as the search-mask test shows.
  // Without it, dot-named files and the subfolders would be skipped and the final DirRemove would
  // fail on a folder that is not empty.
  WORD code = FindFirst((folder + "\\*.*").c_str(), 0x16, &record);
  while (code == 0) {
    std::string name = record.name;
    // Only the . and .. entries are skipped. Host names that start with a dot come back under an
    // alias, which is why the count of 17 can include them.
    if (name[0] != '.') {
      std::string path = folder + "\\" + name;
      seen->insert(path);
      // The recursion fills its own record, so the outer record must keep its place across the
      // inner search.
      if (record.attribute & 0x10) RemoveTree(path, seen);
      else EXPECT_EQ(FileDelete(path.c_str()), 0) << path;
    }
    code = FindNext(&record);
  }
  // The loop has to end on 18, the end-of-search code, and not on some other error.
  EXPECT_EQ(code, 18);
  char path[260];
  // A trailing backslash is added on purpose, and DirRemove trims it in place, so the path must
  // sit in a writable buffer.
  snprintf(path, sizeof path, "%s\\", folder.c_str());
  EXPECT_EQ(DirRemove(path), 0) << folder;
}

TEST_P(PathServices, DeepTreeOfAwkwardNamesIsWalkedAndRemoved) {
  const char* files[] = {
      "TREE/README.TXT",
      "TREE/Long File Name.document",
      "TREE/Long File Name 2.document",
      "TREE/.hidden settings",
      "TREE/caf\xC3\xA9 cr\xC3\xA8me.txt",
      "TREE/\xE6\x97\xA5\xE6\x9C\xAC.txt",
      "TREE/Level One Folder/read only.txt",
      "TREE/Level One Folder/.dot folder/inner.bin",
      "TREE/Level One Folder/.dot folder/Level Three/M\xC3\xBCller.txt",
      "TREE/Level One Folder/.dot folder/Level Three/Level Four/deep file.txt",
      "TREE/Level One Folder/.dot folder/Level Three/Level Four/LEAF.TXT",
  };
  for (const char* f : files) {
    std::filesystem::create_directories(std::filesystem::path(Host(f)).parent_path());
    WriteFile(f, f);
  }
  MakeFolder("TREE/Empty Folder");
  MakeReadOnly("TREE/Level One Folder/read only.txt");
  // A link to a file outside the tree: the walk deletes the link, never its target.
  WriteFile("outside.txt", "outside");
  ASSERT_EQ(symlink(Host("outside.txt").c_str(), Host("TREE/link to outside").c_str()), 0);

  std::set<std::string> seen;
  RemoveTree("D:\\TREE", &seen);
  EXPECT_FALSE(Exists("TREE"));
  EXPECT_EQ(ReadFile("outside.txt"), "outside");
  // The 11 files, 5 folders (Level One Folder, .dot folder, Level Three, Level Four and Empty
  // Folder) and the link make 17.
  EXPECT_EQ(seen.size(), 17u);   // every file, folder and the link, once each
  for (const std::string& path : seen) {
    SCOPED_TRACE(path);
    const std::string name = path.substr(path.rfind('\\') + 1);
    size_t dot = name.find('.');
    // Each name the search returned must be in 8.3 form, with at most eight characters before the
    // first dot and no blanks, even under the long-name profiles.
    EXPECT_LE(dot == std::string::npos ? name.size() : dot, 8u);
    EXPECT_EQ(name.find(' '), std::string::npos);
  }
}

TEST_P(PathServices, BadPathsGiveErrorsAndTouchNothing) {
  // "D:\" plus 257 x's makes 260 characters, one more than the 259 PathShortName keeps, and 400
  // goes far past that. The other entries hold characters not allowed in names, an unmapped drive,
  // a digit as the drive, or a wildcard in a folder name.
  const std::string tooLong = "D:\\" + std::string(257, 'x');
  const std::string wayTooLong = "D:\\" + std::string(400, 'y');
  const char* paths[] = {"",           tooLong.c_str(), wayTooLong.c_str(), "D:\\a<b",
                         "D:\\a>b",    "D:\\a|b",       "D:\\a\"b",         "D:\\a:b",
                         "D:\\a\x01z", "Q:\\unmapped",  "1:\\digit",        "D:\\dir*\\x",
                         "D:\\x?y"};
  for (const char* p : paths) {
    SCOPED_TRACE(std::string(p).substr(0, 20));
    // Both open modes, like every other service below, must refuse each path.
    EXPECT_EQ(FileOpen(p, 0x8302), -1);
    EXPECT_EQ(FileOpen(p, 0x8000), -1);
    EXPECT_EQ(DirCreate(p), -1);
    EXPECT_EQ(DirChange(p), -1);
    EXPECT_EQ(PathExists(p), -1);
    EXPECT_NE(FileDelete(p), 0);
    char copy[512];
    snprintf(copy, sizeof copy, "%s", p);
    EXPECT_NE(DirRemove(copy), 0);
    EXPECT_NE(DirChangeWithDrive(copy), 0);
    FindRecord record;
    EXPECT_NE(FindFirst(p, 0x16, &record), 0);
    char out[260 + 16];
    // The buffer is filled with a marker so the loop below can see that PathShortName writes at
    // most 260 bytes. A bad path comes back unchanged, cut to 259 characters plus the terminator.
    memset(out, 0x5A, sizeof out);
    PathShortName(out, p);
    EXPECT_EQ(std::string(out), std::string(p).substr(0, 259));
    for (size_t i = 260; i < sizeof out; i++) EXPECT_EQ(out[i], 0x5A);
  }
  // None of the refused calls may have made anything in the drive's folder.
  EXPECT_TRUE(std::filesystem::is_empty(root));
}

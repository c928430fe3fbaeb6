// The DOS stand-in's answers while another process changes a folder it has already looked at:
// names added, renamed and deleted behind its back are seen as they are now, in any case and
// by their 8.3 aliases; nothing that is gone is found, nothing that is there is created twice.
#include <time.h>

#include "dos_fixture.h"

namespace {

class BehindTheBack : public DosFixture {
 protected:
  // Another process changes the folder. The wait first lets the host's clock tick past the
  // stand-in's own last change, as it does between any two real events of this kind.
  void Elsewhere(const std::string& script) {
    struct timespec pause = {0, 30 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    std::string line = "cd '" + Host("box") + "' && " + script;
    ASSERT_EQ(system(line.c_str()), 0) << line;
  }
  WORD Attributes(const char* path) {
    WORD attributes = 0;
    return DosGetAttributes(path, &attributes);
  }
  WORD CreateNew(const char* path) {   // 716Ch with "create, fail if it exists"
    WORD handle = 0, taken = 0;
    WORD error = DosLfnOpen(path, 2, 0, LFN_ACTION_CREATE, &handle, &taken);
    if (!error) DosClose(handle);
    return error;
  }
  std::string ShortPath(const char* path) {
    char result[300] = "";
    EXPECT_EQ(DosLfnTruePath(1, path, result), 0) << path;
    return result;
  }
};

TEST_F(BehindTheBack, AddedRenamedAndDeletedNamesAreSeenAsTheyAreNow) {
  MakeFolder("box");
  for (int i = 0; i < 50; i++) WriteFile("box/Member number " + std::to_string(i) + ".txt", "m");
  WriteFile("box/doomed.txt", "d");
  WriteFile("box/Old Name.txt", "o");
  // The stand-in reads the folder: case-blind look-ups, an alias, a file of its own.
  ASSERT_EQ(Attributes("D:\\BOX\\MEMBER NUMBER 7.TXT"), 0);
  ASSERT_EQ(Attributes("D:\\BOX\\old name.TXT"), 0);
  std::string oldAlias = ShortPath("D:\\BOX\\Old Name.txt");
  ASSERT_EQ(CreateNew("D:\\BOX\\Own File.dat"), 0);
  ASSERT_EQ(Attributes("D:\\BOX\\no such.txt"), DOSERR_FILE_NOT_FOUND);

  Elsewhere("mv 'Old Name.txt' 'Renamed Now.txt' && rm doomed.txt && echo n > Fresh.TXT && "
            "rm 'Own File.dat' && mkdir 'Made Outside' && echo x > 'no such.txt'");

  struct Expect {
    const char* path;
    WORD error;
  };
  const Expect table[] = {
      {"D:\\BOX\\OLD NAME.TXT", DOSERR_FILE_NOT_FOUND},   // renamed away
      {"D:\\BOX\\RENAMED NOW.TXT", 0},                   // renamed to, any case
      {"D:\\BOX\\DOOMED.TXT", DOSERR_FILE_NOT_FOUND},     // deleted
      {"D:\\BOX\\fresh.txt", 0},                          // added, other case
      {"D:\\BOX\\OWN FILE.DAT", DOSERR_FILE_NOT_FOUND},   // the stand-in's own, deleted
      {"D:\\BOX\\made outside", 0},                       // a folder added
      {"D:\\BOX\\NO SUCH.TXT", 0},                        // a miss before, there now
      {"D:\\BOX\\MEMBER NUMBER 7.TXT", 0},                // untouched
  };
  for (const Expect& e : table) EXPECT_EQ(Attributes(e.path), e.error) << e.path;
  // The old alias no longer leads anywhere; the new name has one of its own that does.
  EXPECT_NE(Attributes(("D:\\BOX\\" + oldAlias.substr(oldAlias.rfind('\\') + 1)).c_str()), 0)
      << oldAlias;
  std::string fresh = ShortPath("D:\\BOX\\Renamed Now.txt");
  EXPECT_EQ(Attributes(fresh.c_str()), 0) << fresh;
  // A name that exists in another case is not created a second time, and a name made
  // outside in a new folder is found through the folder found before.
  EXPECT_EQ(CreateNew("D:\\BOX\\FRESH.TXT"), DOSERR_FILE_EXISTS);
  Elsewhere("echo y > 'Made Outside/Inner File.txt'");
  EXPECT_EQ(Attributes("D:\\BOX\\MADE OUTSIDE\\inner file.TXT"), 0);
  Elsewhere("rm -r 'Made Outside' && mkdir 'MADE OUTSIDE'");
  EXPECT_EQ(Attributes("D:\\BOX\\MADE OUTSIDE\\inner file.TXT"), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(Attributes("D:\\BOX\\Made Outside"), 0);
}

// A name missed is asked after again and again before it is made, the way a file about to be
// written is; made at once by the stand-in itself (within the same tick of the host's clock as
// the miss) or later by another process, it is found from then on.
TEST_F(BehindTheBack, ANameMissedAgainAndAgainIsFoundOnceMade) {
  struct Row {
    const char* path;
    const char* outside;   // the command that makes it elsewhere; 0: the stand-in makes it
    bool folder;
  };
  const Row rows[] = {
      {"D:\\BOX\\Own File.txt", nullptr, false},
      {"D:\\BOX\\Own Folder", nullptr, true},
      {"D:\\BOX\\Outside.txt", "echo o > Outside.txt", false},
      {"D:\\BOX\\Other Case.txt", "echo o > 'OTHER CASE.TXT'", false},
  };
  MakeFolder("box");
  for (const Row& row : rows) {
    for (int i = 0; i < 3; i++) ASSERT_EQ(Attributes(row.path), DOSERR_FILE_NOT_FOUND) << row.path;
    if (row.outside) Elsewhere(row.outside);
    else if (row.folder) ASSERT_EQ(DosLfnMakeDir(row.path), 0) << row.path;
    else ASSERT_EQ(CreateNew(row.path), 0) << row.path;
    EXPECT_EQ(Attributes(row.path), 0) << row.path;
    EXPECT_EQ(DosLfnMakeDir(row.path), DOSERR_ACCESS_DENIED) << row.path;   // there: not made twice
  }
}

// A folder the stand-in resolved before is removed and made again elsewhere in the path: the
// remembered folder is not used once it is gone.
TEST_F(BehindTheBack, ARememberedFolderThatIsGoneIsResolvedAfresh) {
  MakeFolder("box/Deep Folder/inner");
  WriteFile("box/Deep Folder/inner/a.txt", "a");
  ASSERT_EQ(Attributes("D:\\BOX\\DEEP FOLDER\\INNER\\A.TXT"), 0);
  ASSERT_EQ(Attributes("D:\\BOX\\DEEP FOLDER\\INNER\\B.TXT"), DOSERR_FILE_NOT_FOUND);
  Elsewhere("mv 'Deep Folder' Other && mkdir -p 'deep folder/inner' && echo b > 'deep folder/inner/b.txt'");
  EXPECT_EQ(Attributes("D:\\BOX\\DEEP FOLDER\\INNER\\A.TXT"), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(Attributes("D:\\BOX\\DEEP FOLDER\\INNER\\B.TXT"), 0);
  Elsewhere("rm -r 'deep folder'");
  EXPECT_EQ(Attributes("D:\\BOX\\DEEP FOLDER\\INNER\\B.TXT"), DOSERR_PATH_NOT_FOUND);
}

}  // namespace

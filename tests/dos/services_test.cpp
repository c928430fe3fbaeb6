// The DOS stand-in itself: code pages, versions, drives and paths, short names, attributes,
// searches, the null drive.
#include <string.h>
#include <unistd.h>
#include <vector>
#include "dos_fixture.h"

// Each of the 256 OEM bytes, converted to ANSI and back, must return itself. The lower 128 must
// stay unchanged, and no two OEM bytes may land on the same ANSI byte, so the two tables are
// inverse permutations.
TEST(CodePages, OemAndAnsiAreInversePermutations) {
  std::vector<bool> seen(256, false);
  for (int b = 0; b < 256; b++) {
    char oem[2] = {(char)b, 0}, ansi[2], back[2];
    OemToAnsiBuff(oem, ansi, 1);
    AnsiToOemBuff(ansi, back, 1);
    EXPECT_EQ((uint8_t)back[0], b);
    if (b < 0x80) EXPECT_EQ((uint8_t)ansi[0], b);
    EXPECT_FALSE(seen[(uint8_t)ansi[0]]) << b;
    seen[(uint8_t)ansi[0]] = true;
  }
}

TEST(CodePages, SharedCharactersKeepTheirMeaning) {
  struct Pair { uint8_t oem, ansi; };
  // é ü Ä ß ñ £ ½ ° µ ÿ
  const Pair pairs[] = {{0x82, 0xE9}, {0x81, 0xFC}, {0x8E, 0xC4}, {0xE1, 0xDF}, {0xA4, 0xF1},
                        {0x9C, 0xA3}, {0xAB, 0xBD}, {0xF8, 0xB0}, {0xE6, 0xB5}, {0x98, 0xFF}};
  for (const Pair& p : pairs) {
    // The byte under test sits between two ASCII letters, so the check can confirm that in-place
    // conversion changes only that byte.
    char text[4] = {'a', (char)p.oem, 'Z', 0};
    OemToAnsi(text, text);   // in place
    EXPECT_EQ((uint8_t)text[1], p.ansi);
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(text[2], 'Z');
    AnsiToOem(text, text);
    EXPECT_EQ((uint8_t)text[1], p.oem);
  }
  // The counted forms do not stop at a NUL.
  char buffer[3] = {(char)0x82, 0, (char)0x81}, out[3];
  // A count of 3 converts the NUL in the middle as well as the byte after it.
  OemToAnsiBuff(buffer, out, 3);
  EXPECT_EQ((uint8_t)out[0], 0xE9);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ((uint8_t)out[2], 0xFC);
}

TEST(SystemProfiles, VersionAndFlagsFollowTheProfile) {
  struct Case { SystemProfile profile; DWORD version; bool nt; };
  // Each profile reports its own version value, only NT sets WF_WINNT, and every profile reports
  // WF_PMODE.
  const Case cases[] = {{PROFILE_WIN31, 0x06000A03, false},
                        {PROFILE_WIN95, 0x07005F03, false},
                        {PROFILE_WINNT, 0x05000A03, true}};
  for (const Case& c : cases) {
    DosSetProfile(c.profile);
    EXPECT_EQ(DosGetProfile(), c.profile);
    EXPECT_EQ(GetVersion(), c.version);
    EXPECT_EQ((GetWinFlags() & WF_WINNT) != 0, c.nt);
    EXPECT_TRUE(GetWinFlags() & WF_PMODE);
  }
  // DosReset puts the profile back to Windows 95.
  DosReset();
  EXPECT_EQ(DosGetProfile(), PROFILE_WIN95);
  // SetErrorMode returns the previous mode, so setting the old value back returns the mode just
  // set.
  UINT before = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(before), (UINT)SEM_FAILCRITICALERRORS);
}

class DosServices : public DosFixture {};

TEST_F(DosServices, EveryLongNameFunctionIsUnsupportedUnderWindows31) {
  DosSetProfile(PROFILE_WIN31);
  WriteFile("F.TXT", "x");
  WORD handle, taken, flags, search;
  char out[260];
  LfnFindData data;
  // Under Windows 3.1, every long-name call returns 0x7100 and does nothing, as the final check
  // that NEW was never made confirms.
  EXPECT_EQ(DosLfnOpen("D:\\F.TXT", 0x40, 0, 1, &handle, &taken), 0x7100);
  EXPECT_EQ(DosLfnMakeDir("D:\\NEW"), 0x7100);
  EXPECT_EQ(DosLfnChangeDir("D:\\"), 0x7100);
  EXPECT_EQ(DosLfnFindFirst("D:\\F.TXT", 0x10, 0, 0, &data, &search), 0x7100);
  EXPECT_EQ(DosLfnFindClose(1), 0x7100);
  EXPECT_EQ(DosLfnVolumeInfo("C:\\", out, 16, &flags, nullptr, nullptr), 0x7100);
  EXPECT_EQ(DosLfnTruePath(1, "D:\\F.TXT", out), 0x7100);
  EXPECT_EQ(DosPathFunction(0x7139, "D:\\NEW"), 0x7100);
  EXPECT_FALSE(Exists("NEW"));
}

TEST_F(DosServices, ExtendedOpenActions) {
  WriteFile("HAS.TXT", "data");
  struct Case { const char* path; WORD action; WORD code; WORD taken; const char* after; };
  // Each action value covers both an existing and a missing file, and taken reports the path
  // chosen. As the after column shows, 1 means opened as is, 3 means emptied and 2 means created,
  // while asking to create a file that already exists gives 80.
  const Case cases[] = {
      {"D:\\HAS.TXT", 0x0001, 0, 1, "data"},  {"D:\\HAS.TXT", 0x0012, 0, 3, ""},
      {"D:\\HAS.TXT", 0x0010, 80, 0, nullptr}, {"D:\\NEW.TXT", 0x0001, 2, 0, nullptr},
      {"D:\\NEW.TXT", 0x0011, 0, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.action));
    // Before each case that expects an empty file, HAS.TXT is rewritten with its data, so
    // truncation starts from known contents.
    if (c.after && std::string(c.after) == "") WriteFile("HAS.TXT", "data");
    WORD handle = 0, taken = 0;
    EXPECT_EQ(DosLfnOpen(c.path, 0x42, 0, c.action, &handle, &taken), c.code);
    if (c.code == 0) {
      EXPECT_EQ(taken, c.taken);
      EXPECT_EQ(DosClose(handle), 0);
      // c.path + 3 skips the "D:\" prefix, which leaves the name relative to the drive's folder.
      EXPECT_EQ(ReadFile(c.path + 3), c.after);
    }
  }
}

TEST_F(DosServices, DosPathsResolveToHostPaths) {
  MakeFolder("Sub Dir/Inner");
  WriteFile("Sub Dir/Inner/File.Txt", "x");
  // This makes Sub Dir the current folder of D:. Both the drive-relative case D:INNER and the
  // relative path after DosSelectDisk resolve against it.
  ASSERT_EQ(DosChangeDir("D:\\Sub Dir"), 0);
  struct Case { const char* dos; const char* host; };
  // The cases cover matching in any case, forward slashes, a drive-relative path, an alias with .
  // and .. segments, a new name that keeps its case, dots and blanks at the end being dropped, OEM
  // bytes turned into UTF-8, UTF-8 passed through, and the root.
  const Case cases[] = {
      {"D:\\SUB DIR\\INNER\\FILE.TXT", "Sub Dir/Inner/File.Txt"},
      {"d:/sub dir/inner/file.txt", "Sub Dir/Inner/File.Txt"},
      {"D:INNER\\FILE.TXT", "Sub Dir/Inner/File.Txt"},
      {"D:\\SUBDIR~1\\.\\INNER\\..\\INNER\\FILE.TXT", "Sub Dir/Inner/File.Txt"},
      {"D:\\Sub Dir\\new name.txt", "Sub Dir/new name.txt"},
      {"D:\\SUB DIR. \\INNER\\FILE.TXT.", "Sub Dir/Inner/File.Txt"},   // end dots and blanks
      {"D:\\caf\x82.txt", "caf\xC3\xA9.txt"},             // OEM bytes
      {"D:\\caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},         // already UTF-8
      {"D:\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    char host[4096];
    ASSERT_TRUE(DosPathToHost(c.dos, host, sizeof host));
    EXPECT_EQ(std::string(host), c.host[0] ? Host(c.host) : root);
  }
  // Once D: is selected (the call returns 26), a path with no drive uses D:'s current folder.
  ASSERT_EQ(DosSelectDisk(3), 26);
  char host[4096];
  ASSERT_TRUE(DosPathToHost("INNER\\FILE.TXT", host, sizeof host));
  EXPECT_EQ(std::string(host), Host("Sub Dir/Inner/File.Txt"));
  // The conversion fails for an unmapped drive, for .. above the drive's root, and when the host
  // path does not fit in the given size.
  EXPECT_FALSE(DosPathToHost("Q:\\X", host, sizeof host));
  EXPECT_FALSE(DosPathToHost("D:\\..", host, sizeof host));
  EXPECT_FALSE(DosPathToHost("D:\\SUB DIR\\INNER\\FILE.TXT", host, 8));
}

TEST_F(DosServices, HostPathsGoToDosInLongFormAndBack) {
  struct Case { const char* host; const char* dos; };
  // Host names go back to OEM bytes where an OEM form exists and stay as UTF-8 where none does.
  // Each result must resolve to the same host path again.
  const Case cases[] = {
      {"Mixed Case/caf\xC3\xA9.txt", "D:\\Mixed Case\\caf\x82.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "D:\\\xE6\x97\xA5\xE6\x9C\xAC.txt"},   // no OEM form
      {"plain", "D:\\plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    std::filesystem::create_directories(std::filesystem::path(Host(c.host)).parent_path());
    WriteFile(c.host, "x");
    char dos[260], host[4096];
    ASSERT_TRUE(HostPathToDos(Host(c.host).c_str(), dos, sizeof dos));
    EXPECT_STREQ(dos, c.dos);
    ASSERT_TRUE(DosPathToHost(dos, host, sizeof host));
    EXPECT_EQ(std::string(host), Host(c.host));
  }
  char dos[260];
  ASSERT_TRUE(HostPathToDos(root.c_str(), dos, sizeof dos));
  EXPECT_STREQ(dos, "D:\\");
  ASSERT_TRUE(HostPathToDos("/", dos, sizeof dos));
  EXPECT_STREQ(dos, "C:\\");
  EXPECT_FALSE(HostPathToDos(Host("plain").c_str(), dos, 5));
}

// A name written in ANSI survives ANSI -> OEM -> host file -> DOS name -> ANSI unchanged, even
// for the characters without an OEM meaning.
TEST_F(DosServices, AnsiNamesRoundTripThroughHostFiles) {
  const char* names[] = {"\x80uro \x99.txt", "\xA9 \xAE \xB6.txt", "na\xEF" "ve.doc"};
  for (const char* ansi : names) {
    SCOPED_TRACE(ansi);
    std::string path = std::string("D:\\") + ansi;
    int h = FileOpen(path.c_str(), 0x8302);
    ASSERT_GE(h, 5);
    FileClose(h);
    char oem[260], host[4096], dos[260], back[260];
    // The name is turned into OEM first, because DosPathToHost reads OEM bytes, as its OEM case
    // above shows.
    AnsiToOem(path.c_str(), oem);
    ASSERT_TRUE(DosPathToHost(oem, host, sizeof host));
    ASSERT_TRUE(HostPathToDos(host, dos, sizeof dos));
    OemToAnsi(dos, back);
    EXPECT_EQ(std::string(back), path);
  }
}

TEST_F(DosServices, AliasesAreUniqueAndStayWhileSiblingsGo) {
  WriteFile("alpha document one.txt", "1");
  WriteFile("alpha document two.txt", "2");
  // ALPHAD~1.TXT is a real file, so aliases start at ~2. The cases show they are given out in the
  // order they are asked for, not in name order.
  WriteFile("ALPHAD~1.TXT", "real");   // a real 8.3 name that an alias must not take
  WriteFile("alpha document three.txt", "3");
  char shortName[260];
  struct Case { const char* longName; const char* alias; };
  const Case cases[] = {{"D:\\alpha document one.txt", "D:\\ALPHAD~2.TXT"},
                        {"D:\\alpha document three.txt", "D:\\ALPHAD~3.TXT"},
                        {"D:\\alpha document two.txt", "D:\\ALPHAD~4.TXT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longName);
    ASSERT_EQ(DosLfnTruePath(1, c.longName, shortName), 0);
    EXPECT_STREQ(shortName, c.alias);
  }
  // Deleting through an alias removes the long-named file it stands for.
  EXPECT_EQ(DosDelete("D:\\ALPHAD~2.TXT"), 0);
  EXPECT_FALSE(Exists("alpha document one.txt"));
  // The others keep their aliases although the folder changed.
  EXPECT_EQ(DosDelete("D:\\alphad~4.txt"), 0);
  EXPECT_FALSE(Exists("alpha document two.txt"));
  // The real ALPHAD~1.TXT is deleted under its own name, and the file holding ~3 is left alone.
  EXPECT_EQ(DosDelete("D:\\ALPHAD~1.TXT"), 0);
  EXPECT_EQ(ReadFile("alpha document three.txt"), "3");
  // A deleted name's alias is free again; a real file that took it keeps it.
  WriteFile("ALPHAD~2.TXT", "real two");
  WriteFile("alpha document one.txt", "1 again");
  // ~2 now belongs to a real file and ~3 is still held, so the recreated long name gets some other
  // alias. That alias must lead back to it, while ALPHAD~2.TXT names the real file.
  ASSERT_EQ(DosLfnTruePath(1, "D:\\alpha document one.txt", shortName), 0);
  EXPECT_STRNE(shortName, "D:\\ALPHAD~2.TXT");
  EXPECT_STRNE(shortName, "D:\\ALPHAD~3.TXT");
  char host[4096];
  ASSERT_TRUE(DosPathToHost(shortName, host, sizeof host));
  EXPECT_EQ(std::string(host), Host("alpha document one.txt"));
  ASSERT_TRUE(DosPathToHost("D:\\ALPHAD~2.TXT", host, sizeof host));
  EXPECT_EQ(std::string(host), Host("ALPHAD~2.TXT"));
}

TEST_F(DosServices, AttributesFollowTheHostFile) {
  WriteFile("RO.TXT", "x");
  MakeReadOnly("RO.TXT");
  WriteFile(".profile", "x");
  MakeFolder("DIR");
  struct Case { const char* path; WORD attributes; };
  // A read-only host file adds the read-only bit, a dot-named file shows as hidden both by name
  // and through its alias PROFIL~1, and a folder reports only the folder bit.
  const Case cases[] = {{"D:\\RO.TXT", 0x21}, {"D:\\.profile", 0x22}, {"D:\\DIR", 0x10},
                        {"D:\\PROFIL~1", 0x22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WORD attributes = 0;
    ASSERT_EQ(DosGetAttributes(c.path, &attributes), 0);
    EXPECT_EQ(attributes, c.attributes);
  }
  // Clearing the attributes makes the host file writable, and setting DOSATTR_READONLY takes that
  // away again. A missing file gives 2 and a missing folder gives 3.
  EXPECT_EQ(DosSetAttributes("D:\\RO.TXT", 0), 0);
  EXPECT_TRUE(Writable("RO.TXT"));
  EXPECT_EQ(DosSetAttributes("D:\\RO.TXT", DOSATTR_READONLY), 0);
  EXPECT_FALSE(Writable("RO.TXT"));
  EXPECT_EQ(DosSetAttributes("D:\\MISSING", 0), 2);
  EXPECT_EQ(DosSetAttributes("D:\\NODIR\\MISSING", 0), 3);
}

TEST_F(DosServices, SearchMasksAndTheDotEntries) {
  MakeFolder("S/SUB");
  WriteFile("S/FILE.TXT", "12345");
  WriteFile("S/.hide", "x");
  WriteFile("ROOT.TXT", "x");
  auto list = [](const char* pattern, WORD mask) {
    std::vector<std::string> names;
    FindRecord record;
    for (WORD c = FindFirst(pattern, mask, &record); c == 0; c = FindNext(&record))
      names.push_back(record.name);
    return names;
  };
  using V = std::vector<std::string>;
  // Mask 0 lists plain files only. 0x02 adds the dot-named file under its alias, and 0x10 adds
  // folders together with . and .., which a root never lists. A pattern of * alone matches only
  // names with no extension.
  EXPECT_EQ(list("D:\\S\\*.*", 0x00), V({"FILE.TXT"}));
  EXPECT_EQ(list("D:\\S\\*.*", 0x02), V({"HIDE~1", "FILE.TXT"}));
  EXPECT_EQ(list("D:\\S\\*.*", 0x10), V({".", "..", "FILE.TXT", "SUB"}));
  EXPECT_EQ(list("D:\\S\\*.TXT", 0x16), V({"FILE.TXT"}));
  EXPECT_EQ(list("D:\\S\\F???.*", 0x16), V({"FILE.TXT"}));
  EXPECT_EQ(list("D:\\S\\*", 0x10), V({".", "..", "SUB"}));
  EXPECT_EQ(list("D:\\*.*", 0x16), V({"ROOT.TXT", "S"}));   // no dot entries at a root
  FindRecord record;
  ASSERT_EQ(FindFirst("D:\\S\\FILE.TXT", 0, &record), 0);
  // The record carries the file's length of 5, the attribute 0x20 of a plain file, and a date that
  // has been filled in.
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(record.attribute, 0x20);
  EXPECT_NE(record.date, 0);
}

TEST_F(DosServices, NestedSearchesKeepTheirOwnRecords) {
  MakeFolder("A");
  MakeFolder("B");
  for (const char* f : {"A/1.TXT", "A/2.TXT", "A/3.TXT", "B/X.TXT", "B/Y.TXT"}) WriteFile(f, f);
  FindRecord outer, inner;
  std::vector<std::string> names;
  for (WORD c = FindFirst("D:\\A\\*.*", 0, &outer); c == 0; c = FindNext(&outer)) {
    names.push_back(outer.name);
    // The inner search runs to its end on every outer step, and the outer search must pick up
    // where it left off, which shows each record keeps its own position.
    for (WORD d = FindFirst("D:\\B\\*.*", 0, &inner); d == 0; d = FindNext(&inner))
      names.push_back(inner.name);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(names, V({"1.TXT", "X.TXT", "Y.TXT", "2.TXT", "X.TXT", "Y.TXT", "3.TXT", "X.TXT",
                      "Y.TXT"}));
  // A record that no search filled ends at once.
  FindRecord blank = {};
  EXPECT_EQ(FindNext(&blank), 18);
  // 2Fh tells where 1Ah pointed.
  EXPECT_EQ(DosGetDta(), (void*)&blank);
}

TEST_F(DosServices, SymbolicLinksShowAsFilesAndDeleteThemselves) {
  MakeFolder("TARGET");
  WriteFile("TARGET/KEEP.TXT", "keep");
  MakeFolder("W");
  // A link to a folder is reported without the folder bit, so a tree walk deletes the link as a
  // file and never enters its target.
  ASSERT_EQ(symlink(Host("TARGET").c_str(), Host("W/LINK").c_str()), 0);
  FindRecord record;
  ASSERT_EQ(FindFirst("D:\\W\\*.*", 0x16, &record), 0);
  while (std::string(record.name) != "LINK") ASSERT_EQ(FindNext(&record), 0);
  EXPECT_EQ(record.attribute & 0x10, 0);
  EXPECT_EQ(FileDelete("D:\\W\\LINK"), 0);
  EXPECT_FALSE(Exists("W/LINK"));
  EXPECT_EQ(ReadFile("TARGET/KEEP.TXT"), "keep");
}

TEST_F(DosServices, TheHostCurrentFolderFollowsTheCurrentDrive) {
  MakeFolder("WORK");
  char cwd[4096];
  ASSERT_EQ(DosChangeDir("D:\\WORK"), 0);   // D: is not the current drive yet
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), savedCwd);
  // Selecting D: moves the host current folder to D:'s current folder. Going back to disk 2
  // restores the folder saved at the start.
  DosSelectDisk(3);
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), Host("WORK"));
  DosSelectDisk(25);   // Z: is not mapped: nothing changes
  EXPECT_EQ(DosGetCurrentDisk(), 3);
  DosSelectDisk(2);
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), savedCwd);
}

TEST_F(DosServices, NullDriveAcceptsEverythingAndKeepsNothing) {
  DosMapNullDrive('N');
  // The null drive accepts creating and entering any folder without making anything on the host.
  EXPECT_EQ(DirCreate("N:\\TEMP\\DEEP\\FOLDER"), 0);
  EXPECT_EQ(DirChange("N:\\TEMP\\DEEP"), 0);
  int h = FileOpen("N:\\TEMP\\DEEP\\data.bin", 0x8302);
  ASSERT_GE(h, 5);
  std::vector<char> block(1000, 'x');
  EXPECT_EQ(FileWrite(h, block.data(), 1000), 1000);
  EXPECT_EQ(FileWrite(h, block.data(), 234), 234);
  // Seeking from origin 2 returns the end position, 1000 + 234 = 1234, and the total written
  // agrees.
  EXPECT_EQ(FileSeek(h, 0, 2), 1234);
  EXPECT_EQ(FileSetTime(h, 0x2821, 0x6000), 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(DosNullBytesWritten(), 1234u);
  // After closing, the file is gone: opening it again fails with error number 2, and no folder has
  // appeared on the host.
  EXPECT_EQ(FileOpen("N:\\TEMP\\DEEP\\data.bin", 0x8000), -1);
  EXPECT_EQ(sfx.errorNumber, 2);
  EXPECT_FALSE(std::filesystem::exists("/TEMP/DEEP"));
}

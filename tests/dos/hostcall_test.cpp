// Host calls relative to a held folder: which paths go through a handle, and that the services
// over a drive reached through a handle find, create and delete the same entries.
#include <fcntl.h>
#include <string.h>
#include "dos_fixture.h"
#include "platform/dos/internal.h"

TEST(HostAt, TakesOnlyPathsStrictlyBelowAHeldFolder) {
  struct Case {
    const char* path;
    int handle;         // AT_FDCWD: the path goes to the call as it is
    const char* rest;
  } cases[] = {
      {"/proc/self/fd/4/temp/a.txt", 4, "temp/a.txt"},
      {"/proc/self/fd/123/x", 123, "x"},        // every digit counts
      {"/proc/self/fd/7//x/y", 7, "x/y"},        // a doubled separator is still below 7
      {"/proc/self/fd/7", AT_FDCWD, "/proc/self/fd/7"},     // the held folder itself
      {"/proc/self/fd/7/", AT_FDCWD, "/proc/self/fd/7/"},
      {"/proc/self/fd//x", AT_FDCWD, "/proc/self/fd//x"},   // no handle number
      {"/proc/self/fd/7x/y", AT_FDCWD, "/proc/self/fd/7x/y"},
      {"/proc/self/fdinfo/7/y", AT_FDCWD, "/proc/self/fdinfo/7/y"},
      {"/proc/1/fd/7/y", AT_FDCWD, "/proc/1/fd/7/y"},     // another process's handles
      {"/tmp/a", AT_FDCWD, "/tmp/a"},
      {"", AT_FDCWD, ""},
  };
  for (const Case& c : cases) {
    const char* rest = 0;
    EXPECT_EQ(DosHostAt(c.path, &rest), c.handle) << c.path;
    EXPECT_STREQ(rest, c.rest) << c.path;
  }
}

// The run's folder is reached this way: a drive mapped to the folder's handle.
class HeldFolder : public DosFixture {
 protected:
  void SetUp() override {
    DosFixture::SetUp();
    held = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    DosMapDrive('E', ("/proc/self/fd/" + std::to_string(held)).c_str());
  }
  void TearDown() override {
    close(held);
    DosFixture::TearDown();
  }
  int held = -1;
};

TEST_F(HeldFolder, ServicesReachTheEntriesOfTheHeldFolder) {
  MakeFolder("Sub Folder");
  WriteFile("Sub Folder/Existing.txt", "old");
  WORD handle, done;
  ASSERT_EQ(DosCreate("E:\\SUBFOL~1\\NEW.TXT", 0, &handle), 0);
  ASSERT_EQ(DosWrite(handle, "abc", 3, &done), 0);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(ReadFile("Sub Folder/NEW.TXT"), "abc");

  ASSERT_EQ(DosOpen("E:\\sub folder\\existing.TXT", 0, &handle), 0);   // any case
  char bytes[4] = {};
  ASSERT_EQ(DosRead(handle, bytes, 3, &done), 0);
  EXPECT_STREQ(bytes, "old");
  DosClose(handle);

  EXPECT_EQ(DosDelete("E:\\Sub Folder\\existing.txt"), 0);
  EXPECT_FALSE(Exists("Sub Folder/Existing.txt"));
  EXPECT_EQ(DosDelete("E:\\Sub Folder\\existing.txt"), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(DosOpen("E:\\Missing\\x.txt", 0, &handle), DOSERR_PATH_NOT_FOUND);
}

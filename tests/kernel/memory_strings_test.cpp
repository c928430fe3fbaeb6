// Memory blocks, Catch and Throw, and the string helpers of the KERNEL and USER stand-in.
#include <gtest/gtest.h>

#include <string>

#include "platform/win16/kernel.h"

namespace {

// Both hooks call KernelResetMemory, so each test runs between two resets of the kernel's memory
// state.
class KernelMemory : public ::testing::Test {
 protected:
  void SetUp() override { KernelResetMemory(); }
  void TearDown() override { KernelResetMemory(); }
};

TEST_F(KernelMemory, GlobalBlocksLockFindTheirHandleAndFree) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 1024u);
  uint8_t* bytes = (uint8_t*)GlobalLock(block);
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 1024; i++) ASSERT_EQ(bytes[i], 0) << "zero-filled at " << i;
  memset(bytes, 0xA5, 1024);   // the whole block is usable
  EXPECT_EQ(GlobalHandle(bytes), block);
  // The block is now locked twice; the first unlock below returns true because one lock remains,
  // the second returns false.
  EXPECT_EQ(GlobalLock(block), bytes) << "a block stays where it is";
  EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
  EXPECT_FALSE(GlobalUnlock(block));
  // GlobalFree gives null when it has freed the block.
  EXPECT_EQ(GlobalFree(block), nullptr);

  // A fixed, zero-filled block of more than 32768 bytes; it is freed below through the address
  // GlobalHandle maps back to its handle.
  HGLOBAL fixed = GlobalAlloc(GPTR, 32776);
  void* window = GlobalLock(fixed);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GlobalFree(GlobalHandle(window)), nullptr) << "freed through its address, as at shutdown";
}

TEST_F(KernelMemory, LocalBlocksAreZeroFilledWhenAsked) {
  uint8_t* p = (uint8_t*)LocalAlloc(LPTR, 500);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 500; i++) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(LocalFree(p), nullptr);
}

// The fault hook counts global and local allocations alike, and fails only the one named.
TEST_F(KernelMemory, TheNthAllocationFromNowFails) {
  // Counting starts at this call: the first and second allocations succeed, the third
  // (GlobalAlloc) fails, and the fourth succeeds again, so only one allocation is failed.
  KernelFailNthAlloc(3);
  HGLOBAL first = GlobalAlloc(GPTR, 16);
  void* second = LocalAlloc(LPTR, 16);
  HGLOBAL third = GlobalAlloc(GHND, 16);
  void* fourth = LocalAlloc(LPTR, 16);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  // With 1 the very next allocation fails.
  KernelFailNthAlloc(1);
  EXPECT_EQ(LocalAlloc(LPTR, 16), nullptr);
  // Only the three blocks that were really allocated are freed; third is null.
  GlobalFree(first);
  LocalFree(second);
  LocalFree(fourth);
}

// Catch first returns 0; Throw(buf, 7) comes back through Catch, which then returns 7, so the body
// runs twice. The locals are static and volatile so their values hold across that return.
TEST(KernelThrow, ThrowReturnsToCatchWithTheCode) {
  static CATCHBUF buf;
  static volatile int passes = 0;
  passes = 0;
  int code = Catch(buf);
  passes = passes + 1;
  if (code == 0) Throw(buf, 7);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(passes, 2);
}

// a and b are long so the table can hold 32-bit values; the test narrows them to int unless the
// format uses %l.
struct FormatCase {
  const char* format;
  long a, b;
  const char* expected;
};

class Wsprintf : public ::testing::TestWithParam<FormatCase> {};

// Integers go as a C call passes them; without 'l' Windows reads 16 bits.
TEST_P(Wsprintf, FormatsAsWindowsDoes) {
  const FormatCase& c = GetParam();
  char out[1100];
  // Filling with 'Z' first makes a missing terminator show up as a mismatched string.
  memset(out, 'Z', sizeof out);
  int n;
  // Without 'l' only 16 bits count: 70000 - 65536 = 4464 for %u, and 0xFFFF read as %d is -1.
  if (strstr(c.format, "%l")) n = wsprintf(out, c.format, c.a, c.b);
  else n = wsprintf(out, c.format, (int)c.a, (int)c.b);
  EXPECT_STREQ(out, c.expected) << c.format;
  EXPECT_EQ(n, (int)strlen(c.expected));
}

// In the last two rows the capped precision gives 32 digits; the "0x" of %#x comes on top of those
// 32.
INSTANTIATE_TEST_SUITE_P(
    Table, Wsprintf,
    ::testing::Values(FormatCase{"TVT%05u", 7, 0, "TVT00007"},
                      FormatCase{"TVT%05u", 99, 0, "TVT00099"},
                      FormatCase{"%u", 70000, 0, "4464"},   // 16 bits
                      FormatCase{"%d", 0xFFFF, 0, "-1"},
                      FormatCase{"%d|%d", -42, 123, "-42|123"},
                      FormatCase{"[%5d][%-5d]", 42, -7, "[   42][-7   ]"},
                      FormatCase{"[%05d]", -42, 0, "[-0042]"},
                      FormatCase{"%lu", 4000000000L, 0, "4000000000"},
                      FormatCase{"%ld", -100000L, 0, "-100000"},
                      FormatCase{"%lx", 0xBEEFL, 0, "beef"},
                      FormatCase{"crc %08lx", 0x1A2BL, 0, "crc 00001a2b"},
                      FormatCase{"%08lX", 0xDEADBEEFL, 0, "DEADBEEF"},
                      FormatCase{"%x %X", 0xABCD, 0x1F, "abcd 1F"},
                      FormatCase{"%#x", 255, 0, "0xff"},
                      FormatCase{"%c%c", 'O', 'K', "OK"},
                      FormatCase{"100%% done", 0, 0, "100% done"},
                      // A precision beyond the digit buffer is capped; the value is never cut.
                      FormatCase{"[%.60d]", 7, 0, "[00000000000000000000000000000007]"},
                      FormatCase{"[%#.40x]", 255, 0, "[0x000000000000000000000000000000ff]"}));

// 27 is "Could not run " (14) + "SETUP.EXE /q" (12) + "." (1). The 1500-character string fills the
// 1024-byte limit with the terminator, leaving 1023 characters, and the "!" is lost.
TEST(WsprintfText, StringsWithWidthsPrecisionAndTheWindowsLimit) {
  char out[1100];
  EXPECT_EQ(wsprintf(out, "Could not run %s.", "SETUP.EXE /q"), 27);
  EXPECT_STREQ(out, "Could not run SETUP.EXE /q.");
  wsprintf(out, "[%8s][%-8s][%.3s]", "abc", "abc", "abcdef");
  EXPECT_STREQ(out, "[     abc][abc     ][abc]");
  wsprintf(out, "%s and %d", "ten", 10);
  EXPECT_STREQ(out, "ten and 10");
  std::string big(1500, 'x');
  EXPECT_EQ(wsprintf(out, "%s!", big.c_str()), 1023) << "wsprintf writes at most 1024 bytes";
  EXPECT_EQ(strlen(out), 1023u);
}

struct CompareCase {
  const char* a;
  const char* b;
  int sign;
};

class Lstrcmpi : public ::testing::TestWithParam<CompareCase> {};

// lstrcmpi's result is reduced to -1, 0 or 1 because only its sign is compared.
TEST_P(Lstrcmpi, ComparesWithoutCaseInTheAnsiSet) {
  const CompareCase& c = GetParam();
  int r = lstrcmpi(c.a, c.b);
  EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
}

// The rows pair capitals 0xC0 to 0xDE with 0xE0 to 0xFE, 0x8A and 0x8C with 0x9A and 0x9C, and
// 0x9F with 0xFF; 0xD7 and 0xF7 are compared as different bytes, so 0xD7 sorts first.
INSTANTIATE_TEST_SUITE_P(
    Table, Lstrcmpi,
    ::testing::Values(CompareCase{"C:\\Temp\\SETUP.EXE", "c:\\temp\\setup.exe", 0},
                      CompareCase{"abc", "ABD", -1}, CompareCase{"abd", "ABC", 1},
                      CompareCase{"abc", "ab", 1}, CompareCase{"", "a", -1},
                      CompareCase{"\xC0\xC9\xDE", "\xE0\xE9\xFE", 0},   // accented capitals
                      CompareCase{"\x8A\x8C\x9F", "\x9A\x9C\xFF", 0},
                      CompareCase{"\xD7", "\xF7", -1}));   // x and divide are no pair

// lstrcpy and lstrcat return their destination; the length is 6 + 9 = 15.
TEST(Lstr, CopyConcatenateAndLength) {
  char buffer[32];
  EXPECT_EQ(lstrcpy(buffer, "Win32\\"), buffer);
  EXPECT_EQ(lstrcat(buffer, "SETUP.EXE"), buffer);
  EXPECT_STREQ(buffer, "Win32\\SETUP.EXE");
  EXPECT_EQ(lstrlen(buffer), 15);
  EXPECT_EQ(lstrlen(""), 0);
}

}  // namespace

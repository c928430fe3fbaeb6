// The CRC-32 helper, and the message table and dialog templates as the program inflates them.
#include <zlib.h>

#include <cstring>

#include "inflate/inflate.h"
#include "platform/win16/driver.h"
#include "platform/win16/kernel.h"
#include "startup_fixture.h"

using namespace startuptest;

namespace {

TEST(Crc32, CheckValueAndStandardTableEntries) {
  memset(&sfx, 0, sizeof sfx);
  BuildCrc32Table();
  ASSERT_NE(sfx.Crc32Table, nullptr);
  EXPECT_EQ(sfx.Crc32Table[0], 0x00000000u);
  EXPECT_EQ(sfx.Crc32Table[1], 0x77073096u);
  EXPECT_EQ(sfx.Crc32Table[128], 0xEDB88320u);
  EXPECT_EQ(sfx.Crc32Table[255], 0x2D02EF8Du);
  sfx.runningCrc = 0xFFFFFFFFu;
  Crc32Update((const uint8_t*)"123456789", 9);
  EXPECT_EQ(~sfx.runningCrc, 0xCBF43926u);
  // Feeding the same bytes in two pieces gives the same CRC.
  sfx.runningCrc = 0xFFFFFFFFu;
  Crc32Update((const uint8_t*)"1234", 4);
  Crc32Update((const uint8_t*)"56789", 5);
  EXPECT_EQ(~sfx.runningCrc, 0xCBF43926u);
  LocalFree(sfx.Crc32Table);
  memset(&sfx, 0, sizeof sfx);
}

// The texts every part of the program shows, exactly.
struct TextCase {
  int index;
  const char* text;
};
const TextCase kTexts[] = {
    {0, "No password specified"},
    {1, "Incorrect password specified"},
    {2, "NOAUTO"},
    {3, "Setup"},
    {4, "WAIT"},
    {5, "&Done"},
    {6, "Are you sure that the SETUP program has completed?  Click Yes exit, or Cancel to continue waiting."},
    {7, "If you Cancel now, temporary files will not be deleted.  Are you sure you want to Cancel now?"},
    {8, "AUTO"},
    {10, "Unable to create a temporary folder to extract to."},
    {11, "Could not run %s."},
    {12, "%s is still running; if you cancel now temporary files will not be deleted. Cancel Anyway?"},
    {13, "Error, no command has been defined."},
    {14, "Deleting temporary files"},
    {15, "Abort unzip operation?"},
    {16, "File %s is in use by the system.  Skipping ..."},
    {17, "Unzip Aborted"},
    {19, "Error changing to \"Unzip To\" folder"},
    {22, "\\TEMP"},
    {23, "This file is intended for use under Windows 95 or a system with compatible long filename support.\n"
         "On the version of Windows you are currently running, any long filenames will probably be truncated "
         "and improper operation may result.\n\nContinue anyway?"},
    {32, "Can't create output file: %s"},
    {33, "Unsupported compression method"},
    {34, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
    {35, "Invalid ZIP header.  Possible cause: file transfer error."},
    {36, "Could not create \"%s\" - aborting unzip operation"},
    {38, "Unzipping %s"},
    {39, "Error writing to %s.  Possible cause: disk full."},
    {40, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {41, "I/O error on file.  Possible cause: file transfer error."},
    {43, kMessage43},
};

// One control of a dialog template.
struct Control {
  int x, y, w, h, id;
  unsigned long style;
  int cls;           // 0x80.., or 0 for the class name "meter"
  const char* text;  // nullptr: resource 120
};

// A dialog template assembled field by field, little-endian, texts with their NUL: the header
// (style, control count, rectangle, no menu, the default class, the caption, 8-point
// MS Sans Serif), then the controls.
template <size_t N>
std::string DialogTemplate(int x, int y, int w, int h, const char* caption, const Control (&controls)[N]) {
  std::string t;
  auto w16 = [&](unsigned v) { t += (char)(v & 0xFF), t += (char)(v >> 8); };
  auto w32 = [&](unsigned long v) { w16(v & 0xFFFF), w16(v >> 16); };
  auto str = [&](const char* s) { t.append(s, strlen(s) + 1); };
  w32(0x90C800C4);
  t += (char)N;
  w16(x), w16(y), w16(w), w16(h);
  str(""), str(""), str(caption);
  w16(8), str("MS Sans Serif");
  for (const Control& c : controls) {
    w16(c.x), w16(c.y), w16(c.w), w16(c.h), w16(c.id), w32(c.style);
    if (c.cls) t += (char)c.cls;
    else str("meter");
    if (c.text) str(c.text);
    else t += (char)0xFF, w16(120);
    t += (char)0;
  }
  return t;
}

// The main dialog template: seven controls.
std::string MainTemplate() {
  const Control controls[] = {
      {215, 6, 50, 14, 1, 0x50010001, 0x80, "&Setup"},   {215, 24, 50, 14, 2, 0x50010000, 0x80, "Cancel"},
      {215, 42, 50, 14, 112, 0x50010000, 0x80, "&About"}, {30, 6, 180, 40, 101, 0x50020000, 0x82, ""},
      {30, 50, 180, 8, 109, 0x50000002, 0x82, ""},        {6, 6, 18, 20, 120, 0x50000003, 0x82, nullptr},
      {6, 48, 203, 12, 201, 0x50800000, 0, ""},
  };
  return DialogTemplate(90, 132, 271, 70, "", controls);
}

std::string PasswordTemplate() {
  const Control controls[] = {
      {6, 6, 174, 24, 401, 0x50020000, 0x82,
       "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
      {6, 38, 174, 12, 402, 0x508100A0, 0x81, ""},
      {35, 56, 50, 14, 1, 0x50010001, 0x80, "OK"},
      {101, 56, 50, 14, 2, 0x50010000, 0x80, "Cancel"},
  };
  return DialogTemplate(71, 71, 186, 76, "Tarvix Self-Extractor - Password", controls);
}

class MessageTableTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    zipfixture::AllocateWorkBuffers();
  }
};

TEST_F(MessageTableTest, EveryTextStandsAtItsOffsetWithItsExactBytes) {
  ASSERT_TRUE(Guarded(LoadMessageTable));
  EXPECT_EQ(MessageOffsets[0], 0);
  EXPECT_EQ(GetMessageText(0), sfx.messageBase);
  for (const TextCase& c : kTexts) EXPECT_STREQ(GetMessageText(c.index), c.text) << "text " << c.index;
  // Texts lie back to back: each starts just after the NUL of the one before.
  for (int i = 0; i < MSG_MAIN_DIALOG; i++)
    EXPECT_EQ(MessageOffsets[i + 1], MessageOffsets[i] + strlen(GetMessageText(i)) + 1) << "after text " << i;
  // The two banners: the About format and the painted credit line.
  EXPECT_EQ(std::string(GetMessageText(44)).rfind("%s %s", 0), 0u);
  EXPECT_NE(std::string(GetMessageText(44)).find("Tarvix Self-Extractor 1.0"), std::string::npos);
  std::string banner = GetMessageText(47);
  EXPECT_NE(banner.find("Tarvix Self-Extractor"), std::string::npos);
  EXPECT_NE(banner.find("1.0"), std::string::npos);
  EXPECT_NE(banner.find('$'), std::string::npos);
  EXPECT_EQ(DriverMessageBoxCount(), 0);
}

TEST_F(MessageTableTest, MainTemplateFollowsTextsAndRestOfAreaIsZero) {
  ASSERT_TRUE(Guarded(LoadMessageTable));
  const std::string expected = MainTemplate();
  ASSERT_EQ(expected.size(), 176u);
  WORD start = MessageOffsets[MSG_MAIN_DIALOG];
  // Text 47 ends with its NUL exactly where the template begins.
  EXPECT_EQ(start, MessageOffsets[47] + strlen(GetMessageText(47)) + 1);
  EXPECT_EQ(sfx.messageBase[start - 1], 0);
  EXPECT_EQ(GetMessageText(MSG_MAIN_DIALOG), sfx.messageBase + start);
  // Byte for byte as assembled (its style bytes above 0x7F show the OEM conversion stopped before it).
  EXPECT_EQ(std::string(GetMessageText(MSG_MAIN_DIALOG), 176), expected);
  for (int i = start + 176; i < MESSAGE_AREA_SIZE; i++) ASSERT_EQ(sfx.messageBase[i], 0) << "byte " << i;
}

// Both packed blocks are complete raw DEFLATE streams that end exactly at their last byte.
TEST_F(MessageTableTest, BothBlocksDecodeToTheirEndWithZlibAndWithTheStubsDecoder) {
  struct Block {
    const uint8_t* data;
    WORD size;
    std::string expectedTail;  // the template the block ends with
    size_t area;
  };
  const Block blocks[] = {{PackedMessages, PackedMessagesSize, MainTemplate(), MESSAGE_AREA_SIZE},
                          {PackedPasswordDialog, PackedPasswordDialogSize, PasswordTemplate(), PACKED_PASSWORD_AREA}};
  for (const Block& b : blocks) {
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(4096, '\0');
    z.next_in = const_cast<uint8_t*>(b.data);
    z.avail_in = b.size;
    z.next_out = (Bytef*)&out[0];
    z.avail_out = out.size();
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes left after the end-of-block code";
    out.resize(z.total_out);
    inflateEnd(&z);
    ASSERT_LE(out.size(), b.area);
    ASSERT_GE(out.size(), b.expectedTail.size());
    EXPECT_EQ(out.substr(out.size() - b.expectedTail.size()), b.expectedTail);

    // The stub's own decoder, in memory mode, over the same block.
    std::string area(b.area, '\0');
    std::string copy((const char*)b.data, b.size);
    sfx.inputPtr = (uint8_t*)&copy[0];
    sfx.inputLeft = b.size;
    sfx.outputPtr = (uint8_t*)&area[0];
    sfx.memoryLimit = (uint8_t*)&area[0] + area.size();
    sfx.outputCount = 0;
    sfx.memoryMode = 1;
    EXPECT_EQ(InflateStream(), 0);
    sfx.memoryMode = 0;
    sfx.inputPtr = 0;
    sfx.memoryLimit = 0;
    EXPECT_EQ(area.substr(0, out.size()), out);
  }
  EXPECT_EQ(PasswordTemplate().size(), 220u);
}

TEST_F(MessageTableTest, AllocationFailureGivesTheHeaderCorruptBox) {
  for (int n : {1, 2}) {  // the copy of the block, then the table area
    DriverReset();
    KernelFailNthAlloc(n);
    EXPECT_FALSE(Guarded(LoadMessageTable)) << "allocation " << n;
    KernelFailNthAlloc(0);
    ASSERT_EQ(DriverMessageBoxCount(), 1);
    EXPECT_STREQ(DriverMessageBox(0)->text, kHeaderCorrupt);
    EXPECT_STREQ(DriverMessageBox(0)->caption, "Tarvix Self-Extractor");
    EXPECT_EQ(DriverMessageBox(0)->type, (UINT)(MB_OK | MB_ICONSTOP));
    if (sfx.messageBase) LocalFree(sfx.messageBase);
    sfx.messageBase = 0;
  }
}

}  // namespace

// Shared fixture of the extraction tests: a clean screen, clean DOS services, a fresh engine and a
// private folder holding the self-extracting file and the extraction folder.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "crypt/crypt.h"
#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "startup/startup.h"
#include "support/zipfixture.h"

class ExtractTest : public ::testing::Test {
 protected:
  std::string dir;       // the test's private folder
  std::string out;       // the extraction folder inside it
  std::string sfxPath;   // the self-extracting file inside it
  uint32_t totalSize = 0;

  void SetUp() override {
    DriverReset();
    DosReset();
    DosFsResetCache();
    zipfixture::FreshEngine();
    dir = zipfixture::MakeTempDir("extract");
    out = dir + "/out";
    mkdir(out.c_str(), 0755);
    sfxPath = dir + "/setup.exe";
  }

  void TearDown() override {
    if (sfx.archiveHandle) FileClose(sfx.archiveHandle);
    if (sfx.outputHandle) FileClose(sfx.outputHandle);
    sfx.archiveHandle = sfx.outputHandle = 0;
    zipfixture::ReleaseEngine();
    zipfixture::RemoveTree(dir);
  }

  // Lays the archive out behind a filler stub, opens it as the program's own file, sets the
  // extraction folder and runs one pass; returns what ExtractAll returned.
  int RunPass(const std::string& zip, uint32_t stubBytes = 96) {
    Open(zip, stubBytes);
    return ExtractAll();
  }

  void Open(const std::string& zip, uint32_t stubBytes = 96) {
    uint32_t stub = zipfixture::LayOutSfx(sfxPath, zip, stubBytes);
    EXPECT_TRUE(zipfixture::OpenSfx(sfxPath, stub, totalSize));
    zipfixture::SetExtractFolder(out);
  }

  std::string Read(const std::string& relative) { return zipfixture::ReadHostFile(out + "/" + relative); }
  bool Exists(const std::string& relative) { return zipfixture::HostPathExists(out + "/" + relative); }

  // The target path in the ANSI form the engine names it in messages.
  std::string AnsiTarget(const std::string& relativeDos) {
    std::string path = std::string(sfx.extractFolder) + "\\" + relativeDos;
    char ansi[600];
    OemToAnsi(path.c_str(), ansi);
    return ansi;
  }

  int Boxes() { return DriverMessageBoxCount(); }
  std::string BoxText(int i) { return DriverMessageBox(i)->text; }
  std::string LastBoxText() {
    int n = DriverMessageBoxCount();
    return n ? DriverMessageBox(n - 1)->text : std::string("<no message box>");
  }
  // The text of the one message box a failed pass must show: stop icon, OK, program caption.
  std::string OnlyStopBox() {
    EXPECT_EQ(Boxes(), 1);
    if (Boxes() < 1) return "<no message box>";
    const MessageBoxRecord* box = DriverMessageBox(0);
    EXPECT_STREQ(box->caption, "Tarvix Self-Extractor");
    EXPECT_EQ(box->type & 0x0F, (UINT)MB_OK);
    EXPECT_EQ(box->type & 0xF0, (UINT)MB_ICONSTOP);
    return box->text;
  }
  std::string ReadErrorText() {
    return std::string("Error reading ") + sfx.ownPath + ".  Possible cause: bad disk or file transfer error.";
  }
};

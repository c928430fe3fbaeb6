// Shared helpers of the start-up tests.
#include "startup_fixture.h"

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include "platform/win16/driver.h"
#include "dosfs/dosfs.h"
#include "platform/dos/dos.h"
#include "platform/win16/kernel.h"

namespace startuptest {

// Compared whole against box texts by the tests, so they must match the shown text character for
// character.
const char kHeaderCorrupt[] =
    "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kMessage43[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded "
    "this file, try downloading again.";

// FakeStub writes these bytes and FindHeader searches for them; ReleaseProcess keeps these first
// eight header bytes while zeroing the rest.
static const unsigned char kSignature[8] = {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02};

std::string TvsePath() { return std::string(TVSE_BINARY_DIR) + "/tvse"; }
std::string RealStubPath() { return std::string(TVSE_BINARY_DIR) + "/tvse-stub"; }

// Standard output comes back through the pipe, while standard error goes to a file in a fresh
// temporary folder that is read after the command ends and then removed with that folder. Returns
// -1 when popen fails or the command did not exit normally, for example when a signal ended it.
int Run(const std::string& command, std::string* out, std::string* err) {
  std::string errFile = zipfixture::MakeTempDir("run") + "/stderr";
  std::string full = command + " 2>" + zipfixture::Quote(errFile);
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  if (err) *err = zipfixture::ReadHostFile(errFile);
  zipfixture::RemoveTree(errFile.substr(0, errFile.rfind('/')));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FakeStub(const std::string& folder) {
  std::string bytes = zipfixture::Pattern(700, 7);
  // The signature plus 34 zero bytes makes a 42-byte header with every field zero. It sits at
  // offset 700, in a file of 1042 bytes.
  bytes += std::string((const char*)kSignature, 8) + std::string(34, '\0');
  bytes += zipfixture::Pattern(300, 8);
  std::string path = folder + "/fake-stub";
  zipfixture::WriteHostFile(path, bytes);
  return path;
}

std::string InfoZipArchive(const std::string& work) {
  std::string src = work + "/src";
  zipfixture::PopulateFolder(src, {{"readme.txt", zipfixture::TextPattern(3000)},
                                   {"data.bin", zipfixture::Pattern(5000, 3)},
                                   {"sub/inner.txt", "inner file\n"}});
  std::string zip = zipfixture::MakeArchive(src, "zip -q -r OUT .");
  std::string path = work + "/input.zip";
  zipfixture::WriteHostFile(path, zip);
  return path;
}

std::string BuildWithTvse(const std::string& work, const std::string& name, const std::string& input,
                          const std::string& options) {
  std::string out = work + "/" + name;
  std::string err;
  int status = startuptest::Run(zipfixture::Quote(TvsePath()) + " build -o " + zipfixture::Quote(out) + " " + options + " " +
                       zipfixture::Quote(input) + " >/dev/null",
                   nullptr, &err);
  EXPECT_EQ(status, 0) << err;
  return out;
}

size_t FindHeader(const std::string& bytes) {
  return bytes.find(std::string((const char*)kSignature, 8));
}

// At least SFX_HEADER_SIZE bytes must follow `at` in the bytes.
void LoadHeader(const std::string& bytes, size_t at) { memcpy(SfxHeader, bytes.data() + at, SFX_HEADER_SIZE); }

void Reseal(std::string& bytes, size_t at) {
  // The CRC covers the first stub-size bytes, with the four CRC bytes counted as zero. It is
  // stored low byte first, so 0x11223344 becomes 44 33 22 11. The header must lie inside that
  // region.
  uint32_t stubSize = ReadLe32((const uint8_t*)bytes.data() + at + SFX_HDR_STUB_SIZE);
  std::string region = bytes.substr(0, stubSize);
  memset(&region[at + SFX_HDR_STUB_CRC], 0, 4);
  uint32_t crc = zipfixture::Crc32(region);
  for (int k = 0; k < 4; k++) bytes[at + SFX_HDR_STUB_CRC + k] = (char)(crc >> (8 * k));
}

// GPTR memory is fixed and zeroed. The locked pointer stands for the block until FreeTextBlock
// maps it back to its handle.
static char* TextBlock(DWORD size) { return (char*)GlobalLock(GlobalAlloc(GPTR, size)); }

static void FreeTextBlock(char* text) {
  if (HGLOBAL h = GlobalHandle(text)) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

void PrepareProcess(const std::string& ownHostPath) {
  memset(&sfx, 0, sizeof sfx);
  sfx.instance = 1;
  sfx.messageText = TextBlock(MESSAGE_TEXT_SIZE);
  sfx.aboutText = TextBlock(ABOUT_TEXT_SIZE);
  sfx.customTitle = TextBlock(CUSTOM_TITLE_SIZE);
  sfx.scratchText = TextBlock(SCRATCH_TEXT_SIZE);
  char dos[PATH_FIELD * 2] = "";
  // When the host path has no DOS form, ownPath stays empty from the memset.
  if (HostPathToDos(ownHostPath.c_str(), dos, sizeof dos)) OemToAnsi(dos, sfx.ownPath);
  sfx.activeCatch = &sfx.startupCatch;
}

void ReleaseProcess() {
  ReleaseWorkBuffers();
  FreeTextBlock(sfx.messageText);
  FreeTextBlock(sfx.aboutText);
  FreeTextBlock(sfx.customTitle);
  FreeTextBlock(sfx.scratchText);
  if (sfx.messageBase) LocalFree(sfx.messageBase);
  if (sfx.Crc32Table) LocalFree(sfx.Crc32Table);
  if (sfx.password) LocalFree(sfx.password);
  memset(&sfx, 0, sizeof sfx);
  // Pointers are freed before the record is zeroed, because zeroing drops them. The signature
  // bytes survive, so the header can still be found afterwards.
  memset(SfxHeader + 8, 0, SFX_HEADER_SIZE - 8);
}

bool Guarded(void (*fn)()) {
  // activeCatch must point at the start-up catch point before Catch sets it. That way an abort
  // inside fn comes back here, and Catch then yields non-zero.
  sfx.activeCatch = &sfx.startupCatch;
  if (Catch(sfx.startupCatch)) return false;
  fn();
  return true;
}

std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < DriverMessageBoxCount(); i++) texts.push_back(DriverMessageBox(i)->text);
  return texts;
}

void StartupTest::SetUp() {
  DosReset();
  DosFsResetCache();
  DriverReset();
  // The allocation-failure setting goes back to 0 both before and after each test, so no test's
  // setting carries into the next.
  KernelFailNthAlloc(0);
  memset(&sfx, 0, sizeof sfx);
  memset(SfxHeader + 8, 0, SFX_HEADER_SIZE - 8);
  work_ = zipfixture::MakeTempDir("startup");
}

void StartupTest::TearDown() {
  KernelFailNthAlloc(0);
  ReleaseProcess();
  DriverReset();
  DosReset();
  DosFsResetCache();
  zipfixture::RemoveTree(work_);
}

}  // namespace startuptest

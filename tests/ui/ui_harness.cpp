// The in-process main dialog harness: file layout, process state, scripted user, snapshots.
#include "ui_harness.h"

#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "dosfs/dosfs.h"
#include "platform/dos/dos.h"
#include "platform/win16/kernel.h"
#include "startup/startup.h"
#include "support/png.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace uitest {

namespace {

// Run sets this for the lifetime of the main dialog and clears it afterwards, so a hook or timer
// that fires outside Run does nothing.
Harness* current;   // the harness whose user acts now
const double kWatchdogSeconds = 30;
struct timespec started;

// Elapsed monotonic time since Run started. A negative nanosecond difference borrows from the
// seconds: with a start of 10.9 s and now 12.1 s, this gives 2 + (-0.8) = 1.2 s.
double SecondsRunning() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - started.tv_sec) + (now.tv_nsec - started.tv_nsec) / 1e9;
}

// The driver calls this whenever a modal loop has no message to process, passing that loop's
// window, so the script can act inside message boxes and prompts as well as the main dialog.
void IdleHook(HWND modal, void*) {
  if (current) current->Act(modal);
}

// The 10 ms timer lets steps advance while no loop is idle, for example during extraction. It
// passes 0 as the modal window, so Act never counts this as an unscripted idle.
void ActorTick(HWND, UINT, UINT, DWORD) {
  if (current) current->Act(0);
}

// Allocates a fixed-size fixed global block and locks it. The text is copied truncated to size - 1
// bytes and terminated. FreeTextBlock later recovers the handle from the returned pointer with
// GlobalHandle.
char* TextBlock(DWORD size, const std::string& text) {
  char* p = (char*)GlobalLock(GlobalAlloc(GPTR, size));
  snprintf(p, size, "%s", text.c_str());
  return p;
}

// A null pointer is ignored. The pointer is nulled after freeing, so a later Release does not free
// the block again.
void FreeTextBlock(char*& text) {
  if (!text) return;
  HGLOBAL block = GlobalHandle(text);
  GlobalUnlock(block);
  GlobalFree(block);
  text = nullptr;
}

// Stores the value little-endian: 0x1234 puts 0x34 at offset and 0x12 at offset + 1.
void SetHeader16(int offset, uint16_t value) {
  SfxHeader[offset] = (uint8_t)value;
  SfxHeader[offset + 1] = (uint8_t)(value >> 8);
}

}  // namespace

void Harness::Prepare(const Job& job) {
  zipfixture::FreshEngine();
  tempHost = dir + "/systemp";
  windowsHost = dir + "/windows";
  mkdir(tempHost.c_str(), 0700);
  mkdir(windowsHost.c_str(), 0700);
  KernelSetFolders(tempHost.c_str(), windowsHost.c_str());

  sfxPath = dir + "/" + job.ownName;
  uint32_t stub = zipfixture::LayOutSfx(sfxPath, job.zip);
  uint32_t total = job.totalSize;
  // A zero totalSize means the sum of the uncompressed sizes in the central directory, for example
  // 60000 + 60000 + the smaller entries.
  if (!total)
    for (const auto& e : zipfixture::CentralEntries(job.zip)) total += e.uncompressedSize;
  ASSERT_TRUE(zipfixture::OpenSfx(sfxPath, stub, total));
  SetHeader16(SFX_HDR_FLAGS, job.flags);
  // The wait module field is cleared first, so a shorter name is zero-padded; a name of ten or
  // more characters fills all ten bytes with no terminator.
  memset(SfxHeader + SFX_HDR_WAIT_MODULE, 0, 10);
  memcpy(SfxHeader + SFX_HDR_WAIT_MODULE, job.waitModule.data(), std::min<size_t>(job.waitModule.size(), 10));

  sfx.instance = 1;
  sfx.messageText = TextBlock(MESSAGE_TEXT_SIZE, job.message);
  sfx.aboutText = TextBlock(ABOUT_TEXT_SIZE, job.about);
  sfx.customTitle = TextBlock(CUSTOM_TITLE_SIZE, job.title);
  snprintf(sfx.command, sizeof sfx.command, "%s", job.command.c_str());
  // Each mode is on when either the job asks for it directly or the matching header flag is set.
  sfx.waitMode = job.waitMode || (job.flags & FLAG_WAIT_MODE);
  sfx.encrypted = (job.flags & FLAG_PASSWORD) ? 1 : 0;
  sfx.autoMode = job.autoMode || (job.flags & FLAG_AUTO);
  // The meter class must exist before the dialog template that uses it is created in Run.
  RegisterMeterClass(sfx.instance);
}

int Harness::Run() {
  HGLOBAL block = GlobalAlloc(GHND, 1024);
  void* bytes = GlobalLock(block);
  // Copies at most 1024 bytes, fewer when the message area ends sooner. If 700 bytes remain after
  // the template's offset, 700 are copied and the rest of the zero-initialised block stays zero.
  size_t templateBytes = std::min<size_t>(1024, MESSAGE_AREA_SIZE - MessageOffsets[MSG_MAIN_DIALOG]);
  memcpy(bytes, GetMessageText(MSG_MAIN_DIALOG), templateBytes);
  current = this;
  clock_gettime(CLOCK_MONOTONIC, &started);
  DriverSetIdleHook(IdleHook, nullptr);
  // The hook and the timer are installed before the modal loop starts and removed after it
  // returns, in reverse order.
  actor_ = SetTimer(0, 0, 10, ActorTick);
  result = DialogBoxIndirect(sfx.instance, block, 0, MainDlgProc);
  KillTimer(0, actor_);
  DriverSetIdleHook(nullptr, nullptr);
  current = nullptr;
  GlobalUnlock(block);
  GlobalFree(block);
  return result;
}

void Harness::Act(HWND modal) {
  // The watchdog acts only once. It cancels the pass, stops any waiting for Done, ends any running
  // command and closes the main dialog with -1. Later calls return at once, so no further steps
  // run.
  if (SecondsRunning() > kWatchdogSeconds) {
    if (!ended_) {
      ended_ = true;
      ADD_FAILURE() << "the scripted run did not end; next step: "
                    << (next < steps.size() ? steps[next].what : "<none>");
      sfx.cancelRequested = 1;
      sfx.waitingForDone = 0;
      KernelReset();   // ends a command still running
      if (IsWindow(sfx.mainDialog)) EndDialog(sfx.mainDialog, -1);
    }
    return;
  }
  // At most one step runs per call, and only the next one in order. A later step whose condition
  // already holds waits until every earlier step has run.
  if (next < steps.size() && steps[next].ready()) {
    Step& s = steps[next++];
    if (getenv("UI_TRACE")) fprintf(stderr, "step '%s' (modal %d)\n", s.what.c_str(), modal);
    s.act();
    return;
  }
  // A main dialog left idle with nothing scripted would be driven by the unattended rule.
  if (modal && modal == sfx.mainDialog && next >= steps.size()) {
    unscriptedIdles++;
    if (getenv("UI_TRACE")) fprintf(stderr, "unscripted idle of the main dialog\n");
  }
}

void Harness::Release() {
  if (sfx.archiveHandle) FileClose(sfx.archiveHandle);
  if (sfx.outputHandle) FileClose(sfx.outputHandle);
  sfx.archiveHandle = sfx.outputHandle = 0;
  FreeTextBlock(sfx.messageText);
  FreeTextBlock(sfx.aboutText);
  FreeTextBlock(sfx.customTitle);
  FreeTextBlock(sfx.password);
  // Each buffer is freed and its pointer nulled, so a later Prepare starts from empty state.
  for (void** block : {(void**)&sfx.SlidingWindow, (void**)&sfx.InputBuffer, (void**)&sfx.OutputBuffer,
                       (void**)&sfx.scratchText, (void**)&sfx.Crc32Table, (void**)&sfx.messageBase}) {
    LocalFree(*block);
    *block = nullptr;
  }
}

// Returns 0 while there is no main dialog, which makes Visible and Enabled false.
HWND Harness::Item(int id) const { return sfx.mainDialog ? GetDlgItem(sfx.mainDialog, id) : 0; }

std::string Harness::Text(int id) const {
  char text[300] = "";
  HWND w = Item(id);
  if (w) DriverGetText(w, text, sizeof text);
  return text;
}

std::string Harness::Caption() const {
  char text[300] = "";
  if (sfx.mainDialog) DriverGetText(sfx.mainDialog, text, sizeof text);
  return text;
}

bool Harness::Visible(int id) const { return Item(id) && DriverIsVisible(Item(id)); }
bool Harness::Enabled(int id) const { return Item(id) && DriverIsEnabled(Item(id)); }

HWND Harness::TopModal() const {
  // The last active popup is a box or prompt owned by the main dialog, or the main dialog itself
  // when nothing is above it.
  return sfx.mainDialog && IsWindow(sfx.mainDialog) ? GetLastActivePopup(sfx.mainDialog) : 0;
}

bool Harness::MainIsModal() const {
  // True only when no box is above the main dialog and it accepts input, that is, when it waits
  // for the user.
  return sfx.mainDialog && IsWindow(sfx.mainDialog) && TopModal() == sfx.mainDialog &&
         IsWindowEnabled(sfx.mainDialog);
}

std::string Harness::FolderHost() const {
  char host[1024];
  // Returns an empty string when no folder is chosen yet or the DOS path cannot be mapped to a
  // host path.
  if (!sfx.extractFolder[0] || !DosPathToHost(sfx.extractFolder, host, sizeof host)) return "";
  return host;
}

std::vector<std::string> Harness::Leftovers() const {
  std::vector<std::string> found;
  for (const std::string* root : {&tempHost, &windowsHost}) {
    std::error_code ec;
    std::string tag = root == &tempHost ? "temp/" : "windows/";
    // A root that cannot be read adds nothing, because errors stop its loop instead of throwing.
    // Directories get a trailing slash, and the sorted result compares stably.
    for (auto it = fs::recursive_directory_iterator(*root, ec); !ec && it != fs::end(it); it.increment(ec))
      found.push_back(tag + fs::relative(it->path(), *root).generic_string() +
                      (it->is_directory() && !it->is_symlink() ? "/" : ""));
  }
  std::sort(found.begin(), found.end());
  return found;
}

Step ClickWhen(Harness& h, int id, std::function<bool()> ready) {
  // The step keeps a pointer to the harness, so the harness must outlive the steps.
  Harness* hp = &h;
  return Step{"click " + std::to_string(id), ready, [hp, id] { DriverClick(hp->Item(id)); }};
}

Step ClickWhenReady(Harness& h, int id) {
  Harness* hp = &h;
  return ClickWhen(h, id, [hp, id] { return hp->MainIsModal() && hp->Enabled(id); });
}

Step Note(std::function<bool()> ready, std::function<void()> act, const std::string& what) {
  return Step{what, ready, act};
}

std::vector<MessageBoxRecord> Boxes() {
  std::vector<MessageBoxRecord> boxes;
  for (int i = 0; i < DriverMessageBoxCount(); i++) boxes.push_back(*DriverMessageBox(i));
  return boxes;
}

std::string Describe(const std::vector<MessageBoxRecord>& boxes) {
  std::string s;
  for (const auto& b : boxes) s += std::string("[") + b.caption + "] " + b.text + "\n";
  // One line per box in the form "[caption] text".
  return s.empty() ? "<no message box>" : s;
}

std::string Snapshot(HWND top, const std::string& name) {
  // The PNG goes under the build directory. The path is returned even when no pixels could be
  // written.
  std::string folder = std::string(TVSE_BINARY_DIR) + "/ui-shots";
  fs::create_directories(folder);
  std::string path = folder + "/" + name + ".png";
  int width = 0, height = 0, stride = 0;
  const uint32_t* pixels = DriverWindowPixels(top, &width, &height, &stride);
  EXPECT_NE(pixels, nullptr);
  if (pixels) EXPECT_TRUE(WritePng(path.c_str(), pixels, width, height, stride));
  return path;
}

bool BusyProgram::Start(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  // A copy of sleep at the given path makes that path the running executable, so extraction finds
  // it in use.
  zipfixture::WriteHostFile(path, zipfixture::ReadHostFile("/bin/sleep"));
  chmod(path.c_str(), 0755);
  pid_t child = fork();
  if (child == 0) {
    execl(path.c_str(), path.c_str(), "60", (char*)0);
    _exit(127);
  }
  if (child < 0) return false;
  pid_ = child;
  // Polls /proc for up to 500 x 10 ms, about 5 s. On timeout pid_ stays set, so Stop still kills
  // the child.
  for (int i = 0; i < 500; i++) {   // until it runs from its new path
    char link[1024] = {};
    std::string exe = "/proc/" + std::to_string(child) + "/exe";
    if (readlink(exe.c_str(), link, sizeof link - 1) > 0 && path == link) return true;
    usleep(10000);
  }
  return false;
}

void BusyProgram::Stop() {
  if (pid_ > 0) {
    // Kills and reaps the child. pid_ is then zero, so a second Stop does nothing.
    kill(pid_, SIGKILL);
    waitpid(pid_, 0, 0);
  }
  pid_ = 0;
}

std::string BoxUpText(const Harness& h) {
  HWND top = h.TopModal();
  // Empty when no window is above the main dialog.
  if (!top || top == h.Dialog()) return "";
  HWND label = DriverFindChild(top, 0xFFFF);   // a box without an icon: its text comes first
  char text[1024] = "";
  if (label) DriverGetText(label, text, sizeof text);
  return text;
}

bool InUseQuestionUp(Harness& h, const std::string& name) {
  std::string text = BoxUpText(h);
  // The rfind with start position 0 checks that the text begins with "File ".
  return text.rfind("File ", 0) == 0 && text.find(name + " is in use") != std::string::npos;
}

std::string InfoZip(const std::string& work, const std::vector<zipfixture::SourceFile>& files,
                    const std::string& password) {
  std::string folder = work + "/content";
  zipfixture::RemoveTree(folder);
  fs::create_directories(folder);
  zipfixture::PopulateFolder(folder, files);
  // The entries in the order given, without folder entries.
  std::string command = "zip -q -X -D ";
  // An empty password builds an archive without encryption.
  if (!password.empty()) command += "-P " + zipfixture::Quote(password) + " ";
  command += "OUT";
  for (const auto& f : files) command += " " + zipfixture::Quote(f.name);
  return zipfixture::MakeArchive(folder, command);
}

std::string RecorderScript(const std::string& log, const std::string& extra) {
  // Logs the working folder, each argument prefixed "arg:", and a listing of the folder, then runs
  // the extra lines.
  return "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; ls; } > " +
         zipfixture::Quote(log) + "\n" + extra;
}

void UiTest::SetUp() {
  char cwd[4096];
  // Falls back to "." when getcwd fails, so TearDown always has a folder to return to.
  savedCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
  DriverReset();
  DosReset();
  DosFsResetCache();
  KernelReset();
  h.dir = zipfixture::MakeTempDir("ui");
}

void UiTest::TearDown() {
  h.Release();
  KernelReset();
  DriverReset();
  DosReset();
  DosFsResetCache();
  if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << savedCwd;
  // The temporary folder is kept when the test failed, so its files can be inspected.
  if (!HasFailure()) zipfixture::RemoveTree(h.dir);
}

}  // namespace uitest

// The password prompt: shown only for a protected archive, centred, masked, empty OK ignored, at
// most 254 characters kept, Cancel keeps an earlier password, a replaced password is wiped; and a
// protected archive extracted through the main dialog after the password was typed.
#include <malloc.h>
#include <string.h>

#include <functional>

#include "crypt/crypt.h"
#include "extract/extract.h"
#include "platform/win16/kernel.h"
#include "startup/startup.h"
#include "ui/ui.h"
#include "ui_harness.h"

using namespace uitest;

namespace {

enum { ID_PASSWORD_EDIT = 402 };

// A user for a prompt shown on its own: the steps run, in order, when the prompt's loop is idle.
std::vector<std::function<void(HWND)>> promptSteps;
size_t promptNext;

void PromptHook(HWND modal, void*) {
  if (promptNext < promptSteps.size()) promptSteps[promptNext++](modal);
}

class PasswordTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    zipfixture::FreshEngine();
    sfx.instance = 1;
    sfx.encrypted = 1;
    promptSteps.clear();
    promptNext = 0;
  }
  void TearDown() override {
    DriverSetIdleHook(nullptr, nullptr);
    UiTest::TearDown();
  }
  int Ask(std::vector<std::function<void(HWND)>> steps) {
    promptSteps = std::move(steps);
    promptNext = 0;
    DriverSetIdleHook(PromptHook, nullptr);
    int result = AskPassword(0);
    DriverSetIdleHook(nullptr, nullptr);
    EXPECT_EQ(promptNext, promptSteps.size()) << "the prompt closed before the script ended";
    return result;
  }
  std::string Stored() { return sfx.password ? sfx.password : "<none>"; }
};

std::function<void(HWND)> Type(const char* text) {
  return [text](HWND prompt) { DriverType(GetDlgItem(prompt, ID_PASSWORD_EDIT), text); };
}
std::function<void(HWND)> Press(WORD key) {
  return [key](HWND prompt) { DriverKey(GetDlgItem(prompt, ID_PASSWORD_EDIT), key); };
}
std::function<void(HWND)> ClickButton(int id) {
  return [id](HWND prompt) { DriverClick(GetDlgItem(prompt, id)); };
}

TEST_F(PasswordTest, AnArchiveWithoutPasswordShowsNoPrompt) {
  sfx.encrypted = 0;
  EXPECT_EQ(Ask({}), 1);
  EXPECT_EQ(Stored(), "<none>");
}

TEST_F(PasswordTest, OpensCentredWithItsTextsAndAMaskedFieldThatHasTheFocus) {
  RECT r = {};
  std::string caption, label, ok, cancel;
  bool masked = false, focused = false;
  EXPECT_EQ(Ask({[&](HWND prompt) {
                   GetWindowRect(prompt, &r);
                   char text[300];
                   DriverGetText(prompt, text, sizeof text), caption = text;
                   DriverGetText(GetDlgItem(prompt, 401), text, sizeof text), label = text;
                   DriverGetText(GetDlgItem(prompt, IDOK), text, sizeof text), ok = text;
                   DriverGetText(GetDlgItem(prompt, IDCANCEL), text, sizeof text), cancel = text;
                   focused = GetFocus() == GetDlgItem(prompt, ID_PASSWORD_EDIT);
                   DriverType(GetDlgItem(prompt, ID_PASSWORD_EDIT), "Secret7");
                 },
                 [&](HWND prompt) {
                   Snapshot(prompt, "password-prompt");
                   // The field shows masks, not the letters typed.
                   int w, hgt, stride;
                   const uint32_t* typed = DriverWindowPixels(prompt, &w, &hgt, &stride);
                   std::vector<uint32_t> withText(typed, typed + hgt * stride);
                   SetDlgItemText(prompt, ID_PASSWORD_EDIT, "Qwertyu");   // as many characters
                   UpdateWindow(prompt);
                   const uint32_t* other = DriverWindowPixels(prompt, &w, &hgt, &stride);
                   masked = std::equal(withText.begin(), withText.end(), other);
                   SetDlgItemText(prompt, ID_PASSWORD_EDIT, "Secret7");
                   DriverClick(GetDlgItem(prompt, IDOK));
                 }}),
            1);
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(r.left, (cx - (r.right - r.left)) / 2);
  EXPECT_EQ(r.top, (cy - (r.bottom - r.top)) / 2);
  EXPECT_EQ(caption, "Tarvix Self-Extractor - Password");
  EXPECT_EQ(label, "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
  EXPECT_EQ(ok, "OK");
  EXPECT_EQ(cancel, "Cancel");
  EXPECT_TRUE(focused);
  EXPECT_TRUE(masked);
  EXPECT_EQ(Stored(), "Secret7");
}

struct PromptCase {
  const char* name;
  std::vector<std::function<void(HWND)>> steps;
  int result;
  std::string stored;
};

class PromptTest : public PasswordTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, TakesOrKeepsThePasswordAsTheUserAnswers) {
  EXPECT_EQ(Ask(GetParam().steps), GetParam().result);
  EXPECT_EQ(Stored(), GetParam().stored);
}

const std::string kLong(300, 'k');

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptTest,
    ::testing::Values(
        PromptCase{"OkAfterTyping", {Type("open sesame"), ClickButton(IDOK)}, 1, "open sesame"},
        PromptCase{"EnterAccepts", {Type("abc"), Press(VK_RETURN)}, 1, "abc"},
        PromptCase{"EmptyOkIsIgnored",
                   {ClickButton(IDOK), Press(VK_RETURN), Type("late"), ClickButton(IDOK)}, 1, "late"},
        PromptCase{"CancelStoresNothing", {Type("typed"), ClickButton(IDCANCEL)}, 0, "<none>"},
        PromptCase{"EscapeCancels", {Type("typed"), Press(VK_ESCAPE)}, 0, "<none>"},
        PromptCase{"OnlyThe254FirstCharactersAreKept",
                   {[](HWND p) {
                     SetDlgItemText(p, ID_PASSWORD_EDIT, kLong.c_str());   // pasted
                     DriverClick(GetDlgItem(p, IDOK));
                   }},
                   1, std::string(254, 'k')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordTest, CancelKeepsAnEarlierPasswordAndANewOneReplacesAndWipesIt) {
  ASSERT_EQ(Ask({Type("first"), ClickButton(IDOK)}), 1);
  ASSERT_EQ(Stored(), "first");
  EXPECT_EQ(Ask({Type("other"), ClickButton(IDCANCEL)}), 0);
  EXPECT_EQ(Stored(), "first");

  // A password held where the test can still read it after it is given up (it is no global
  // block, so nothing is freed): a newly accepted password must overwrite it first.
  char held[64] = {};
  strcpy(held + 32, "first");
  HGLOBAL real = GlobalHandle(sfx.password);
  sfx.password = held + 32;
  EXPECT_EQ(Ask({Type("second"), ClickButton(IDOK)}), 1);
  EXPECT_EQ(Stored(), "second");
  EXPECT_EQ(std::string(held + 32, 5), std::string(5, '\0'));
  GlobalUnlock(real);
  GlobalFree(real);
}

TEST_F(PasswordTest, WithoutMemoryForThePasswordThePromptStaysOpenAndNoneIsKept) {
  ASSERT_EQ(Ask({Type("first"), ClickButton(IDOK)}), 1);
  bool stayedOpen = false;
  EXPECT_EQ(Ask({Type("second"),
                 [](HWND p) {
                   KernelFailNthAlloc(1);   // the block for the new password
                   DriverClick(GetDlgItem(p, IDOK));
                 },
                 [&](HWND p) {
                   stayedOpen = IsWindow(p) && sfx.password == nullptr;
                   DriverClick(GetDlgItem(p, IDOK));
                 }}),
            1);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(Stored(), "second");
}

// ---- Without memory for the prompt ----

// The allocations of the prompt counted from its start: 1 the template area, 2 the copy of the
// packed template, 3 the block the dialog is made from.
struct AllocFailure {
  const char* name;
  int nth;
  const char* box;   // the stop box that ends the run, 0 when Setup just ends without extracting
};
void PrintTo(const AllocFailure& c, std::ostream* os) { *os << c.name; }

class PromptWithoutMemory : public PasswordTest, public ::testing::WithParamInterface<AllocFailure> {};

bool promptShown;

// Ends the prompt should one come up, so that a run that wrongly shows it still ends; a message
// box is left to its default button.
void EndAnyPrompt(HWND modal, void*) {
  if (!GetDlgItem(modal, ID_PASSWORD_EDIT)) return;
  promptShown = true;
  EndDialog(modal, 0);
}

// Each failure ends as the box names it (through the abort exit, which ends the run) or as a
// declined prompt; no prompt comes up, the earlier password stays as it was, the decoder is left
// in file mode, and nothing the prompt took is kept: twenty runs leave the heap as they found it.
TEST_P(PromptWithoutMemory, EndsWithoutAPromptAndKeepsNothingItTook) {
  const AllocFailure& c = GetParam();
  ASSERT_EQ(Ask({Type("first"), ClickButton(IDOK)}), 1);   // a password from an earlier Setup
  HGLOBAL earlier = GlobalHandle(sfx.password);
  size_t inUse = 0;
  for (int round = 0; round < 24; round++) {
    if (round == 4) inUse = mallinfo2().uordblks;   // the first rounds settle the heap
    DriverReset();
    promptShown = false;
    DriverSetIdleHook(EndAnyPrompt, nullptr);
    KernelFailNthAlloc(c.nth);
    volatile int result = -1;
    sfx.activeCatch = &sfx.startupCatch;
    int code = Catch(sfx.startupCatch);
    if (code == 0) result = AskPassword(0);
    KernelFailNthAlloc(0);
    DriverSetIdleHook(nullptr, nullptr);
    ASSERT_FALSE(promptShown) << "round " << round;
    if (c.box) {
      ASSERT_EQ(code, 2) << "round " << round;
      ASSERT_EQ(DriverMessageBoxCount(), 1);
      EXPECT_STREQ(DriverMessageBox(0)->text, c.box);
      EXPECT_EQ(DriverMessageBox(0)->type & 0xF0, (UINT)MB_ICONSTOP);
    } else {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(DriverMessageBoxCount(), 0);
    }
    ASSERT_EQ(Stored(), "first");
    EXPECT_EQ(GlobalHandle(sfx.password), earlier);
    EXPECT_EQ(sfx.memoryMode, 0);
    EXPECT_EQ(sfx.outputPtr, nullptr);
    EXPECT_EQ(sfx.inputPtr, nullptr);
  }
  // A 600-byte template area kept by each run would show as 12000 bytes and more here; a block or
  // two that the heap keeps for itself are not the prompt's.
  long kept = (long)mallinfo2().uordblks - (long)inUse;
  EXPECT_LT(kept, 5 * 600) << "bytes kept by twenty runs";
}

INSTANTIATE_TEST_SUITE_P(
    Allocations, PromptWithoutMemory,
    ::testing::Values(AllocFailure{"TemplateArea", 1, "no memory for resources"},
                      AllocFailure{"PackedCopy", 2, HeaderCorruptText},
                      AllocFailure{"DialogBlock", 3, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Through the main dialog ----

TEST_F(UiTest, AProtectedArchiveIsExtractedAfterThePasswordIsTypedAndADeclinedPromptLeavesSetupUsable) {
  std::string log = h.dir + "/command.log";
  Job job;
  job.flags = FLAG_PASSWORD;
  job.command = "setup.sh";
  std::string payload = zipfixture::Pattern(20000, 9);
  job.zip = InfoZip(h.dir, {{"setup.sh", "#!/bin/sh\ncat payload.bin > " + zipfixture::Quote(log) + "\n"},
                            {"payload.bin", payload}},
                    "Tr1cky pass");
  h.Prepare(job);
  std::string folder;
  bool readyAfterDecline = false, folderEmpty = false;
  int promptsSeen = 0;
  auto promptUp = [&] {
    HWND top = h.TopModal();
    return top && top != h.Dialog() && GetDlgItem(top, ID_PASSWORD_EDIT) != 0;
  };
  h.steps = {ClickWhenReady(h, ID_SETUP),
             Note(promptUp,
                  [&] {
                    promptsSeen++;
                    DriverClick(GetDlgItem(h.TopModal(), IDCANCEL));
                  },
                  "decline the prompt"),
             Note([&] { return h.MainIsModal(); },
                  [&] {
                    folder = h.FolderHost();
                    readyAfterDecline = h.Enabled(ID_SETUP) && !sfx.cancelRequested;
                    folderEmpty = !folder.empty() && zipfixture::HostPathExists(folder) &&
                                  zipfixture::ListFiles(folder).empty();
                    DriverClick(h.Item(ID_SETUP));
                  },
                  "Setup again"),
             Note(promptUp,
                  [&] {
                    promptsSeen++;
                    HWND prompt = h.TopModal();
                    SetDlgItemText(prompt, ID_PASSWORD_EDIT, "Tr1cky pass");
                    DriverClick(GetDlgItem(prompt, IDOK));
                  },
                  "type the password")};
  EXPECT_EQ(h.Run(), 1);
  EXPECT_EQ(Describe(Boxes()), "<no message box>");
  EXPECT_EQ(promptsSeen, 2);
  EXPECT_TRUE(readyAfterDecline);
  EXPECT_TRUE(folderEmpty);
  ASSERT_TRUE(zipfixture::HostPathExists(log));
  EXPECT_TRUE(zipfixture::ReadHostFile(log) == payload);
  EXPECT_TRUE(h.Leftovers().empty()) << ::testing::PrintToString(h.Leftovers());
}

}  // namespace

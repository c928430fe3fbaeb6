// The self-extracting file's own options and its exit status: real files built by tvse, run as
// processes without a display; and the option parser itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "entry/options.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"
#include "support/runfixture.h"
#include "support/zipfixture.h"

namespace fs = std::filesystem;
using zipfixture::HostPathExists;
using zipfixture::Quote;
using zipfixture::ReadHostFile;
using zipfixture::WriteHostFile;

namespace {

// How Build damages a freshly built file before it is run.
enum Damage { INTACT, FLIP_IMAGE_BYTE, FLIP_RECORD_BYTE, FLIP_DATA_BYTE, CUT_END };

// Builds real self-extracting files with tvse, runs them as shell processes and judges them by
// exit status, output and whether the recorder's log appeared.
class RunTest : public runfixture::RealRunTest {
 protected:
  std::string log, out, err;

  void SetUp() override {
    MakeFolders("options");
    log = dir + "/command.log";
  }

  // The command: notes its arguments in `log`, then runs `tail`.
  void Recorder(const std::string& tail = "exit 0\n") {
    // Each argument goes on its own "arg:" line, so an argument holding blanks shows up whole and
    // one per line.
    WriteHostFile(content + "/setup.sh",
                  "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; } > " + Quote(log) + "\n" + tail);
    chmod((content + "/setup.sh").c_str(), 0755);
  }
  std::string Build(const std::string& options, Damage damage = INTACT) {
    std::string file = BuildFile(dir + "/pack.run", options);
    if (damage != INTACT) {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(0, std::ios::end);
      long size = f.tellg();
      if (damage == CUT_END) {
        f.close();
        // CUT_END drops the file's last 30 bytes.
        fs::resize_file(file, size - 30);
      } else {
        // A byte of the compressed program the stub carries, one of the configuration record
        // (inside the stub's checked region), or the last data byte of the archive's first entry.
        std::string bytes = ReadHostFile(file);
        // FLIP_IMAGE_BYTE hits the middle of the stub region, FLIP_RECORD_BYTE a byte 5 before its
        // end.
        long stub = StubSize(file), at = damage == FLIP_IMAGE_BYTE ? stub / 2 : stub - 5;
        if (damage == FLIP_DATA_BYTE) {
          auto field = [&](long offset, int n) {
            long v = 0;
            // Reads n little-endian bytes, high byte first, at an offset from the start of the
            // archive.
            for (int i = n - 1; i >= 0; i--) v = v * 256 + (unsigned char)bytes[stub + offset + i];
            return v;
          };
          // In the first local ZIP header the fixed part is 30 bytes, the name length is at 26,
          // the extra length at 28 and the compressed size at 18, so the data's last byte is stub
          // + 30 + name + extra + size - 1; with an 8-byte name, no extra field and 100 bytes of
          // data that is stub + 137.
          at = stub + 30 + field(26, 2) + field(28, 2) + field(18, 4) - 1;
        }
        f.seekp(at);
        // XOR with 0x55 always changes the byte.
        f.put((char)(bytes[at] ^ 0x55));
      }
    }
    return file;
  }
  // The stub region's size, as tvse info tells it.
  long StubSize(const std::string& file) {
    zipfixture::Shell(Quote(std::string(TVSE_BINARY_DIR) + "/tvse") + " info " + Quote(file) + " >" +
                      Quote(dir + "/info"));
    std::string info = ReadHostFile(dir + "/info");
    size_t at = info.find("stubSize");
    // The number is read from just after the 8 letters of "stubSize"; without that word the size
    // is 0.
    return at == std::string::npos ? 0 : std::stol(info.substr(at + 8));
  }
  // Runs the file as a user without a display; its exit status; out and err get its output.
  int Run(const std::string& file, const std::string& args, const std::string& input = "") {
    // printf %s writes the input exactly, adding no newline; the exit status is saved to the code
    // file by echo $?, and stdout and stderr go to separate files.
    std::string line = "printf %s " + Quote(input) + " | (" + AsUser() + Quote(file) + " " + args + ") >" +
                       Quote(dir + "/out") + " 2>" + Quote(dir + "/err") + "; echo $? >" + Quote(dir + "/code");
    zipfixture::Shell(line);
    out = ReadHostFile(dir + "/out");
    err = ReadHostFile(dir + "/err");
    return std::stoi(ReadHostFile(dir + "/code"));
  }
  bool Ran() { return HostPathExists(log); }
  // Whether a run left anything in its private area (TMPDIR is home): a run folder or a file.
  bool AreaLeft() {
    std::string area = home + "/tvse-" + std::to_string(getuid());
    std::error_code ec;
    // True only when the area folder opens and holds at least one entry; a missing folder sets ec
    // and gives false.
    return fs::directory_iterator(area, ec) != fs::directory_iterator() && !ec;
  }
};

// ---- The exit status table ----

struct StatusCase {
  const char* name;
  const char* tail;      // the end of the recorder script
  const char* command;   // the configured command
  const char* build;     // more build options
  Damage damage;
  const char* args;      // our options on the run
  const char* input;     // standard input
  int status;
  // ran is whether the recorder's log appeared.
  bool ran;
  const char* said;      // on standard error (empty: anything)
};

class StatusTest : public RunTest, public ::testing::WithParamInterface<StatusCase> {};

// An empty said is found at position 0 of any text, so it accepts anything.
TEST_P(StatusTest, EndsWithItsStatusAndSaysWhy) {
  const StatusCase& c = GetParam();
  Recorder(c.tail);
  WriteHostFile(content + "/data.bin", "not a program\n");
  std::string file = Build(std::string("--command ") + Quote(c.command) + " " + c.build, c.damage);
  EXPECT_EQ(Run(file, c.args, c.input), c.status) << err;
  EXPECT_EQ(Ran(), c.ran) << err;
  EXPECT_NE(err.find(c.said), std::string::npos) << err;
}

// 137 is 128 + 9 for SIGKILL; 127 is a missing command, 126 one that cannot run, and 125 a failure
// of the stub itself, whether from damage or a password.
const StatusCase kStatusCases[] = {
    {"CommandExits0", "exit 0\n", "setup.sh", "", INTACT, "", "", 0, true, ""},
    {"CommandExits3", "exit 3\n", "setup.sh", "", INTACT, "", "", 3, true, ""},
    {"CommandKilled", "kill -KILL $$\n", "setup.sh", "", INTACT, "", "", 137, true, ""},
    {"CommandMissing", "", "nosuch", "", INTACT, "", "", 127, false, "Could not run nosuch."},
    {"CommandNotExecutable", "", "data.bin", "", INTACT, "", "", 126, false, "Could not run data.bin."},
    {"DamagedProgram", "", "setup.sh", "", FLIP_IMAGE_BYTE, "", "", 125, false, "header corrupt"},
    {"DamagedRecord", "", "setup.sh", "", FLIP_RECORD_BYTE, "", "", 125, false, "header corrupt"},
    {"CutArchive", "", "setup.sh", "", CUT_END, "", "", 125, false, "Zip file is damaged"},
    {"DamagedEntry", "", "setup.sh", "", FLIP_DATA_BYTE, "", "", 125, false, "ZIP damaged"},
    {"RightPasswordOnStdin", "", "setup.sh", "--password s3cret", INTACT, "--password-stdin", "s3cret\n", 0, true,
     ""},
    {"WrongPasswordOnStdin", "", "setup.sh", "--password s3cret", INTACT, "--password-stdin", "guess\n", 125,
     false, "Incorrect password specified"},
    {"ProtectedUnattendedNoPassword", "", "setup.sh", "--password s3cret", INTACT, "", "", 125, false,
     "No password specified"},
    {"EmptyPasswordLine", "", "setup.sh", "--password s3cret", INTACT, "--password-stdin", "\n", 125, false,
     "No password specified"},
};
// Each row's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(Runs, StatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Our options on real runs ----

TEST_F(RunTest, ArgumentsAfterTheDashesReachTheCommandEachWhole) {
  // The configured word "first" comes before the words given after "--", and "--keep" after the
  // dashes reaches the command instead of being taken as an option.
  Recorder();
  std::string file = Build("--command 'setup.sh first'");
  EXPECT_EQ(Run(file, "-- 'a b' c --keep"), 0) << err;
  EXPECT_EQ(ReadHostFile(log), "arg:first\narg:a b\narg:c\narg:--keep\n");
}

TEST_F(RunTest, HelpTellsWhatTheFileIsAndDoesNothing) {
  Recorder();
  // Characters of the ANSI set both inside and outside code page 437: \u2122 and \u20AC, \u00E9.
  std::string message = "Installs Frobnicator\u2122 2.0, caf\u00E9 edition, 5\u20AC.";
  std::string file = Build("--command setup.sh --auto --message " + Quote(message) + " --title 'Frob Setup'");
  EXPECT_EQ(Run(file, "--help"), 0) << err;
  // The output starts with the title, the message and a usage line that names the file by its base
  // name.
  EXPECT_EQ(out.rfind("Frob Setup\n" + message + "\nusage: pack.run ", 0), 0u) << out;
  for (const char* word : {"  --list ", "  --check ", "  --target DIR ", "  --noexec ", "  --keep ",
                           "  --unattended ", "  --password-stdin ", "  -- ARGS ", "127", "126", "125", "130"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
  EXPECT_EQ(err, "");
  EXPECT_FALSE(Ran());
  EXPECT_FALSE(AreaLeft());
}

TEST_F(RunTest, ListShowsSizesDatesAndUtf8NamesAndExtractsNothing) {
  // A ZIP whose names are in code page 437 without the UTF-8 flag, and one with the flag.
  std::string zip = dir + "/in.zip";
  // Python sets the UTF-8 flag only for the non-ASCII second name; replacing "cafX" with byte 0x82
  // gives the first name an é in code page 437 without that flag, and the listing must show both
  // in UTF-8.
  ASSERT_EQ(zipfixture::Shell("cd " + Quote(dir) + " && python3 -c \"\nimport zipfile,io\nb=io.BytesIO()\n"
                              "z=zipfile.ZipFile(b,'w')\n"
                              "z.writestr(zipfile.ZipInfo('cafX.txt',(2024,5,6,7,8,10)),'x'*1234)\n"
                              "z.writestr(zipfile.ZipInfo('na\\u00efve/\\u65e5\\u672c.txt',(2021,12,31,23,59,0)),'y')\n"
                              "z.close()\nopen('in.zip','wb').write(b.getvalue().replace(b'cafX',b'caf\\x82'))\n\""),
            0);
  // The command is never run by --list, so a missing one does not matter.
  std::string line = Quote(std::string(TVSE_BINARY_DIR) + "/tvse") + " build -o " + Quote(dir + "/pack.run") +
                     " --command nosuch " + Quote(zip) + " >" + Quote(dir + "/build.log") + " 2>&1";
  ASSERT_EQ(zipfixture::Shell(line), 0) << ReadHostFile(dir + "/build.log");
  EXPECT_EQ(Run(dir + "/pack.run", "--list"), 0) << err;
  EXPECT_EQ(out, "      1234  2024-05-06 07:08  caf\xC3\xA9.txt\n"
                 "         1  2021-12-31 23:59  na\xC3\xAFve/\xE6\x97\xA5\xE6\x9C\xAC.txt\n");
  EXPECT_FALSE(AreaLeft());
}

TEST_F(RunTest, CheckTestsEveryEntryInMemoryAndFailsOnADamagedOne) {
  Recorder();
  // A 300000-byte entry makes the check cover a large entry as well as the script.
  WriteHostFile(content + "/big.bin", zipfixture::Pattern(300000, 5));
  std::string file = Build("--command setup.sh --auto");
  EXPECT_EQ(Run(file, "--check"), 0) << err;
  EXPECT_NE(out.find("every entry is intact"), std::string::npos) << out;
  EXPECT_FALSE(Ran());
  file = Build("--command setup.sh --auto", FLIP_DATA_BYTE);
  // The same damage that ends a normal run with "ZIP damaged" fails the check.
  EXPECT_EQ(Run(file, "--check"), EXIT_STUB_FAILURE) << out;
  EXPECT_NE(err.find("ZIP damaged"), std::string::npos) << err;
  EXPECT_FALSE(Ran());
  EXPECT_FALSE(AreaLeft());
}

TEST_F(RunTest, CheckOfAProtectedFileTakesThePasswordFromStandardInput) {
  Recorder();
  std::string file = Build("--command setup.sh --password s3cret");
  EXPECT_EQ(Run(file, "--check --password-stdin", "s3cret\n"), 0) << err;
  EXPECT_EQ(Run(file, "--check --password-stdin", "nope\n"), EXIT_STUB_FAILURE);
  EXPECT_NE(err.find("Incorrect password specified"), std::string::npos) << err;
  EXPECT_EQ(Run(file, "--check"), EXIT_STUB_FAILURE);
  EXPECT_NE(err.find("No password specified"), std::string::npos) << err;
  // Listing reads only the names, so it succeeds without a password.
  EXPECT_EQ(Run(file, "--list"), 0) << err;   // the names need no password
  EXPECT_NE(out.find("  setup.sh\n"), std::string::npos) << out;
  EXPECT_FALSE(Ran());
}

struct UsageCase {
  const char* name;
  const char* args;
  const char* reason;
};

class UsageTest : public RunTest, public ::testing::WithParamInterface<UsageCase> {};

// The full folder and the plain file are targets for the rows; old.txt must survive every refused
// run.
TEST_P(UsageTest, IsAUsageErrorAndNothingRuns) {
  Recorder();
  fs::create_directories(dir + "/full");
  WriteHostFile(dir + "/full/old.txt", "kept\n");
  WriteHostFile(dir + "/plain", "a file\n");
  std::string file = Build("--command setup.sh --auto");
  EXPECT_EQ(Run(file, GetParam().args), EXIT_USAGE);
  // The message names the file, then the usage text follows at once.
  EXPECT_EQ(err.rfind(std::string("pack.run: ") + GetParam().reason + "\nusage: pack.run ", 0), 0u) << err;
  EXPECT_EQ(out, "");
  EXPECT_FALSE(Ran());
  EXPECT_FALSE(AreaLeft());
  EXPECT_EQ(ReadHostFile(dir + "/full/old.txt"), "kept\n");
}

// In UnknownAfterOthers only --bogus=1 is named, so the words before it were accepted.
const UsageCase kUsageCases[] = {
    {"Unknown", "--bogus", "--bogus: unknown option"},
    {"UnknownAfterOthers", "-auto --keep --bogus=1", "--bogus=1: unknown option"},
    {"TargetWithoutFolder", "--target", "--target needs a folder"},
    {"TargetNotEmpty", "--target full", "--target full: is not empty"},
    {"TargetAFile", "--target plain", "--target plain: is not a folder"},
};
INSTANTIATE_TEST_SUITE_P(Options, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, TargetIsMadeWhenMissingAndMayBeAnEmptyFolder) {
  Recorder();
  std::string file = Build("--command setup.sh --auto");
  // Both folders of the nested path are made.
  EXPECT_EQ(Run(file, "--target new/auto-wait"), 0) << err;
  EXPECT_TRUE(fs::is_directory(dir + "/new/auto-wait"));
  fs::create_directories(dir + "/empty");
  EXPECT_EQ(Run(file, "--target empty"), 0) << err;
  EXPECT_TRUE(Ran());
}

// What a run says it left for the user: the folder named by "files left in PATH", or "".
std::string FolderLeft(const std::string& err) {
  const std::string said = "files left in ";
  size_t at = err.find(said);
  if (at == std::string::npos) return "";
  at += said.size();
  return err.substr(at, err.find('\n', at) - at);
}

// --target, --keep and --noexec as real runs: where the files go, whether the command runs
// there, and that the folder stays (and is named) afterwards. A target whose path holds "auto"
// and "wait" switches no mode: wait mode would ask its Done question.
TEST_F(RunTest, TargetKeepAndNoexecLeaveTheFilesWhereTheySay) {
  // The command records its working folder, which shows where it ran.
  Recorder("pwd > " + Quote(dir + "/pwd") + "\n");
  std::string file = Build("--command setup.sh");
  std::string target = dir + "/srv/autobuild-wait";
  EXPECT_EQ(Run(file, "--target " + Quote(target)), 0) << err;
  EXPECT_EQ(ReadHostFile(dir + "/pwd"), target + "\n");
  EXPECT_TRUE(HostPathExists(target + "/setup.sh"));
  // No question appears, so a path holding "auto" and "wait" switched on neither mode.
  EXPECT_EQ(err.find("Are you sure"), std::string::npos) << err;

  fs::remove(dir + "/pwd");
  EXPECT_EQ(Run(file, "--keep"), 0) << err;
  // With --keep the command runs in the folder err names, and the files stay there.
  std::string kept = FolderLeft(err);
  EXPECT_EQ(ReadHostFile(dir + "/pwd"), kept + "\n") << err;
  EXPECT_TRUE(HostPathExists(kept + "/setup.sh")) << err;

  fs::remove(log);
  EXPECT_EQ(Run(file, "--noexec"), 0) << err;
  EXPECT_FALSE(Ran());
  std::string extracted = FolderLeft(err);
  // --noexec extracts into a new folder, apart from the one --keep left.
  EXPECT_NE(extracted, kept);
  EXPECT_TRUE(HostPathExists(extracted + "/setup.sh")) << err;
}

// ---- The parser ----

struct ParseCase {
  const char* name;
  std::vector<const char*> args;
  std::vector<std::string> kept;   // what the stub's own parser sees
  RunAction action;
  WORD autoMode, waitMode;         // after the stub's parser has read the kept words
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The program word goes first as in a real argv; TakeOptions removes our options in place and
// lowers argc, and the words left are joined with blanks for the stub's own parser, whose modes
// are checked. The chdir makes a relative --target resolve inside the temporary folder.
TEST_P(ParseTest, TakesOurOptionsOutAndLeavesTheRestToTheStub) {
  const ParseCase& c = GetParam();
  zipfixture::FreshEngine();
  std::string tmp = zipfixture::MakeTempDir("parse"), back = fs::current_path();
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  std::vector<std::string> words = {"/x/setup.run"};
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(0);
  int argc = (int)argv.size() - 1;
  EXPECT_EQ(TakeOptions(&argc, argv.data()), c.action);
  // argv[0] is skipped; only the words after it are compared.
  std::vector<std::string> kept(argv.begin() + 1, argv.begin() + argc);
  EXPECT_EQ(kept, c.kept);
  std::string line;
  for (const std::string& k : kept) line += (line.empty() ? "" : " ") + k;
  ParseCommandLine(line.data());
  EXPECT_EQ(sfx.autoMode, c.autoMode);
  EXPECT_EQ(sfx.waitMode, c.waitMode);
  EXPECT_EQ(chdir(back.c_str()), 0);
  zipfixture::RemoveTree(tmp);
}

// The word after --target is used up as its folder, so "autobuild" or "wait-here" switches no
// mode; --help wins over a later --list; words after "--" go to the command, not to the stub.
const ParseCase kParseCases[] = {
    {"Nothing", {}, {}, ACTION_RUN, 0, 0},
    {"TheStubsOwnWords", {"-wait"}, {"-wait"}, ACTION_RUN, 0, 1},
    {"AutoKept", {"--keep", "/auto"}, {"/auto"}, ACTION_RUN, 1, 0},
    {"TargetNamedAuto", {"--target", "autobuild"}, {}, ACTION_RUN, 0, 0},
    {"TargetNamedWait", {"--target", "wait-here", "-noauto"}, {"-noauto"}, ACTION_RUN, 0, 0},
    {"Help", {"--help", "--list"}, {}, ACTION_HELP, 0, 0},
    {"List", {"--list"}, {}, ACTION_LIST, 0, 0},
    {"Check", {"-x", "--check"}, {"-x"}, ACTION_CHECK, 0, 0},
    {"DashesEndOurs", {"--noexec", "--", "--bogus", "-auto"}, {}, ACTION_RUN, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Lines, ParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSwitchesTest, SetTheRunRecord) {
  zipfixture::FreshEngine();
  std::string tmp = zipfixture::MakeTempDir("parse"), back = fs::current_path();
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  // Writable words, as a process gets them.
  std::vector<std::string> words = {"x", "--noexec", "--keep", "--unattended", "--password-stdin",
                                    "--target", "t/auto", "--", "a b", "c"};
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(0);
  // argc counts all 10 words.
  int argc = 10;
  EXPECT_EQ(TakeOptions(&argc, args.data()), ACTION_RUN);
  // Only the program word is left; the two words after "--" become extraArgs.
  EXPECT_EQ(argc, 1);
  EXPECT_TRUE(TheRunMode.noexec && TheRunMode.keep && TheRunMode.unattended && TheRunMode.passwordStdin);
  // fs::canonical needs the path to exist, so this also shows that t/auto was made, relative to
  // the current folder.
  EXPECT_EQ(std::string(TheRunMode.target), fs::canonical(tmp + "/t/auto").string());
  ASSERT_EQ(TheRunMode.extraCount, 2);
  EXPECT_STREQ(TheRunMode.extraArgs[0], "a b");
  EXPECT_STREQ(TheRunMode.extraArgs[1], "c");
  EXPECT_EQ(chdir(back.c_str()), 0);
  zipfixture::RemoveTree(tmp);
}

TEST(ParseSwitchesTest, EachSwitchSetsItsOwnField) {
  struct Row {
    const char* word;
    // A pointer to a member lets one loop test every flag.
    bool RunMode::*field;
  };
  const Row rows[] = {{"--noexec", &RunMode::noexec},
                      {"--keep", &RunMode::keep},
                      {"--unattended", &RunMode::unattended},
                      {"--password-stdin", &RunMode::passwordStdin}};
  for (const Row& r : rows) {
    // Each row starts from FreshEngine and ends with ReleaseEngine, so no row sees a flag an
    // earlier row set.
    zipfixture::FreshEngine();
    std::string program = "x", word = r.word;
    char* args[] = {program.data(), word.data(), 0};
    int argc = 2;
    EXPECT_EQ(TakeOptions(&argc, args), ACTION_RUN);
    // Only the row's own field may be true; &other == &r is true just for that row.
    for (const Row& other : rows) EXPECT_EQ(TheRunMode.*(other.field), &other == &r) << r.word << " " << other.word;
    zipfixture::ReleaseEngine();
  }
}

}  // namespace

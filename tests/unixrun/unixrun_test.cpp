// Real runs of self-extracting files whose archives were made on Unix: modes, links, empty folders
// and names arrive whole and the cleanup takes everything; hostile links end the run with a
// message and leave nothing outside. Run as root, the stub runs as nobody, so that read-only
// files and folders stand in the way as they do for a user.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "extract/unix_zip.h"
#include "support/zipfixture.h"

namespace fs = std::filesystem;
using zipfixture::HostPathExists;
using zipfixture::Quote;
using zipfixture::ReadHostFile;
using zipfixture::Shell;
using zipfixture::WriteHostFile;

namespace {

const char UnprivilegedUser[] = "65534";

class UnixRunTest : public ::testing::Test {
 protected:
  std::string dir, home, content, victim;

  void SetUp() override {
    char pattern[] = "/tmp/tvse-unixrun-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    home = dir + "/home";
    content = dir + "/content";
    victim = dir + "/victim";
    for (const std::string& folder : {home, content, victim}) fs::create_directories(folder);
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(HostPathExists(std::string(TVSE_BINARY_DIR) + "/tvse-stub"));
  }
  void TearDown() override {
    if (!HasFailure()) Shell("chmod -R u+rwx " + Quote(dir) + " && rm -rf " + Quote(dir));
  }

  // Wraps an archive into a self-extracting file with tvse.
  std::string Build(const std::string& zip, const std::string& name, const std::string& command) {
    std::string zipPath = dir + "/" + name + ".zip", out = dir + "/" + name;
    WriteHostFile(zipPath, zip);
    std::string line = Quote(std::string(TVSE_BINARY_DIR) + "/tvse") + " build -o " + Quote(out) +
                       " --command " + Quote(command) + " " + Quote(zipPath) + " >" + Quote(dir + "/build.log") + " 2>&1";
    EXPECT_EQ(Shell(line), 0) << ReadHostFile(dir + "/build.log");
    return out;
  }
  // Runs the file unattended, as a user without a display would, with umask 027; its exit status.
  int Run(const std::string& file, const std::string& tag) {
    std::string user;
    if (geteuid() == 0) {
      EXPECT_EQ(Shell("chown -R " + std::string(UnprivilegedUser) + ":" + UnprivilegedUser + " " + Quote(dir)), 0);
      user = std::string("setpriv --reuid=") + UnprivilegedUser + " --regid=" + UnprivilegedUser + " --clear-groups ";
    }
    Shell("cd " + Quote(dir) + " && " + user + "env -u DISPLAY -u XDG_RUNTIME_DIR HOME=" + Quote(home) + " TMPDIR=" + Quote(home) +
          " sh -c 'umask 027 && exec \"$0\"' " + Quote(file) + " >" + Quote(dir + "/" + tag + ".out") +
          " 2>&1; echo $? >" + Quote(dir + "/" + tag + ".code"));
    return std::stoi(ReadHostFile(dir + "/" + tag + ".code"));
  }
  // Wraps an archive whose records come in an order tvse refuses to read: tvse wraps the same
  // records in the usual order, then the archive's bytes, of the same length, take their place.
  std::string BuildInOrder(const std::vector<unixzip::Entry>& entries, const std::string& name,
                           const std::string& command) {
    std::vector<unixzip::Entry> usual = entries;
    for (unixzip::Entry& e : usual) e.centralNow = false;
    std::string file = Build(unixzip::Zip(usual), name, command);
    std::string zip = unixzip::Zip(entries), bytes = ReadHostFile(file);
    EXPECT_GE(bytes.size(), zip.size());
    WriteHostFile(file, bytes.replace(bytes.size() - zip.size(), zip.size(), zip));
    return file;
  }
  std::string Output(const std::string& tag) { return ReadHostFile(dir + "/" + tag + ".out"); }
  // The files and links the runs left in the per-user folders of the stand-in.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found = Everything(home);
    std::erase_if(found, [this](const std::string& p) { return fs::is_directory(fs::symlink_status(home + "/" + p)); });
    return found;
  }
  // Every entry, of any kind, left below a folder.
  std::vector<std::string> Everything(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec))
      found.push_back(fs::relative(it->path(), folder).generic_string());
    return found;
  }
};

// The set-up script of the payload: runs the bundled program, then lists every entry with its
// mode and link target, as `stat` shows them.
const char ListingScript[] =
    "find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do stat -c '%A %N' \"$f\"; done";

// The payload: a script that calls a bundled program, a read-only file, a private folder, a
// relative link, an empty folder and names beyond ASCII.
void MakePayload(const std::string& content, const std::string& results) {
  WriteHostFile(content + "/setup.sh", "#!/bin/sh\n./bin/hello 'bundled program ran' > " + Quote(results + ".hello") +
                                           "\npwd > " + Quote(results + ".folder") + "\n" + ListingScript + " > " +
                                           Quote(results + ".list") + "\n");
  fs::create_directories(content + "/bin");
  fs::copy_file("/bin/echo", content + "/bin/hello");
  WriteHostFile(content + "/docs/read only é.txt", "Do not change me.\n");
  WriteHostFile(content + "/private/key.txt", "secret\n");
  WriteHostFile(content + "/manual/index.txt", "Read only, in a read-only folder.\n");
  WriteHostFile(content + "/lib/libfoo.so.1", "not really a library\n");
  fs::create_symlink("libfoo.so.1", content + "/lib/libfoo.so");
  fs::create_directories(content + "/logs");
  WriteHostFile(content + "/café/über €.txt", "ü\n");
  WriteHostFile(content + "/日本/ファイル.txt", "日本\n");
  Shell("cd " + Quote(content) + " && chmod 755 setup.sh bin/hello && chmod 444 'docs/read only é.txt' && " +
        "chmod 700 private && chmod 600 private/key.txt && chmod 444 manual/index.txt && chmod 555 manual && " +
        "chmod 755 . bin docs lib logs café 日本");
}

struct Packer {
  const char* name;
  const char* command;   // run in the content folder; writes the archive to $OUT
};

class PayloadTest : public UnixRunTest, public ::testing::WithParamInterface<Packer> {};

TEST_P(PayloadTest, ArrivesWholeRunsItsProgramAndIsRemovedAfterwards) {
  std::string results = dir + "/results";
  MakePayload(content, results);
  std::string zipPath = dir + "/payload.zip";
  ASSERT_EQ(Shell("cd " + Quote(content) + " && OUT=" + Quote(zipPath) + " && " + GetParam().command), 0);
  std::string file = Build(ReadHostFile(zipPath), "payload.run", "setup.sh");

  // What the same listing shows on the source, with the run's umask 027 taken off every mode;
  // folders keep the owner's rwx, so that the run can remove them (here the read-only "manual").
  std::string expected = dir + "/expected";
  ASSERT_EQ(Shell("cp -a " + Quote(content) + " " + Quote(expected) + " && cd " + Quote(expected) +
                  " && find . ! -type l -exec chmod g-w,o-rwx {} + && find . -type d -exec chmod u+rwx {} + && " +
                  ListingScript + " > " +
                  Quote(results + ".expected")),
            0);
  fs::remove_all(expected);

  EXPECT_EQ(Run(file, "payload"), 0) << Output("payload");
  EXPECT_EQ(ReadHostFile(results + ".hello"), "bundled program ran\n") << Output("payload");
  EXPECT_EQ(ReadHostFile(results + ".list"), ReadHostFile(results + ".expected"));
  std::string folder = ReadHostFile(results + ".folder");
  EXPECT_EQ(folder.rfind(home + "/", 0), 0u) << folder;
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.substr(0, folder.size() - 1))));
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(
    Packers, PayloadTest,
    ::testing::Values(
        Packer{"InfoZip", "zip -q -r -y \"$OUT\" ."},
        Packer{"Python", "python3 -c '\n"
                         "import os, stat, sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                         "  for top, folders, files in os.walk(\".\"):\n"
                         "    for name in sorted(folders + files):\n"
                         "      path = os.path.join(top, name)[2:]\n"
                         "      st = os.lstat(path)\n"
                         "      info = zipfile.ZipInfo(path + \"/\" * stat.S_ISDIR(st.st_mode))\n"
                         "      info.create_system = 3\n"
                         "      info.external_attr = st.st_mode << 16\n"
                         "      data = os.readlink(path) if stat.S_ISLNK(st.st_mode) else \"\"\n"
                         "      if stat.S_ISREG(st.st_mode): data = open(path, \"rb\").read()\n"
                         "      z.writestr(info, data)\n"
                         "' \"$OUT\""}),
    [](const ::testing::TestParamInfo<Packer>& info) { return std::string(info.param.name); });

TEST_F(UnixRunTest, SetIdAndStickyBitsNeverArrive) {
  std::string results = dir + "/results";
  std::string zip = unixzip::Zip({{"setup.sh", "#!/bin/sh\nstat -c '%a %n' tool shared > " + Quote(results) + "\n", 0100755},
                                  {"tool", "#!/bin/sh\n", 0106755},
                                  {"shared/", "", 0043777}});
  EXPECT_EQ(Run(Build(zip, "setid.run", "setup.sh"), "setid"), 0) << Output("setid");
  EXPECT_EQ(ReadHostFile(results), "750 tool\n750 shared\n");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

struct Hostile {
  const char* name;
  std::vector<unixzip::Entry> entries;   // "VICTIM" in a link target stands for the victim folder
  const char* refused;                   // the entry the message names, as the stub shows it
};

class HostileTest : public UnixRunTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileTest, EndsWithTheMessageAndLeavesNothingOutside) {
  std::vector<unixzip::Entry> entries = GetParam().entries;
  for (unixzip::Entry& e : entries)
    if (e.data.rfind("VICTIM", 0) == 0) e.data = victim + e.data.substr(6);
  entries.push_back({"setup.sh", "#!/bin/sh\ntouch " + Quote(dir + "/command-ran") + "\n", 0100755});
  std::string file = BuildInOrder(entries, "hostile.run", "setup.sh");
  std::vector<std::string> before = Everything(dir);

  int status = Run(file, "hostile");
  EXPECT_NE(status, 0) << Output("hostile");
  // The message names the refused entry: its line ends with the entry's path.
  std::string output = Output("hostile"), prefix = "Can't create output file: ";
  size_t at = output.find(prefix);
  ASSERT_NE(at, std::string::npos) << output;
  std::string path = output.substr(at + prefix.size(), output.find('\n', at) - at - prefix.size());
  std::string refused = GetParam().refused;
  EXPECT_TRUE(path.size() > refused.size() && path.compare(path.size() - refused.size(), refused.size(), refused) == 0)
      << path;
  EXPECT_TRUE(Everything(victim).empty()) << ::testing::PrintToString(Everything(victim));
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
  // Nothing else appeared beside the folder: the run's output and the stand-in's own folders only.
  std::vector<std::string> after = Everything(dir);
  for (std::vector<std::string>* list : {&before, &after})
    std::erase_if(*list, [](const std::string& p) { return p.rfind("hostile.", 0) == 0 || p.rfind("home/", 0) == 0; });
  EXPECT_EQ(after, before);
}

unixzip::Entry Interleaved(unixzip::Entry e) {
  e.centralNow = true;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, HostileTest,
    ::testing::Values(
        Hostile{"LinkToEtc", {unixzip::Link("etc", "/etc")}, "\\etc"},
        Hostile{"AbsoluteLinkThenEntryThroughIt",
                {Interleaved(unixzip::Link("out", "VICTIM")), {"out/planted.txt", "x"}}, "\\out"},
        Hostile{"LinkUpTwo", {unixzip::Link("up", "../.."), {"later.txt", "x"}}, "\\up"},
        Hostile{"InsideLinkThenEntryThroughIt",
                {{"sub/keep.txt", "k"}, Interleaved(unixzip::Link("l", "sub")), {"l/x.txt", "x"}}, "\\l\\x.txt"},
        Hostile{"ChainEndingOutside",
                {unixzip::Link("a", "b/c"), unixzip::Link("b", "../../victim"), {"c/x.txt", "x"}}, "\\b"}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace

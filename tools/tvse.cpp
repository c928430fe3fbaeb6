// tvse, the building tool: builds self-extracting files and inspects and tests existing ones.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "tools/codepages.h"
#include "tools/fail.h"
#include "tools/tvse_file.h"
#include "tools/tvse_folder.h"

namespace fs = std::filesystem;

namespace tvse {
namespace {

// main prints this text to stderr when no arguments are given, to stdout for --help or -h, and
// after an unknown verb.
const char kUsage[] =
    "usage:\n"
    "  tvse build -o OUT [options] INPUT   INPUT: a ZIP file or a folder\n"
    "      --message TEXT      the text of the main dialog\n"
    "      --about TEXT        the text of the About box\n"
    "      --command TEXT      the command run after extraction (required)\n"
    "      --title TEXT        the caption of the main dialog\n"
    "      --auto              start extracting at once\n"
    "      --wait-mode         wait for Done after the command has ended\n"
    "      --password-protected  ask for a password before extracting\n"
    "      --password PW       (folder input) encrypt every entry with PW\n"
    "      --wait-module NAME  also wait for the module NAME\n"
    "      --platform-subdir   run the command from Win32\\ or Win16\\\n"
    "      --info-button       label the About button Info...\n"
    "      --no-banner         no credit banner\n"
    "      --warn-no-lfn       ask before going on without long file names\n"
    "      --ctl3d             use the 3-D controls library\n"
    "      --no-crc            no stub check\n"
    "      --stub PATH         the stub to copy (default: tvse-stub beside tvse)\n"
    "  tvse info FILE\n"
    "  tvse test [--password PW] FILE\n";

// The *Given fields tell an option given with an empty value apart from an option left out. flags
// collects the bits of the switch options; RunBuild later adds the title, wait-module and password
// bits itself.
struct BuildOptions {
  std::string out, input, stub;
  std::string message, about, command, title, waitModule, password;
  bool titleGiven = false, waitModuleGiven = false, passwordGiven = false, noCrc = false;
  uint16_t flags = 0;
};

// fs::equivalent reports an error when either path does not exist yet, which is the usual case for
// the output. Comparing the weakly canonical forms still catches the same file reached through
// another spelling. The error-code overloads keep both checks from throwing.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  if (fs::equivalent(a, b, ec1)) return true;
  fs::path ca = fs::weakly_canonical(a, ec1), cb = fs::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && ca == cb;
}

BuildOptions ParseBuildOptions(const std::vector<std::string>& args) {
  BuildOptions o;
  // The lambda advances i past the value, so the loop does not read the value again as an option
  // or as INPUT. An option given as the last argument fails here.
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) Fail(args[i] + " needs a value");
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    bool matched = false;
    // Switch options are looked up in the FlagNames table first; a match only ORs in its bit.
    // FLAG_WAIT_FOR_MODULE and FLAG_CUSTOM_TITLE have empty option names and are set by RunBuild
    // from --wait-module and --title.
    for (const FlagName& f : FlagNames()) {
      if (a == f.option) {
        o.flags |= f.bit;
        matched = true;
      }
    }
    if (matched) continue;
    if (a == "-o") o.out = value(i);
    else if (a == "--message") o.message = value(i);
    else if (a == "--about") o.about = value(i);
    else if (a == "--command") o.command = value(i);
    else if (a == "--title") o.title = value(i), o.titleGiven = true;
    else if (a == "--wait-module") o.waitModule = value(i), o.waitModuleGiven = true;
    else if (a == "--password") o.password = value(i), o.passwordGiven = true;
    else if (a == "--stub") o.stub = value(i);
    else if (a == "--no-crc") o.noCrc = true;
    else if (!a.empty() && a[0] == '-') Fail("unknown option " + a);
    else if (o.input.empty()) o.input = a;
    else Fail("more than one INPUT given");
  }
  if (o.out.empty()) Fail("no output file given (-o OUT)");
  if (o.input.empty()) Fail("no INPUT given");
  // A command made only of blanks or tabs is refused just as an empty one is.
  if (o.command.find_first_not_of(" \t") == std::string::npos)
    Fail("no command given (--command TEXT): the file could only say that no command has been defined");
  // Building onto the input would replace the archive being read.
  if (SamePath(o.out, o.input))
    Fail("the output " + o.out + " is the input " + o.input + " itself");
  return o;
}

// A text for the stub, in the ANSI set (1252); refused when a character has no form there.
std::string ToAnsi(const std::string& text, const char* what) {
  // The fast path converts the whole text at once. On failure the text is checked one code point
  // at a time, so that the error can name the first character 1252 lacks, or report invalid UTF-8.
  if (auto ansi = Utf8ToCp1252(text)) return *ansi;
  auto points = DecodeUtf8(text);
  if (!points) Fail(std::string("the ") + what + " is not valid UTF-8");
  for (char32_t c : *points)
    if (!Utf8ToCp1252(EncodeUtf8(c)))
      Fail(std::string("the ") + what + " holds " + EncodeUtf8(c) +
           ", which code page 1252, the stub's character set, cannot hold");
  Fail(std::string("the ") + what + " cannot be stored in code page 1252");
}

// Capacity is counted in bytes of the converted ANSI text, which in 1252 is one byte per
// character.
void CheckCapacity(const std::string& text, size_t capacity, const char* what) {
  if (text.size() > capacity)
    Fail(std::string("the ") + what + " is " + std::to_string(text.size()) + " bytes long; at most " +
         std::to_string(capacity) + " fit");
}

fs::path DefaultStub() {
  std::error_code ec;
  // The stub is looked for beside the running executable, found through /proc/self/exe. If that
  // link cannot be read, the stub is looked for in the current directory.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path(".") : self.parent_path()) / "tvse-stub";
}

// Writes the file beside its final name and renames it there, so that a failure leaves nothing.
void WriteExecutable(const std::string& path, const Bytes& data) {
  std::string tmp = path + ".tvse-tmp";
  // The mode given to open is reduced by the umask. The fchmod below sets 0755 regardless of the
  // umask.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd < 0) Fail("cannot write " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  // Only the first error is kept, so a later close or rename error does not hide a write error. On
  // any error the temporary file is removed and the final path is left untouched.
  int error = done < data.size() ? errno : 0;
  if (::fchmod(fd, 0755) != 0 && !error) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    std::remove(tmp.c_str());
    Fail("cannot write " + path + ": " + std::strerror(error));
  }
}

}  // namespace

const std::vector<FlagName>& FlagNames() {
  // Each entry links a header flag bit to its command-line switch and to its symbol name. The
  // vector is built once, on the first call.
  static const std::vector<FlagName> names = {
      {FLAG_USE_CTL3D, "--ctl3d", "FLAG_USE_CTL3D"},
      {FLAG_WAIT_FOR_MODULE, "", "FLAG_WAIT_FOR_MODULE"},
      {FLAG_WARN_NO_LFN, "--warn-no-lfn", "FLAG_WARN_NO_LFN"},
      {FLAG_CUSTOM_TITLE, "", "FLAG_CUSTOM_TITLE"},
      {FLAG_WAIT_MODE, "--wait-mode", "FLAG_WAIT_MODE"},
      {FLAG_PASSWORD, "--password-protected", "FLAG_PASSWORD"},
      {FLAG_AUTO, "--auto", "FLAG_AUTO"},
      {FLAG_PLATFORM_SUBDIR, "--platform-subdir", "FLAG_PLATFORM_SUBDIR"},
      {FLAG_INFO_BUTTON, "--info-button", "FLAG_INFO_BUTTON"},
      {FLAG_NO_BANNER, "--no-banner", "FLAG_NO_BANNER"},
  };
  return names;
}

std::vector<size_t> FindSignatures(const Bytes& data) {
  std::vector<size_t> found;
  // Every offset is tried, overlapping ones included, so the caller can tell a single signature
  // from a repeated one.
  for (size_t i = 0; i + sizeof kSignature <= data.size(); i++)
    if (std::memcmp(data.data() + i, kSignature, sizeof kSignature) == 0) found.push_back(i);
  return found;
}

SfxHeaderFields ReadHeaderAt(const Bytes& file, size_t at) {
  if (at + SFX_HEADER_SIZE > file.size()) Fail("header cut short");
  SfxHeaderFields h;
  h.at = at;
  h.stubCrc = Get32(file, at + SFX_HDR_STUB_CRC);
  h.stubSize = Get32(file, at + SFX_HDR_STUB_SIZE);
  h.configOffset = Get32(file, at + SFX_HDR_CONFIG_OFFSET);
  h.endRecordOffset = Get32(file, at + SFX_HDR_END_RECORD_OFFSET);
  h.totalSize = Get32(file, at + SFX_HDR_TOTAL_SIZE);
  h.flags = Get16(file, at + SFX_HDR_FLAGS);
  const uint8_t* name = file.data() + at + SFX_HDR_WAIT_MODULE;
  // The name is read up to its first NUL or to the full field width, so a name that fills the
  // field has no terminator.
  for (size_t k = 0; k < kWaitModuleField && name[k]; k++) h.waitModule += (char)name[k];
  return h;
}

uint32_t StubRegionCrc(const Bytes& file, size_t headerAt, uint32_t stubSize) {
  if (stubSize > file.size()) Fail("file shorter than its stub region");
  Bytes region(file.begin(), file.begin() + stubSize);
  // The CRC field is zeroed in a copy before hashing, so the result matches the CRC taken while
  // the field was still 0. That lets a reader check a file whose field already holds the CRC.
  if (headerAt + SFX_HDR_STUB_CRC + 4 <= region.size()) std::memset(region.data() + headerAt + SFX_HDR_STUB_CRC, 0, 4);
  return Crc32(region.data(), region.size());
}

Bytes InflateRaw(const uint8_t* data, size_t size, size_t limit, bool* complete) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) Fail("inflateInit2 failed");
  // The buffer holds one byte more than limit, so output longer than limit shows up as a result of
  // size limit + 1. In that case complete is false, because a single Z_FINISH call returns
  // Z_STREAM_END only when the whole stream fit.
  Bytes out(limit + 1);
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = size;
  z.next_out = out.data();
  z.avail_out = out.size();
  int rc = inflate(&z, Z_FINISH);
  if (complete) *complete = rc == Z_STREAM_END;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::vector<std::string> SplitStrings(const Bytes& inflated) {
  std::vector<std::string> strings;
  std::string current;
  for (uint8_t b : inflated) {
    // Every NUL ends a string, so an empty string appears between two NULs. Bytes after the last
    // NUL are dropped: "a\0\0b" gives {"a", ""}.
    if (b == 0) {
      strings.push_back(current);
      current.clear();
    } else {
      current += (char)b;
    }
  }
  return strings;
}

// An existing archive as the stub can walk it: refused when the stub could only fail on it,
// mended where its own central directory tells what its local headers lack.
Bytes CheckedArchive(const std::string& input, const Bytes& archive, bool* mended) {
  ZipDirectory dir = ReadZipDirectory(archive);
  // When the directory is found somewhere other than where the end record says it is, the archive
  // has a prefix. Its recorded offsets would then be wrong once the archive is moved behind the
  // stub.
  if (dir.directoryAt != dir.directoryOffset)
    Fail(input + " has data before its first entry; give a plain ZIP archive");
  if (!dir.entries.empty() && Get32(archive, 0) != kLocalSignature) Fail(input + " does not start with a local entry");
  // Only methods 0 (stored) and 8 (deflated) pass.
  for (const ZipEntry& e : dir.entries)
    if (e.method != 0 && e.method != 8)
      Fail(input + ": " + EntryNameUtf8(e) + " uses compression method " + std::to_string(e.method) +
           ", which the stub cannot extract");
  std::vector<std::string> notes;
  Bytes result = MendArchive(archive, dir, &notes);
  for (const std::string& note : notes) std::fprintf(stderr, "tvse: mended %s\n", note.c_str());
  *mended = !notes.empty();
  // What the stub will meet must now agree with the directory, or the file would only fail.
  ZipDirectory after = ReadZipDirectory(result);
  // The archive is read again after mending, and its local entries, walked from offset 0, are
  // compared with its central directory. Only the first disagreement is reported.
  std::vector<std::string> disagreements = CompareListings(WalkLocalEntries(result, 0), after);
  if (!disagreements.empty()) Fail(input + ": " + disagreements.front());
  return result;
}

int RunBuild(const std::vector<std::string>& args) {
  BuildOptions o = ParseBuildOptions(args);

  // The texts, in the stub's character set, within their capacities.
  std::string about = ToAnsi(o.about, "About text");
  std::string command = ToAnsi(o.command, "command");
  std::string message = ToAnsi(o.message, "message");
  std::string title = ToAnsi(o.title, "title");
  CheckCapacity(about, kAboutCapacity, "About text");
  // With --platform-subdir, the command keeps room for the platform prefix the stub puts in front
  // of it.
  CheckCapacity(command,
                (o.flags & FLAG_PLATFORM_SUBDIR) ? kCommandCapacity - kPlatformPrefixLength : kCommandCapacity,
                (o.flags & FLAG_PLATFORM_SUBDIR) ? "command (with --platform-subdir)" : "command");
  CheckCapacity(message, kMessageCapacity, "message");
  CheckCapacity(title, kTitleCapacity, "title");
  CheckCapacity(o.waitModule, kWaitModuleCapacity, "wait module name");
  // --title sets the flag even with an empty title, and the title string is then stored in the
  // record. An empty --wait-module sets no flag.
  if (o.titleGiven) o.flags |= FLAG_CUSTOM_TITLE;
  if (o.waitModuleGiven && !o.waitModule.empty()) o.flags |= FLAG_WAIT_FOR_MODULE;

  // The archive: an existing ZIP file, or a new one written from a folder.
  Bytes archive;
  bool mended = false;
  if (fs::is_directory(o.input)) {
    // Only folder input can be encrypted here, and its password is stored in ANSI like the other
    // texts.
    archive = WriteZipFromFolder(o.input, o.passwordGiven ? ToAnsi(o.password, "password") : "");
    if (o.passwordGiven) {
      o.flags |= FLAG_PASSWORD;
      std::fprintf(stderr,
                   "tvse: warning: the traditional ZIP cipher keeps out casual readers only; it is "
                   "not strong encryption\n");
    }
  } else {
    if (o.passwordGiven) Fail("--password applies to a folder INPUT only; a ZIP file is used as it is");
    archive = ReadFileBytes(o.input);
    archive = CheckedArchive(o.input, archive, &mended);
  }
  ZipDirectory dir = ReadZipDirectory(archive);
  uint32_t totalSize = 0;
  bool anyEncrypted = false;
  for (const ZipEntry& e : dir.entries) {
    // totalSize is the sum of the uncompressed sizes of the entries, stored as a 32-bit header
    // field.
    totalSize += e.uncompressedSize;
    if (e.flags & kFlagEncrypted) anyEncrypted = true;
  }
  // An existing ZIP with encrypted entries turns on the password prompt even without
  // --password-protected.
  if (anyEncrypted && !(o.flags & FLAG_PASSWORD)) {
    o.flags |= FLAG_PASSWORD;
    std::fprintf(stderr, "tvse: the archive has encrypted entries: the stub will ask for the password\n");
  }

  // The stub, with exactly one header, still blank.
  Bytes stub = ReadFileBytes(o.stub.empty() ? DefaultStub().string() : o.stub);
  std::vector<size_t> signatures = FindSignatures(stub);
  if (signatures.empty()) Fail("the stub holds no header signature");
  if (signatures.size() > 1) Fail("the stub holds the header signature more than once");
  size_t headerAt = signatures[0];
  if (headerAt + SFX_HEADER_SIZE > stub.size()) Fail("the stub's header is cut short");
  // The signature precedes the CRC field. Every byte from the CRC field to the end of the header
  // must be zero, which rejects a stub taken from a file that was already built.
  for (size_t k = SFX_HDR_STUB_CRC; k < SFX_HEADER_SIZE; k++)
    if (stub[headerAt + k]) Fail("the stub's header is not blank (is it a built file?)");

  // The configuration record: about, command, an unused string, message, and the title.
  Bytes texts;
  // Strings are identified by their position in the record, so the empty third string keeps the
  // message fourth. The title is added as the fifth string only under FLAG_CUSTOM_TITLE.
  std::vector<std::string> strings = {about, command, "", message};
  if (o.flags & FLAG_CUSTOM_TITLE) strings.push_back(title);
  for (const std::string& s : strings) {
    texts.insert(texts.end(), s.begin(), s.end());
    texts.push_back(0);
  }
  if (texts.size() > CONFIG_MAX_INFLATED)
    Fail("the configuration texts exceed " + std::to_string(CONFIG_MAX_INFLATED) + " bytes");
  Bytes record = DeflateRaw(texts);
  if (record.size() > CONFIG_MAX_STORED)
    Fail("the configuration record takes " + std::to_string(record.size()) + " bytes; at most " +
         std::to_string(CONFIG_MAX_STORED) + " fit");

  // The stub region is the stub plus the record. Example: a 30000-byte stub and a 400-byte record
  // give stubSize 30400, where the archive will begin.
  size_t stubSize = stub.size() + record.size();
  if (stubSize > kMaxStubSize)
    Fail("stub and configuration record take " + std::to_string(stubSize) +
         " bytes; they must stay below 65536");

  // Every offset stored in the archive is moved by stubSize, because the archive now starts behind
  // the stub and the record.
  ShiftZipOffsets(archive, dir, (uint32_t)stubSize);
  Bytes file = stub;
  file.insert(file.end(), record.begin(), record.end());
  file.insert(file.end(), archive.begin(), archive.end());

  Set32(file, headerAt + SFX_HDR_STUB_SIZE, (uint32_t)stubSize);
  // The record follows the stub directly, so its offset is the stub's size. With the example
  // above, an end record at 5000 in the archive lands at 35400.
  Set32(file, headerAt + SFX_HDR_CONFIG_OFFSET, (uint32_t)stub.size());
  Set32(file, headerAt + SFX_HDR_END_RECORD_OFFSET, (uint32_t)(stubSize + dir.endRecordAt));
  Set32(file, headerAt + SFX_HDR_TOTAL_SIZE, totalSize);
  Set16(file, headerAt + SFX_HDR_FLAGS, o.flags);
  for (size_t k = 0; k < kWaitModuleField; k++)
    file[headerAt + SFX_HDR_WAIT_MODULE + k] = k < o.waitModule.size() ? o.waitModule[k] : 0;
  // The CRC is written last because it covers the header fields set above, taken while its own
  // field is still zero. With --no-crc it stays 0.
  Set32(file, headerAt + SFX_HDR_STUB_CRC, o.noCrc ? 0 : StubRegionCrc(file, headerAt, (uint32_t)stubSize));

  WriteExecutable(o.out, file);
  std::printf("%s: %zu bytes (stub %zu, record %zu, archive %zu%s, %zu entries)\n", o.out.c_str(), file.size(),
              stub.size(), record.size(), archive.size(), mended ? " mended" : "", dir.entries.size());
  return 0;
}

}  // namespace tvse

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // Giving no arguments is an error, exit code 2. Asking for help succeeds, exit code 0.
    std::fputs(tvse::kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  std::string verb = args[0];
  // The verb is dropped, so each command sees only its own arguments.
  args.erase(args.begin());
  try {
    if (verb == "build") return tvse::RunBuild(args);
    if (verb == "info") return tvse::RunInfo(args);
    if (verb == "test") return tvse::RunTest(args);
    std::fprintf(stderr, "tvse: unknown command %s\n%s", verb.c_str(), tvse::kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvse: %s\n", e.what());
    return 1;
  }
}

// The whole entry pipeline of one extraction pass, as a run does it: the archive read from a
// file, entries written to real files in 2048-byte blocks with their CRC checked, time stamps
// set. Corpora of real data: program files from /usr/lib stored and deflated, and real text
// (C headers and documentation) deflated. Reports output MB/s of the pass.
//
// The engine here is the core library's build (the tests' compiler flags); the shipped stub,
// built size-optimised, is measured as a whole by bench/extract_vs_unzip.sh.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "platform/win16/driver.h"
#include "platform/dos/dos.h"
#include "startup/startup.h"
#include "support/zipfixture.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
  std::string sfx;   // the laid-out self-extracting file
  uint32_t stub = 0, total = 0;
  uint64_t bytes = 0;
};

// Copies regular files from the roots (first files of at most a quarter of the limit each)
// until `limit` bytes are there.
uint64_t Fill(const std::string& into, const std::vector<std::string>& roots, uint64_t limit,
              bool (*wanted)(const fs::path&)) {
  uint64_t total = 0;
  for (const std::string& root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::end(it) && total < limit; it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec) || !wanted(it->path())) continue;
      uint64_t size = it->file_size(ec);
      if (ec || size == 0 || size > limit / 4) continue;
      fs::path target = fs::path(into) / fs::relative(it->path(), "/");
      fs::create_directories(target.parent_path());
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (!ec) total += size;
    }
  }
  return total;
}

bool Binary(const fs::path& p) { return p.filename().string().find(".so") != std::string::npos; }
bool Text(const fs::path& p) { return p.extension() != ".gz"; }

std::string work;

Corpus Make(const std::string& name, bool text, int level) {
  Corpus c;
  std::string src = work + "/src-" + name;
  c.bytes = text ? Fill(src, {"/usr/include", "/usr/share/doc"}, 24u << 20, Text)
                 : Fill(src, {"/usr/lib/x86_64-linux-gnu"}, 24u << 20, Binary);
  std::string zip = zipfixture::MakeArchive(src, "zip -qr -" + std::to_string(level) + " OUT .");
  zipfixture::RemoveTree(src);
  c.sfx = work + "/" + name + ".exe";
  c.stub = zipfixture::LayOutSfx(c.sfx, zip);
  c.total = (uint32_t)fs::file_size(c.sfx);
  return c;
}

Corpus& Stored() { static Corpus c = Make("stored", false, 0); return c; }
Corpus& DeflatedPrograms() { static Corpus c = Make("programs", false, 6); return c; }
Corpus& DeflatedText() { static Corpus c = Make("text", true, 6); return c; }

void Pass(benchmark::State& state, Corpus& (*corpus)()) {
  Corpus& c = corpus();
  std::string out = work + "/out";
  for (auto _ : state) {
    state.PauseTiming();
    zipfixture::RemoveTree(out);
    fs::create_directories(out);
    DriverReset();
    DosReset();
    DosFsResetCache();
    zipfixture::FreshEngine();
    if (!zipfixture::OpenSfx(c.sfx, c.stub, c.total)) state.SkipWithError("cannot open");
    zipfixture::SetExtractFolder(out);
    state.ResumeTiming();
    if (ExtractAll() != 0) state.SkipWithError("the pass failed");
    state.PauseTiming();
    FileClose(sfx.archiveHandle);
    sfx.archiveHandle = 0;
    zipfixture::ReleaseEngine();
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * c.bytes));
}

BENCHMARK_CAPTURE(Pass, stored_programs, Stored)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Pass, deflated_programs, DeflatedPrograms)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Pass, deflated_text, DeflatedText)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  char pattern[64];
  snprintf(pattern, sizeof pattern, "%s/tvse-pipeline-XXXXXX", base);
  if (!mkdtemp(pattern)) return 1;
  work = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  zipfixture::RemoveTree(work);
  return 0;
}

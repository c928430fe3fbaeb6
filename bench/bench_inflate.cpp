// The decoder (InflateStream, memory-mode output) against zlib's raw inflate on the same
// streams: a large text, a mix of program files, many small files, incompressible data.
// Reports the output speed of both in MB/s and ours divided by zlib's.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypt/crypt.h"
#include "extract/extract.h"
#include "inflate/feed/memory_feed.h"

typedef std::vector<uint8_t> Bytes;

// zlib is handed its whole input at once; ours gets it in the largest pieces that inputLeft can
// describe, as a memory-mode decode does, through the in-memory feed. An encrypted stream is
// deciphered piece by piece there, as the pipeline deciphers InputBuffer.
enum { BENCH_CHUNK = 65535 };

// The cipher's header check reads the archive, and the CRC table allocates its block when it
// has none; the benchmark reaches neither.
int FileRead(int, void*, WORD) { abort(); }
void ReportReadError() { abort(); }
HLOCAL LocalAlloc(UINT, UINT) { abort(); }

// ---- Corpora ----
namespace {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (uint32_t)(s >> 11);
  }
};

Bytes Text(size_t size, uint64_t seed) {
  static const char* words[] = {"the",    "of",      "and",    "to",      "in",        "archive", "setup",
                                "window", "program", "folder", "extract", "compressed", "file",    "data",
                                "user",   "message", "dialog", "version", "install",   "drive",   "system",
                                "is",     "a",       "for",    "with",    "when",      "that",    "this"};
  Rng r(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const char* w = words[r.Next() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + strlen(w));
    uint32_t p = r.Next() % 24;
    if (p == 0) {
      char number[16];
      int n = snprintf(number, sizeof number, " %u", r.Next() % 100000);
      out.insert(out.end(), number, number + n);
    }
    out.push_back(p == 1 ? '\n' : p == 2 ? ',' : p == 3 ? '.' : ' ');
  }
  out.resize(size);
  return out;
}

// Regular files of /usr/bin in name order, concatenated up to `size` bytes.
Bytes Programs(size_t size) {
  std::vector<std::string> names;
  if (DIR* d = opendir("/usr/bin")) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  Bytes out;
  for (const std::string& n : names) {
    std::string path = "/usr/bin/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) continue;
    size_t at = out.size();
    out.resize(at + st.st_size);
    out.resize(at + fread(out.data() + at, 1, st.st_size, f));
    fclose(f);
    if (out.size() >= size) break;
  }
  if (out.size() > size) out.resize(size);
  return out;
}

Bytes Random(size_t size, uint64_t seed) {
  Rng r(seed);
  Bytes out(size);
  for (auto& b : out) b = (uint8_t)r.Next();
  return out;
}

Bytes Deflate(const Bytes& data, int level) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One corpus: its streams (one per file) and the bytes each decodes to.
struct Corpus {
  std::vector<Bytes> streams;
  std::vector<Bytes> originals;
  size_t totalOutput = 0;
  bool encrypted = false;
  void Add(Bytes data) {
    streams.push_back(Deflate(data, 6));
    totalOutput += data.size();
    originals.push_back(std::move(data));
  }
};

Corpus& LargeText() {
  static Corpus c = [] { Corpus c; c.Add(Text(48u << 20, 1)); return c; }();
  return c;
}
Corpus& ProgramMix() {
  static Corpus c = [] { Corpus c; c.Add(Programs(48u << 20)); return c; }();
  return c;
}
Corpus& SmallFiles() {
  static Corpus c = [] {
    Corpus c;
    Bytes programs = Programs(8u << 20);
    Rng r(7);
    size_t at = 0;
    for (int i = 0; i < 3000; i++) {
      size_t size = 200 + r.Next() % 12000;
      if (i % 2) {
        c.Add(Text(size, 100 + i));
      } else {
        if (at + size > programs.size()) at = 0;
        c.Add(Bytes(programs.begin() + at, programs.begin() + at + size));
        at += size;
      }
    }
    return c;
  }();
  return c;
}
// The large text, enciphered with the traditional ZIP cipher under a password.
const char kPassword[] = "tarvix";
Corpus& EncryptedText() {
  static Corpus c = [] {
    static uint32_t crcTable[8 * 256];   // eight slicing tables
    sfx.Crc32Table = crcTable;   // the cipher's key update uses the CRC table
    BuildCrc32Table();
    Corpus c;
    c.encrypted = true;
    c.Add(Text(48u << 20, 1));
    InitKeys(kPassword);
    for (uint8_t& byte : c.streams[0]) {
      uint8_t plain = byte;
      byte = plain ^ DecryptByte();
      UpdateKeys(plain);
    }
    return c;
  }();
  return c;
}

Corpus& Incompressible() {
  static Corpus c = [] { Corpus c; c.Add(Random(24u << 20, 3)); return c; }();
  return c;
}

std::vector<uint8_t> window(WINDOW_BLOCK_SIZE);
Bytes output;

size_t DecodeOurs(const Bytes& stream, size_t capacity, bool encrypted) {
  if (encrypted) InitKeys(kPassword);
  size_t produced;
  int result = DecodeFromMemory(stream.data(), stream.size(), BENCH_CHUNK, encrypted ? DecryptInput : 0,
                                window.data(), output.data(), capacity, &produced);
  return result == 0 ? produced : 0;
}

// zlib gets an encrypted stream deciphered by the same cipher, in one buffer, first.
Bytes deciphered;
size_t DecodeZlib(z_stream* z, const Bytes& stream, size_t capacity, bool encrypted) {
  const uint8_t* input = stream.data();
  if (encrypted) {
    deciphered.assign(stream.begin(), stream.end());
    InitKeys(kPassword);
    for (size_t at = 0; at < deciphered.size(); at += BENCH_CHUNK)
      DecryptInput(deciphered.data() + at, (WORD)std::min<size_t>(BENCH_CHUNK, deciphered.size() - at));
    input = deciphered.data();
  }
  inflateReset(z);
  z->next_in = const_cast<uint8_t*>(input);
  z->avail_in = (uInt)stream.size();
  z->next_out = output.data();
  z->avail_out = (uInt)capacity;
  return inflate(z, Z_FINISH) == Z_STREAM_END ? z->total_out : 0;
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void RunCorpus(benchmark::State& state, Corpus& corpus) {
  size_t largest = 0;
  for (const Bytes& o : corpus.originals) largest = std::max(largest, o.size());
  output.resize(largest);
  z_stream z = {};
  inflateInit2(&z, -15);
  // Both decoders must give back exactly what was compressed before any time counts.
  for (size_t i = 0; i < corpus.streams.size(); i++) {
    size_t n = DecodeOurs(corpus.streams[i], corpus.originals[i].size(), corpus.encrypted);
    if (n != corpus.originals[i].size() || memcmp(output.data(), corpus.originals[i].data(), n) != 0) {
      state.SkipWithError("our decode differs from the original");
      return;
    }
    n = DecodeZlib(&z, corpus.streams[i], corpus.originals[i].size(), corpus.encrypted);
    if (n != corpus.originals[i].size()) {
      state.SkipWithError("zlib's decode differs from the original");
      return;
    }
  }
  // Processor time of this thread: the machine is shared, so wall time would count others' work.
  double oursSeconds = 0, zlibSeconds = 0;
  for (auto _ : state) {
    double t0 = ThreadSeconds();
    for (size_t i = 0; i < corpus.streams.size(); i++) DecodeOurs(corpus.streams[i], corpus.originals[i].size(), corpus.encrypted);
    double t1 = ThreadSeconds();
    for (size_t i = 0; i < corpus.streams.size(); i++) DecodeZlib(&z, corpus.streams[i], corpus.originals[i].size(), corpus.encrypted);
    double t2 = ThreadSeconds();
    oursSeconds += t1 - t0;
    zlibSeconds += t2 - t1;
  }
  inflateEnd(&z);
  double megabytes = (double)corpus.totalOutput * (double)state.iterations() / 1e6;
  state.counters["ours_MB/s"] = megabytes / oursSeconds;
  state.counters["zlib_MB/s"] = megabytes / zlibSeconds;
  state.counters["ratio"] = zlibSeconds / oursSeconds;
  state.counters["output_MB"] = (double)corpus.totalOutput / 1e6;
}

void BM_LargeText(benchmark::State& s) { RunCorpus(s, LargeText()); }
void BM_ProgramMix(benchmark::State& s) { RunCorpus(s, ProgramMix()); }
void BM_SmallFiles(benchmark::State& s) { RunCorpus(s, SmallFiles()); }
void BM_Incompressible(benchmark::State& s) { RunCorpus(s, Incompressible()); }
void BM_EncryptedText(benchmark::State& s) { RunCorpus(s, EncryptedText()); }

}  // namespace

BENCHMARK(BM_LargeText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProgramMix)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Incompressible)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncryptedText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The report names how the decoder was built: bench_inflate with -O2, bench_inflate_stub with
// the shipped stub's flags.
int main(int argc, char** argv) {
#ifdef DECODER_STUB_FLAGS
  benchmark::AddCustomContext("decoder build", "the stub's flags (-Oz)");
#else
  benchmark::AddCustomContext("decoder build", "-O2");
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

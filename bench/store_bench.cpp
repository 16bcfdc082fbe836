// The store file at realistic sizes: LoadStore and SaveStore with the file included,
// against pugixml parsing the same file (every value copied into a std::string) and
// writing the same document with CR LF line breaks through the same safe file write
// (temporary file, flush to disk, rename). The "Text" cases leave the file out on both
// sides; the "Reference" cases run the general way through TXMLStore.
//
// After the benchmarks, one LoadStore of each file is timed and its peak memory measured
// in a fresh process (this program started again with --peak-load), as at start-up.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "store/StoreFile.h"
#include "store/StoreFileInternal.h"
#include "store/StoreIO.h"

namespace {

struct TFixture {
  std::string Folder;
  THistory History;
  std::vector<std::string> Folders;
  TOptions Options;
  std::size_t FileSize = 0;
};

std::string BaseFolder() {
  static const std::string base = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/";
  }();
  return base;
}

// Values shaped like a real history: video pages, folders, format selectors with "<"
// (escaped on writing), titles of a few dozen bytes, percentages and OLE dates.
std::unique_ptr<TDLInfo> RealisticItem(int i) {
  auto d = std::make_unique<TDLInfo>();
  char id[16];
  std::snprintf(id, sizeof id, "%011d", i * 7919 % 99999989);
  d->ID = id;
  d->Address = std::string("https://www.youtube.com/watch?v=") + id;
  d->Folder = i % 3 ? "/home/user/Videos/" : "/home/user/Videos/Music & Concerts/";
  d->Format = i % 2 ? "bestvideo[height<=1080]+bestaudio/best" : "best";
  d->Site = "youtube";
  d->State = i % 10 ? dlsDownloaded : dlsFailed;
  d->Watched = i % 4 == 0;
  d->Filename = "Some Video Title With A Few Words, Part " + std::to_string(i) + "-" + id + ".mp4";
  d->Progress = i % 10 ? 100.0 : 57.3;
  d->Created = 45000.0 + i / 1000.0 + 0.123456789;
  d->Added = 45000.0 + i / 997.0 + 0.987654321;
  return d;
}

TFixture& Fixture(int entries) {
  static std::map<int, std::unique_ptr<TFixture>> fixtures;
  auto& f = fixtures[entries];
  if (!f) {
    f = std::make_unique<TFixture>();
    f->Folder = BaseFolder() + std::to_string(entries) + "/";
    f->Options.SetDefaults();
    for (int i = 0; i < entries; ++i) f->History.push_back(RealisticItem(i));
    f->Folders = {"/home/user/Videos/Music & Concerts/", "/media/usb/", "/srv/share/films/"};
    SaveStore(f->Folder, f->History, f->Folders, f->Options);
    f->FileSize = std::filesystem::file_size(f->Folder + kStoreFileName);
  }
  return *f;
}

long MinorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Page faults per iteration: memory the loop takes fresh from the system each time.
struct TFaults {
  long Start = MinorFaults();
  void Report(benchmark::State& state) const {
    state.counters["faults"] = double(MinorFaults() - Start) / double(state.iterations());
  }
};

void Counters(benchmark::State& state, const TFixture& f, int entries) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.FileSize));
  state.counters["entries"] = entries;
  state.counters["per_entry"] = benchmark::Counter(
      entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What a load made is freed outside the measured time, on both sides: the program keeps
// a loaded history for the whole session, and freeing 100,000 records spread over memory
// that no longer fits the cache costs almost half as much again as reading them.
template <class... T>
void FreeUntimed(benchmark::State& state, T&... results) {
  state.PauseTiming();
  ((results = T{}), ...);
  state.ResumeTiming();
}

template <auto Load>
void LoadCase(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  const TFaults faults;
  for (auto _ : state) {
    THistory history;
    std::vector<std::string> folders;
    TOptions options;
    options.SetDefaults();
    Load(f.Folder, history, folders, options);
    if (history.size() != std::size_t(n)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(&history);
    FreeUntimed(state, history, folders);
  }
  faults.Report(state);
  Counters(state, f, n);
}

template <auto Save>
void SaveCase(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  for (auto _ : state) Save(f.Folder, f.History, f.Folders, f.Options);
  Counters(state, f, n);
}

void BM_LoadStore(benchmark::State& state) {
  LoadCase<LoadStore>(state);
}
void BM_LoadStoreReference(benchmark::State& state) {
  LoadCase<StoreFile::LoadStoreReference>(state);
}
void BM_SaveStore(benchmark::State& state) {
  SaveCase<SaveStore>(state);
}
void BM_SaveStoreReference(benchmark::State& state) {
  SaveCase<StoreFile::SaveStoreReference>(state);
}

// The file's text already in memory.
void BM_LoadStoreText(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  std::string text;
  StoreIO::ReadWholeFile(f.Folder + kStoreFileName, text);
  const TFaults faults;
  for (auto _ : state) {
    THistory history;
    std::vector<std::string> folders;
    TOptions options;
    if (!StoreFile::ParseStoreText(text, history, folders, options) ||
        history.size() != std::size_t(n))
      state.SkipWithError("not read");
    benchmark::DoNotOptimize(&history);
    FreeUntimed(state, history, folders);
  }
  faults.Report(state);
  Counters(state, f, n);
}

void BM_SaveStoreText(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  for (auto _ : state) {
    std::string text = StoreFile::StoreText(f.History, f.Folders, f.Options, '.');
    benchmark::DoNotOptimize(text.data());
  }
  Counters(state, f, n);
}

void CopyValues(const pugi::xml_node& root, std::vector<std::string>& out) {
  for (pugi::xml_node n = root.first_child(); n;) {
    out.emplace_back(n.name());
    for (const pugi::xml_attribute& a : n.attributes()) {
      out.emplace_back(a.name());
      out.emplace_back(a.value());
    }
    if (n.type() == pugi::node_pcdata) out.emplace_back(n.value());
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling() && n != root) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

void BM_PugixmlLoad(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  const std::string path = f.Folder + kStoreFileName;
  for (auto _ : state) {
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_file(path.c_str(), pugi::parse_default | pugi::parse_declaration))
      state.SkipWithError("parse failed");
    std::vector<std::string> values;
    CopyValues(*doc, values);
    benchmark::DoNotOptimize(values.data());
    FreeUntimed(state, doc, values);
  }
  Counters(state, f, n);
}

void BM_PugixmlLoadText(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  std::string text;
  StoreIO::ReadWholeFile(f.Folder + kStoreFileName, text);
  for (auto _ : state) {
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration))
      state.SkipWithError("parse failed");
    std::vector<std::string> values;
    CopyValues(*doc, values);
    benchmark::DoNotOptimize(values.data());
    FreeUntimed(state, doc, values);
  }
  Counters(state, f, n);
}

// Collects the text with CR LF line breaks.
struct TCrLfWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < size; ++i) {
      if (p[i] == '\n') Text += '\r';
      Text += p[i];
    }
  }
};

std::string PugixmlText(const pugi::xml_document& doc, std::size_t size) {
  TCrLfWriter w;
  w.Text.reserve(size + 1024);
  doc.save(w, "\t", pugi::format_indent | pugi::format_no_declaration);
  return std::move(w.Text);
}

void PugixmlSaveCase(benchmark::State& state, bool withFile) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  pugi::xml_document doc;
  doc.load_file((f.Folder + kStoreFileName).c_str(), pugi::parse_default | pugi::parse_declaration);
  const std::string path = f.Folder + "pugixml.xml";
  for (auto _ : state) {
    const std::string text = PugixmlText(doc, f.FileSize);
    // The same safe write as SaveStore's.
    if (withFile) StoreIO::WriteWholeFile(path, text);
    benchmark::DoNotOptimize(text.data());
  }
  Counters(state, f, n);
}

void BM_PugixmlSave(benchmark::State& state) {
  PugixmlSaveCase(state, true);
}
void BM_PugixmlSaveText(benchmark::State& state) {
  PugixmlSaveCase(state, false);
}

// The largest resident size of this process image so far, in KiB. Read from the kernel's
// high-water mark of the address space, which a new program image starts afresh (the
// rusage figure would carry the forking parent's size over).
long PeakResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// In a process of its own, as at the program's start: the time of one LoadStore and the
// largest resident size before and after it, and what the load added as a multiple of
// the file's size.
int PeakLoad(const std::string& folder, bool reference) {
  const long before = PeakResidentKiB();
  THistory history;
  std::vector<std::string> folders;
  TOptions options;
  options.SetDefaults();
  const auto start = std::chrono::steady_clock::now();
  if (reference)
    StoreFile::LoadStoreReference(folder, history, folders, options);
  else
    LoadStore(folder, history, folders, options);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const long after = PeakResidentKiB();
  std::error_code ec;
  const auto size = std::filesystem::file_size(folder + kStoreFileName, ec);
  std::printf(
      "%s of %zu entries from %s (%.1f MB) in a fresh process: %.1f ms, peak resident %ld KiB "
      "(%ld KiB before loading), %.2f times the file's size\n",
      reference ? "LoadStoreReference" : "LoadStore", history.size(),
      std::filesystem::path(folder).parent_path().filename().c_str(), double(size) / 1e6,
      took.count(), after, before, double(after - before) * 1024.0 / double(size ? size : 1));
  return 0;
}

// Files that a hand edit, damage or an attacker can leave, each in a folder of its own.
std::string WriteAttackFile(const std::string& name, const std::string& text) {
  const std::string folder = BaseFolder() + name + "/";
  std::filesystem::create_directories(folder);
  std::FILE* f = std::fopen((folder + kStoreFileName).c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
  return folder;
}

std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

void MeasurePeakInFreshProcess(const std::string& folder, bool reference) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const char* mode = reference ? "--peak-load-reference" : "--peak-load";
    ::execl("/proc/self/exe", "morva_store_bench", mode, folder.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
}

}  // namespace

#define MORVA_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
// The writer's saves also at 1,000,000 entries (the history made here, some 640 MB of file).
#define MORVA_SAVE_SIZES MORVA_SIZES->Arg(1000000)
BENCHMARK(BM_LoadStore) MORVA_SIZES;
BENCHMARK(BM_PugixmlLoad) MORVA_SIZES;
BENCHMARK(BM_LoadStoreText) MORVA_SIZES;
BENCHMARK(BM_PugixmlLoadText) MORVA_SIZES;
BENCHMARK(BM_LoadStoreReference) MORVA_SIZES;
BENCHMARK(BM_SaveStore) MORVA_SAVE_SIZES;
BENCHMARK(BM_PugixmlSave) MORVA_SAVE_SIZES;
BENCHMARK(BM_SaveStoreText) MORVA_SAVE_SIZES;
BENCHMARK(BM_PugixmlSaveText) MORVA_SAVE_SIZES;
BENCHMARK(BM_SaveStoreReference) MORVA_SIZES;

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak-load") return PeakLoad(argv[2], false);
  if (argc == 3 && std::string(argv[1]) == "--peak-load-reference") return PeakLoad(argv[2], true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The fixtures' files are written here when no benchmark of that size ran.
  for (const int n : {1000, 10000, 100000}) MeasurePeakInFreshProcess(Fixture(n).Folder, false);
  MeasurePeakInFreshProcess(Fixture(10000).Folder, true);

  // The general way on a real history: the 100,000 entries with the last byte cut off.
  {
    std::string text;
    StoreIO::ReadWholeFile(Fixture(100000).Folder + kStoreFileName, text);
    text.pop_back();
    MeasurePeakInFreshProcess(WriteAttackFile("damaged-100000", text), false);
  }
  // Values nested 16,250 deep (390 KB), each a value the tree copied the whole path for.
  {
    const std::size_t depth = 16250;
    const std::string level = "<a><b type=\"1\">1</b>";
    std::string text = "<store>" + Repeat(level, depth * level.size());
    text += Repeat("</a>", depth * 4) + "</store>";
    MeasurePeakInFreshProcess(WriteAttackFile("nested-values", text), false);
  }
  // 200 MB of empty elements, and 100 MB of values of names no load reads.
  MeasurePeakInFreshProcess(
      WriteAttackFile("empty-elements", "<store>" + Repeat("<a></a>", 200u << 20) + "</store>"),
      false);
  MeasurePeakInFreshProcess(
      WriteAttackFile(
          "unknown-values",
          "<store><options>" + Repeat("<x type=\"1\">1</x>", 100u << 20) + "</options></store>"),
      false);
  std::error_code ec;
  std::filesystem::remove_all(BaseFolder(), ec);
  return 0;
}

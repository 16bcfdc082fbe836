// The store file at realistic sizes: LoadStore and SaveStore with the file included,
// against pugixml parsing the same file (every value copied into a std::string) and
// writing the same document with CR LF line breaks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "store/StoreFile.h"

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

void Counters(benchmark::State& state, const TFixture& f, int entries) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.FileSize));
  state.counters["entries"] = entries;
  state.counters["per_entry"] = benchmark::Counter(
      entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadStore(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  for (auto _ : state) {
    THistory history;
    std::vector<std::string> folders;
    TOptions options;
    options.SetDefaults();
    LoadStore(f.Folder, history, folders, options);
    if (history.size() != std::size_t(n)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(history.data());
  }
  Counters(state, f, n);
}

void BM_SaveStore(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  for (auto _ : state) SaveStore(f.Folder, f.History, f.Folders, f.Options);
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
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_declaration))
      state.SkipWithError("parse failed");
    std::vector<std::string> values;
    CopyValues(doc, values);
    benchmark::DoNotOptimize(values.data());
  }
  Counters(state, f, n);
}

// Writes the text with CR LF line breaks, in one write, flushed to disk like SaveStore.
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

void BM_PugixmlSave(benchmark::State& state) {
  const int n = int(state.range(0));
  TFixture& f = Fixture(n);
  pugi::xml_document doc;
  doc.load_file((f.Folder + kStoreFileName).c_str(), pugi::parse_default | pugi::parse_declaration);
  const std::string path = f.Folder + "pugixml.xml";
  for (auto _ : state) {
    TCrLfWriter w;
    w.Text.reserve(f.FileSize + 1024);
    doc.save(w, "\t", pugi::format_indent | pugi::format_no_declaration);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, w.Text.data(), w.Text.size()) != ssize_t(w.Text.size()) ||
        ::fsync(fd) != 0)
      state.SkipWithError("write failed");
    ::close(fd);
  }
  Counters(state, f, n);
}

}  // namespace

BENCHMARK(BM_LoadStore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveStore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlSave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BaseFolder(), ec);
  return 0;
}

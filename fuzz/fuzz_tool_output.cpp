// Arbitrary tool output through the line splitter and the interpreter, as the worker and
// the GUI thread see it: the input's first byte seeds the sizes of the reads (from one
// byte to a whole 4096-byte read, and turns that bring nothing), the rest is what the tool
// wrote. The job's record lies in a temporary folder. After every batch: no record's file
// name, folder or address holds a NUL, a line break, a C1 control, a line or paragraph separator or
// a bidirectional override or isolate, every state and the progress bar stay in range; then the job ends as it would, settling its records and judging their files.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FakeView.h"
#include "core/MainCore.h"
#include "engine/LineSplitter.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

struct TWorld {
  std::string Folder;
  TFakeView View;
  std::unique_ptr<TMainCore> Core;
  TWorld() {
    char pattern[] = "/tmp/morva-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    Folder = std::string(pattern) + "/";
    // The store folder would lie below a plain file, so job ends save nothing: the
    // target is about the interpretation, not the disk.
    const std::string blocker = Folder + "no-store";
    if (FILE* f = std::fopen(blocker.c_str(), "w")) std::fclose(f);
    Core = std::make_unique<TMainCore>(View, blocker + "/store/", Folder);
  }
  ~TWorld() {
    Core.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
};

bool Clean(const std::string& s) {
  return s.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos &&
         !Text::HoldsHiddenControl(s);
}

void Check(const TMainCore& core, const TFakeView& view) {
  if (core.History().empty()) std::abort();
  for (const auto& item : core.History()) {
    if (!Clean(item->Filename) || !Clean(item->Folder) || !Clean(item->Address)) std::abort();
    if (item->State < dlsNone || item->State > dlsFailed) std::abort();
    if (!std::isfinite(item->Progress)) std::abort();
  }
  if (view.ProgressPos < 0 || view.ProgressPos > 1024) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static TWorld world;
  if (size == 0) return 0;
  TMainCore& core = *world.Core;

  // A fresh job as a job start makes it: one record, the current one, downloading into
  // the temporary folder.
  core.History().clear();
  core.Job().Begin(Platform::NowOle());
  core.Job().SetFormatLines({});
  core.Job().SetCapturingFormats(false);
  core.Jobs().AddOrReuseItem("https://example.org/watch?v=1", core.EntryRequest(TJobKind::Media), false);
  // Earlier records a playlist's entries may restart: one by the playlist's address and
  // an identifier, one by an address of its own.
  for (const auto& [address, id] : {std::pair<const char*, const char*>{"https://example.org/watch?v=1", "one"},
                                    {"https://example.org/clip.mp4#x", ""}}) {
    auto older = std::make_unique<TDLInfo>();
    older->Address = address;
    older->ID = id;
    older->Folder = world.Folder;
    older->State = dlsDownloaded;
    core.History().push_back(std::move(older));
  }

  uint32_t rng = uint32_t(data[0]) * 2654435761u + 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  TLineSplitter splitter;
  std::vector<std::string> lines;
  const auto interpret = [&] {
    bool changed = false;
    for (const std::string& line : lines) core.Jobs().InterpretLine(line, changed);
    lines.clear();
    Check(core, world.View);
  };
  while (!rest.empty()) {
    rng = rng * 1103515245u + 12345u;
    const uint32_t pick = rng >> 16;
    if (pick % 8 == 0) {
      splitter.Idle(lines);
    } else {
      const std::size_t n =
          std::min<std::size_t>(rest.size(), pick % 2 ? 1 + pick % 16 : 1 + pick % 4096);
      splitter.Feed(rest.substr(0, n), lines);
      rest.remove_prefix(n);
    }
    interpret();
  }
  splitter.Finish(lines);
  interpret();

  // The job's end settles its records and judges their files.
  core.Jobs().JobFinished();
  Check(core, world.View);
  for (const auto& item : core.History()) {
    std::string path;
    bool foreign = false;
    if (core.JobFilePath(*item, path, foreign) == (foreign || path.empty())) std::abort();
  }
  return 0;
}

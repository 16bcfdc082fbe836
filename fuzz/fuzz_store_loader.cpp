// The store loader on arbitrary file contents: load, read every value back through the
// getters and the store file's own loader, save, and load the saved file again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/StoreFile.h"
#include "store/xmlStore.h"

namespace {

// One folder per fuzzing process, removed at exit. Kept in memory when available, since
// every save flushes to disk. Held by a pointer that outlives every exit handler.
const std::string& Folder() {
  static const std::string* folder = [] {
    std::filesystem::path base = "/dev/shm";
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::string tmpl = (base / "morva-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    auto* f = new std::string(tmpl + "/");
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(*folder, e);
    });
    return f;
  }();
  return *folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  const std::string path = folder + kStoreFileName;
  WriteFile(path, data, size);

  TXMLStore store("store");
  store.LoadFromFile(path);
  for (int i = 0; i < store.Count(); ++i) {
    const TDataNode n = store.Node(i);
    bool b;
    int32_t v;
    double d;
    std::string s;
    if (!store.GetBool(n.Name, n.Path, b, n.Id) || !store.GetInt(n.Name, n.Path, v, n.Id) ||
        !store.GetFloat(n.Name, n.Path, d, n.Id) || !store.GetString(n.Name, n.Path, s, n.Id))
      std::abort();  // every loaded node must be found by its own key
  }
  store.SaveToFile(folder + "saved.xml");
  TXMLStore again("store");
  again.LoadFromFile(folder + "saved.xml");

  THistory history;
  std::vector<std::string> folders;
  TOptions options;
  options.SetDefaults();
  LoadStore(folder, history, folders, options);
  SaveStore(folder, history, folders, options);
  return 0;
}

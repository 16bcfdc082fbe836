// The store file's direct reader against the general one: whatever text the direct
// reader accepts must give exactly the records, folders and settings the general reader
// and getters give, and the direct writer's text for them must read back the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/StoreFileInternal.h"
#include "store/xmlStore.h"
#include "util/TextUtil.h"

namespace {

struct TState {
  THistory History;
  std::vector<std::string> Folders;
  TOptions Options;
};

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const TState& a, const TState& b) {
  if (a.Folders != b.Folders || !(a.Options == b.Options)) return false;
  if (a.History.size() != b.History.size()) return false;
  for (std::size_t i = 0; i < a.History.size(); ++i) {
    const TDLInfo& x = *a.History[i];
    const TDLInfo& y = *b.History[i];
    if (x.Address != y.Address || x.Folder != y.Folder || x.Filename != y.Filename ||
        x.Format != y.Format || x.Site != y.Site || x.ID != y.ID || x.State != y.State ||
        x.Watched != y.Watched || x.Kind != y.Kind || !SameBits(x.Progress, y.Progress) ||
        !SameBits(x.Added, y.Added) || !SameBits(x.Created, y.Created))
      return false;
  }
  return true;
}

TState ReadGeneral(std::string_view text) {
  TState s;
  TXMLStore store("store");
  store.ParseText(text);
  for (const auto& top : store.Root.Children)
    if (Text::SameTextAscii(top->Name, store.RootName())) {
      store.ReadElements(top->Children, {}, {});
      break;
    }
  StoreFile::ReadStore(store, s.History, s.Folders, s.Options);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TState direct;
  if (!StoreFile::ParseStoreText(text, direct.History, direct.Folders, direct.Options)) return 0;
  if (!Same(direct, ReadGeneral(text))) std::abort();

  const std::string again =
      StoreFile::StoreText(direct.History, direct.Folders, direct.Options, '.');
  TState back;
  if (!StoreFile::ParseStoreText(again, back.History, back.Folders, back.Options)) std::abort();
  if (!Same(back, ReadGeneral(again))) std::abort();
  return 0;
}

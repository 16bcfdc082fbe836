// The store file's bounded loader against the element tree read by the getters: for any
// text both must give exactly the same records, folders and settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "StoreState.h"
#include "store/StoreFileInternal.h"
#include "store/xmlStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TStoreState tree;
  {
    TXMLStore store("store");
    store.LoadFromText(text);
    StoreFile::ReadStore(store, tree.History, tree.Folders, tree.Options);
  }
  TStoreState bounded;
  std::string copy(text);
  StoreFile::ReadStoreBounded(copy, "store", bounded.History, bounded.Folders, bounded.Options);
  if (!StateDifference(tree, bounded).empty()) std::abort();
  return 0;
}

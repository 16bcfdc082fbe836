// The store file's direct reader against the general one: whatever text the direct
// reader accepts must give exactly the records, folders and settings the general reader
// and getters give, and the direct writer's text for them must read back the same again.
// Read in pieces (of a size the input chooses), it must take and give the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "StoreState.h"
#include "store/StoreFileInternal.h"
#include "store/xmlStore.h"

namespace {

using TState = TStoreState;

bool Same(const TState& a, const TState& b) {
  return StateDifference(a, b).empty();
}

bool ParseInPieces(std::string_view text, std::size_t piece, TState& s) {
  std::size_t at = 0;
  const StoreFile::TChunkSource source = [&](char* buf, std::size_t room) {
    const std::size_t n = std::min({room, piece, text.size() - at});
    std::memcpy(buf, text.data() + at, n);
    at += n;
    return n;
  };
  return StoreFile::ParseStoreStream(source, piece, text.size(), s.History, s.Folders, s.Options);
}

TState ReadGeneral(std::string_view text) {
  TState s;
  TXMLStore store("store");
  store.LoadFromText(text);
  StoreFile::ReadStore(store, s.History, s.Folders, s.Options);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TState direct, pieces;
  const bool taken = StoreFile::ParseStoreText(text, direct.History, direct.Folders, direct.Options);
  const std::size_t piece = 1 + (size ? data[size - 1] % 64 : 0);
  if (ParseInPieces(text, piece, pieces) != taken) std::abort();
  if (!taken) return 0;
  if (!Same(direct, ReadGeneral(text)) || !Same(pieces, direct)) std::abort();

  const std::string again =
      StoreFile::StoreText(direct.History, direct.Folders, direct.Options, '.');
  TState back;
  if (!StoreFile::ParseStoreText(again, back.History, back.Folders, back.Options)) std::abort();
  if (!Same(back, ReadGeneral(again))) std::abort();
  return 0;
}

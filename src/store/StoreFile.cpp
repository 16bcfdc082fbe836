#include "store/StoreFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Platform.h"
#include "store/StoreFileInternal.h"
#include "store/StoreIO.h"
#include "store/StoreRead.h"
#include "store/StoreSchema.h"
#include "store/xmlStore.h"
#include "util/TextUtil.h"

namespace {

using namespace StoreSchema;

// The general store's getters as a source of the values a load reads.
class TStoreSource {
 public:
  explicit TStoreSource(TXMLStore& store) : FStore(store) {}

  bool Bool(TFieldId f, TPlace p, int32_t id, bool& v) {
    return FStore.GetBool(std::string(kFieldNames[f]), PathOf(p), v, IdText(id));
  }
  bool Int(TFieldId f, TPlace p, int32_t id, int32_t& v) {
    return FStore.GetInt(std::string(kFieldNames[f]), PathOf(p), v, IdText(id));
  }
  bool Float(TFieldId f, TPlace p, int32_t id, double& v) {
    return FStore.GetFloat(std::string(kFieldNames[f]), PathOf(p), v, IdText(id));
  }
  bool String(TFieldId f, TPlace p, int32_t id, std::string& v) {
    return FStore.GetString(std::string(kFieldNames[f]), PathOf(p), v, IdText(id));
  }
  void Release(TPlace, int32_t) {}

  std::vector<int32_t> PresentIds(TPlace place, int32_t count) {
    std::vector<int32_t> ids;
    FStore.ForEachNodeAt(PathOf(place), [&](const TDataNode& n) {
      int32_t id = 0;
      if (StoreRead::ParseIndex(n.Id, id) && id < count && FieldOf(n.Name, place) != fNone)
        ids.push_back(id);
    });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }

 private:
  const std::string& IdText(int32_t id) {
    if (id < 0) {
      FId.clear();
    } else {
      char buf[16];
      FId.assign(buf, std::to_chars(buf, buf + sizeof buf, id).ptr);
    }
    return FId;
  }

  TXMLStore& FStore;
  std::string FId;
};

// One setter call, by the member's stored type.
template <class T>
void Set(TXMLStore& store, std::string_view name, TPlace place, const T& value,
         const std::string& id) {
  using S = TStoredType<T>;
  const S& v = TStored<T>::Put(value);
  const std::string key(name);
  if constexpr (std::is_same_v<S, bool>)
    store.SetBool(key, PathOf(place), v, id);
  else if constexpr (std::is_same_v<S, int32_t>)
    store.SetInt(key, PathOf(place), v, id);
  else if constexpr (std::is_same_v<S, double>)
    store.SetFloat(key, PathOf(place), v, id);
  else
    store.SetString(key, PathOf(place), v, id);
}

template <TPlace P, class R>
void SetRecord(TXMLStore& store, const R& record, const std::string& id) {
  ForEachField<P>(
      [&](const auto& field, TFieldId) { Set(store, field.Name, P, field.Of(record), id); });
}

}  // namespace

namespace StoreFile {

void ReadStore(TXMLStore& store, THistory& history, std::vector<std::string>& folders,
               TOptions& options) {
  TStoreSource source(store);
  StoreRead::ReadFrom(source, history, folders, options);
}

void FillStore(TXMLStore& store, const THistory& history, const std::vector<std::string>& folders,
               const TOptions& options) {
  SetRecord<plOptions>(store, options, {});
  store.SetInt(std::string(kCountName), PathOf(plHistory), int32_t(history.size()));
  for (std::size_t i = 0; i < history.size(); ++i)
    SetRecord<plHistoryItem>(store, *history[i], std::to_string(i));
  store.SetInt(std::string(kCountName), PathOf(plFolders), int32_t(folders.size()));
  for (std::size_t i = 0; i < folders.size(); ++i)
    SetRecord<plFolderItem>(store, folders[i], std::to_string(i));
}

void LoadStoreReference(const std::string& storeFolder, THistory& history,
                        std::vector<std::string>& folders, TOptions& options) {
  if (!Platform::DirectoryExists(storeFolder)) return;
  TXMLStore store{std::string(kRootName)};
  try {
    store.LoadFromFile(storeFolder + kStoreFileName);
  } catch (const EXMLFileError& e) {
    throw EStoreError(e.what());
  }
  // Everything goes into locals first: the caller's state changes only once all is read.
  TOptions newOptions = options;
  THistory newHistory;
  std::vector<std::string> newFolders;
  ReadStore(store, newHistory, newFolders, newOptions);
  options = std::move(newOptions);
  history = std::move(newHistory);
  folders = std::move(newFolders);
}

void SaveStoreReference(const std::string& storeFolder, const THistory& history,
                        const std::vector<std::string>& folders, const TOptions& options) {
  if (!Platform::DirectoryExists(storeFolder) && !Platform::ForceDirectories(storeFolder)) return;
  TXMLStore store{std::string(kRootName)};
  FillStore(store, history, folders, options);
  try {
    store.SaveToFile(storeFolder + kStoreFileName);
  } catch (const EXMLFileError& e) {
    throw EStoreError(e.what());
  }
}

}  // namespace StoreFile

namespace {

// Whether the text ends with the root's end tag, blanks after it aside.
bool EndsWithRootEnd(std::string_view text) {
  const std::string end = "</" + std::string(kRootName) + ">";
  const std::string_view t = Text::TrimView(text);
  return t.size() >= end.size() && Text::SameTextAscii(t.substr(t.size() - end.size()), end);
}

// Pieces that stay in the processor's cache while they are read. A fresh buffer of the
// whole file's size costs a page fault per page and more than the parsing at 100,000
// entries.
constexpr std::size_t kReadChunk = std::size_t(256) << 10;

// Morva writes its store in UTF-8. On Windows an older Morva wrote the names in the ANSI
// code page, under the same UTF-8 declaration: a value that is no valid UTF-8 is read in
// that code page. Elsewhere the bytes stay as they are.
#ifdef _WIN32
template <TPlace P, class R>
void ReadCodePageTexts(R& record) {
  ForEachField<P>([&](const auto& field, TFieldId) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field.Of(record))>, std::string>) {
      auto& text = field.Of(record);
      if (!Text::IsUtf8(text)) text = Platform::FromCodePage(text, 0 /* CP_ACP */);
    }
  });
}
#endif

template <class THistoryList>
void ReadCodePage([[maybe_unused]] THistoryList& history,
                  [[maybe_unused]] std::vector<std::string>& folders,
                  [[maybe_unused]] TOptions& options) {
#ifdef _WIN32
  ReadCodePageTexts<plOptions>(options);
  for (auto& item : history) ReadCodePageTexts<plHistoryItem>(*item);
  for (auto& folder : folders)
    if (!Text::IsUtf8(folder)) folder = Platform::FromCodePage(folder, 0);
#endif
}

TStoreLoad LoadStoreText(const std::string& path, THistory& history,
                         std::vector<std::string>& folders, TOptions& options) {
  TStoreLoad result;
  TOptions newOptions = options;
  THistory newHistory;
  std::vector<std::string> newFolders;
  {
    StoreIO::TFileReader file;
    result.Exists = file.Open(path, kStoreSizeLimit);
    const StoreFile::TChunkSource source = [&file](char* buf, std::size_t room) {
      return file.Read(buf, room);
    };
    if (result.Exists && StoreFile::ParseStoreStream(source, kReadChunk, std::size_t(file.Size()),
                                                     newHistory, newFolders, newOptions)) {
      ReadCodePage(newHistory, newFolders, newOptions);
      options = std::move(newOptions);
      history = std::move(newHistory);
      folders = std::move(newFolders);
      return result;
    }
  }
  // Not the layout the program writes (edited by hand, or damaged): the general reader
  // makes what it can of the whole text, read again. A missing file reads as no text,
  // which the general way turns into the defaults.
  std::string text;
  if (result.Exists) StoreIO::ReadWholeFile(path, text, kStoreSizeLimit);
  newOptions = options;
  const bool blank = Text::TrimView(text).empty(), ended = EndsWithRootEnd(text);
  const bool broken = StoreFile::ReadStoreBounded(text, std::string(kRootName), newHistory,
                                                  newFolders, newOptions);
  ReadCodePage(newHistory, newFolders, newOptions);
  result.Damaged = !blank && (broken || !ended);
  options = std::move(newOptions);
  history = std::move(newHistory);
  folders = std::move(newFolders);
  return result;
}

}  // namespace

TStoreLoad LoadStore(const std::string& storeFolder, THistory& history,
                     std::vector<std::string>& folders, TOptions& options) {
  if (!Platform::DirectoryExists(storeFolder)) return {};
  const std::string path = storeFolder + kStoreFileName;
  try {
    return LoadStoreText(path, history, folders, options);
  } catch (const EXMLFileError& e) {
    throw EStoreError(e.what());
  } catch (const std::bad_alloc&) {
    throw EStoreError("Cannot read \"" + path + "\": not enough memory");
  } catch (const std::exception& e) {
    throw EStoreError("Cannot read \"" + path + "\": " + e.what());
  }
}

namespace {

template <class THistoryList>
void SaveHistory(const std::string& storeFolder, const THistoryList& history,
                 const std::vector<std::string>& folders, const TOptions& options) {
  if (!Platform::DirectoryExists(storeFolder) && !Platform::ForceDirectories(storeFolder)) return;
  const std::string text =
      StoreFile::StoreText(history, folders, options, Platform::DecimalSeparator());
  try {
    StoreIO::WriteWholeFile(storeFolder + kStoreFileName, text);
  } catch (const EXMLFileError& e) {
    throw EStoreError(e.what());
  }
}

}  // namespace

void SaveStore(const std::string& storeFolder, const THistory& history,
               const std::vector<std::string>& folders, const TOptions& options) {
  SaveHistory(storeFolder, history, folders, options);
}

TSharedHistory::TSharedHistory(const std::vector<const TDLInfo*>& records) : Count(records.size()) {
  for (std::size_t from = 0; from < Count; from += kRun) {
    auto run = std::make_shared<TRun>();
    const std::size_t to = std::min(Count, from + kRun);
    run->reserve(to - from);
    for (std::size_t b = from; b < to; ++b) run->push_back(records[Count - 1 - b]);
    Runs.push_back(std::move(run));
  }
}

void SaveStoreSnapshot(const std::string& storeFolder, const TSharedHistory& history,
                       const std::vector<std::string>& folders, const TOptions& options) {
  SaveHistory(storeFolder, history, folders, options);
}

TStoreHead LoadStoreHead(const std::string& storeFolder, std::size_t headBytes,
                         THistory& history, TOptions& options) {
  const std::string path = storeFolder + kStoreFileName;
  StoreIO::TFileReader file;
  try {
    // The whole load's own checks (only a regular file, opened without waiting): a store
    // swapped for a pipe after a look at it must not hold the start. The whole load
    // reports what is wrong.
    if (!file.Open(path, kStoreSizeLimit)) return shSmall;
  } catch (const std::exception&) {
    // Refused: read at once, and so told at once, only when it is a small regular file.
    std::error_code ec;
    const std::filesystem::path name = StoreIO::FsPath(path);
    const bool small = std::filesystem::is_regular_file(name, ec) &&
                       std::filesystem::file_size(name, ec) <= headBytes && !ec;
    return small ? shSmall : shLarge;
  }
  if (file.Size() <= headBytes) return shSmall;
  try {
    std::string text(headBytes, '\0');
    std::size_t got = 0;
    while (got < headBytes) {
      const std::size_t n = file.Read(text.data() + got, headBytes - got);
      if (n == 0) break;
      got += n;
    }
    text.resize(got);
    // Up to the last whole record: the cut one would come out with fields missing.
    const std::string itemEnd = "</item>";
    const std::size_t last = text.rfind(itemEnd);
    if (last == std::string::npos) return shLarge;
    text.resize(last + itemEnd.size());
    THistory head;
    std::vector<std::string> folders;
    TOptions headOptions = options;
    StoreFile::ReadStoreBounded(text, std::string(kRootName), head, folders, headOptions);
    ReadCodePage(head, folders, headOptions);
    if (head.empty()) return shLarge;
    history = std::move(head);
    options = headOptions;
  } catch (const std::exception&) {
    return shLarge;
  }
  return shRead;
}

#include "store/StoreFile.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>
#include <utility>

#include "platform/Platform.h"
#include "store/StoreFileInternal.h"
#include "store/StoreIO.h"
#include "store/StoreRead.h"
#include "store/xmlStore.h"
#include "util/TextUtil.h"

namespace {

const char* const kRootName = "store";

const TStringArr kOptionsPath = {"options"};
const TStringArr kHistoryPath = {"history", "items"};
const TStringArr kHistoryItemPath = {"history", "items", "item"};
const TStringArr kFoldersPath = {"folders", "items"};
const TStringArr kFolderItemPath = {"folders", "items", "item"};

// The general store's getters as a source of the values a load reads.
class TStoreSource {
 public:
  explicit TStoreSource(TXMLStore& store) : FStore(store) {}

  bool Bool(StoreRead::TField f, StoreRead::TPlace p, int32_t id, bool& v) {
    return FStore.GetBool(StoreRead::kFieldNames[f], PathOf(p), v, IdText(id));
  }
  bool Int(StoreRead::TField f, StoreRead::TPlace p, int32_t id, int32_t& v) {
    return FStore.GetInt(StoreRead::kFieldNames[f], PathOf(p), v, IdText(id));
  }
  bool Float(StoreRead::TField f, StoreRead::TPlace p, int32_t id, double& v) {
    return FStore.GetFloat(StoreRead::kFieldNames[f], PathOf(p), v, IdText(id));
  }
  bool String(StoreRead::TField f, StoreRead::TPlace p, int32_t id, std::string& v) {
    return FStore.GetString(StoreRead::kFieldNames[f], PathOf(p), v, IdText(id));
  }
  void Release(StoreRead::TPlace, int32_t) {}

  std::vector<int32_t> PresentIds(StoreRead::TPlace place, int32_t count) {
    std::vector<int32_t> ids;
    const TStringArr& path = PathOf(place);
    for (int k = 0; k < FStore.Count(); ++k) {
      const TDataNode& n = FStore.Node(k);
      int32_t id = 0;
      if (StoreRead::ParseIndex(n.Id, id) && id < count &&
          StoreRead::FieldOf(n.Name, place) != StoreRead::fNone &&
          TXMLStore::SamePath(n.Path, path))
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }

 private:
  static const TStringArr& PathOf(StoreRead::TPlace p) {
    switch (p) {
      case StoreRead::plOptions:
        return kOptionsPath;
      case StoreRead::plHistory:
        return kHistoryPath;
      case StoreRead::plHistoryItem:
        return kHistoryItemPath;
      case StoreRead::plFolders:
        return kFoldersPath;
      default:
        return kFolderItemPath;
    }
  }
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

}  // namespace

namespace StoreFile {

void ReadStore(TXMLStore& store, THistory& history, std::vector<std::string>& folders,
               TOptions& options) {
  TStoreSource source(store);
  StoreRead::ReadFrom(source, history, folders, options);
}

void FillStore(TXMLStore& store, const THistory& history, const std::vector<std::string>& folders,
               const TOptions& options) {
  store.SetBool("LimitHistory", kOptionsPath, options.LimitHistory);
  store.SetInt("LimitHistoryCount", kOptionsPath, options.LimitHistoryCount);
  store.SetString("OutputFormat", kOptionsPath, options.OutputFormat);
  store.SetString("Executable", kOptionsPath, options.Executable);

  store.SetInt("count", kHistoryPath, int32_t(history.size()));
  for (std::size_t i = 0; i < history.size(); ++i) {
    const TDLInfo& item = *history[i];
    const std::string id = std::to_string(i);
    store.SetString("address", kHistoryItemPath, item.Address, id);
    store.SetString("folder", kHistoryItemPath, item.Folder, id);
    store.SetString("format", kHistoryItemPath, item.Format, id);
    store.SetString("site", kHistoryItemPath, item.Site, id);
    store.SetString("ID", kHistoryItemPath, item.ID, id);
    store.SetInt("state", kHistoryItemPath, int32_t(item.State), id);
    store.SetBool("watched", kHistoryItemPath, item.Watched, id);
    store.SetString("filename", kHistoryItemPath, item.Filename, id);
    store.SetFloat("progress", kHistoryItemPath, item.Progress, id);
    store.SetFloat("created", kHistoryItemPath, item.Created, id);
    store.SetFloat("added", kHistoryItemPath, item.Added, id);
    store.SetFloat("started", kHistoryItemPath, item.Started, id);
    store.SetString("fileid", kHistoryItemPath, item.FileID, id);
  }

  store.SetInt("count", kFoldersPath, int32_t(folders.size()));
  for (std::size_t i = 0; i < folders.size(); ++i)
    store.SetString("location", kFolderItemPath, folders[i], std::to_string(i));
}

void LoadStoreReference(const std::string& storeFolder, THistory& history,
                        std::vector<std::string>& folders, TOptions& options) {
  if (!Platform::DirectoryExists(storeFolder)) return;
  TXMLStore store(kRootName);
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
  TXMLStore store(kRootName);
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
  const std::string end = std::string("</") + kRootName + ">";
  const std::string_view t = Text::TrimView(text);
  return t.size() >= end.size() && Text::SameTextAscii(t.substr(t.size() - end.size()), end);
}

TStoreLoad LoadStoreText(const std::string& path, THistory& history,
                         std::vector<std::string>& folders, TOptions& options) {
  TStoreLoad result;
  std::string text;
  // A missing file reads as no text, which the general way turns into the defaults.
  result.Exists = StoreIO::ReadWholeFile(path, text, kStoreSizeLimit);
  TOptions newOptions = options;
  THistory newHistory;
  std::vector<std::string> newFolders;
  if (!StoreFile::ParseStoreText(text, newHistory, newFolders, newOptions)) {
    // Not the layout the program writes (edited by hand, or damaged): the general reader
    // makes what it can of it.
    newOptions = options;
    const bool blank = Text::TrimView(text).empty(), ended = EndsWithRootEnd(text);
    const bool broken =
        StoreFile::ReadStoreBounded(text, kRootName, newHistory, newFolders, newOptions);
    result.Damaged = !blank && (broken || !ended);
  }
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

void SaveStore(const std::string& storeFolder, const THistory& history,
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

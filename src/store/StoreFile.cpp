#include "store/StoreFile.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/Platform.h"
#include "store/StoreFileInternal.h"
#include "store/StoreIO.h"
#include "store/xmlStore.h"
#include "util/TextUtil.h"

namespace {

const char* const kRootName = "store";

const TStringArr kOptionsPath = {"options"};
const TStringArr kHistoryPath = {"history", "items"};
const TStringArr kHistoryItemPath = {"history", "items", "item"};
const TStringArr kFoldersPath = {"folders", "items"};
const TStringArr kFolderItemPath = {"folders", "items", "item"};

// A damaged count must not make the loader create millions of empty records: beyond the
// values the file holds every further item would be empty anyway, so the count is
// capped at the number of values read (which keeps the empty records a modest surplus
// yields).
int32_t ItemCount(TXMLStore& store, const TStringArr& path) {
  int32_t n = -1;
  store.GetInt("count", path, n);
  return std::min(n, int32_t(std::max(store.Count(), 0)));
}

// What TXMLStore::LoadFromFile does once it has the file's text.
void LoadStoreText(TXMLStore& store, std::string_view text) {
  store.ParseText(text);
  for (const auto& top : store.Root.Children)
    if (Text::SameTextAscii(top->Name, store.RootName())) {
      store.ReadElements(top->Children, {}, {});
      return;
    }
}

}  // namespace

namespace StoreFile {

void ReadStore(TXMLStore& store, THistory& history, std::vector<std::string>& folders,
               TOptions& options) {
  if (!store.GetBool("LimitHistory", kOptionsPath, options.LimitHistory))
    options.LimitHistory = true;
  if (!store.GetInt("LimitHistoryCount", kOptionsPath, options.LimitHistoryCount))
    options.LimitHistoryCount = 50;
  if (!store.GetString("OutputFormat", kOptionsPath, options.OutputFormat))
    options.OutputFormat = kDefaultOutputFormat;
  if (!store.GetString("Executable", kOptionsPath, options.Executable))
    options.Executable = kDefaultExecutable;

  history.clear();
  const int32_t n = ItemCount(store, kHistoryPath);
  history.reserve(std::size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    auto item = std::make_unique<TDLInfo>();
    const std::string id = std::to_string(i);
    store.GetString("address", kHistoryItemPath, item->Address, id);
    store.GetString("folder", kHistoryItemPath, item->Folder, id);
    store.GetString("format", kHistoryItemPath, item->Format, id);
    store.GetString("site", kHistoryItemPath, item->Site, id);
    store.GetString("ID", kHistoryItemPath, item->ID, id);
    int32_t state = 0;
    store.GetInt("state", kHistoryItemPath, state, id);
    item->State = TDLState(std::clamp<int32_t>(state, dlsNone, dlsFailed));
    store.GetBool("watched", kHistoryItemPath, item->Watched, id);
    store.GetString("filename", kHistoryItemPath, item->Filename, id);
    store.GetFloat("progress", kHistoryItemPath, item->Progress, id);
    store.GetFloat("created", kHistoryItemPath, item->Created, id);
    store.GetFloat("added", kHistoryItemPath, item->Added, id);
    store.GetFloat("started", kHistoryItemPath, item->Started, id);
    store.GetString("fileid", kHistoryItemPath, item->FileID, id);
    history.push_back(std::move(item));
  }

  folders.clear();
  const int32_t m = ItemCount(store, kFoldersPath);
  folders.reserve(std::size_t(std::max(m, 0)));
  for (int32_t i = 0; i < m; ++i) {
    std::string location;
    store.GetString("location", kFolderItemPath, location, std::to_string(i));
    folders.push_back(std::move(location));
  }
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

void LoadStore(const std::string& storeFolder, THistory& history, std::vector<std::string>& folders,
               TOptions& options) {
  if (!Platform::DirectoryExists(storeFolder)) return;
  std::string text;
  try {
    // A missing file reads as no text, which the general way turns into the defaults.
    StoreIO::ReadWholeFile(storeFolder + kStoreFileName, text);
  } catch (const EXMLFileError& e) {
    throw EStoreError(e.what());
  }

  TOptions newOptions = options;
  THistory newHistory;
  std::vector<std::string> newFolders;
  if (!StoreFile::ParseStoreText(text, newHistory, newFolders, newOptions)) {
    // Not the layout the program writes (edited by hand, or damaged): the general reader
    // makes what it can of it.
    newOptions = options;
    TXMLStore store(kRootName);
    LoadStoreText(store, text);
    std::string().swap(text);
    StoreFile::ReadStore(store, newHistory, newFolders, newOptions);
  }
  options = std::move(newOptions);
  history = std::move(newHistory);
  folders = std::move(newFolders);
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

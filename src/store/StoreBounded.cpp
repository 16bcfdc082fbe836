// The general way of reading the store file without its element tree and value list.
// The tree of a hand-edited or damaged file costs some hundred bytes per element, and
// each value copied the names of all elements above it: a file of nested values or of
// millions of empty elements needed many times its size, gigabytes for a few megabytes.
//
// The reader's own state machine runs as for the tree, but only the open elements are
// held, and an element that closes hands up only what a load can still ask for: a value
// of the right name at the right depth, the first one for each key. Elements deeper than
// any value a load reads are only counted. What is kept is thus a part of the file's
// values, and the result equals the tree's read by the getters (the tests compare both).
#include <algorithm>
#include <array>
#include <unordered_map>

#include "store/StoreFileInternal.h"
#include "store/StoreRead.h"
#include "store/XMLFile.h"
#include "store/XMLParse.h"
#include "store/xmlStore.h"
#include "util/TextUtil.h"

namespace StoreFile {

namespace {

using namespace StoreRead;

// Depth 1 is the root element; its sections are at 2, their lists at 3, items at 4 and
// the items' values at 5.
constexpr std::size_t kDeepestValue = 5;

struct TValue {
  TFieldId Field = fNone;
  int32_t Kind = vkNone;
  int32_t Int = 0;
  double Float = 0.0;
  std::string Str;
};

// Values of one container, the first for each field.
using TValues = std::vector<TValue>;

void AddFirst(TValues& values, TValue&& v) {
  for (const TValue& x : values)
    if (x.Field == v.Field) return;
  values.push_back(std::move(v));
}

void AddAllFirst(TValues& values, TValues&& more) {
  if (values.empty()) {
    values = std::move(more);
    return;
  }
  for (TValue& v : more) AddFirst(values, std::move(v));
}

// Items by id, in the order their ids first appeared.
struct TItems {
  std::vector<std::pair<int32_t, TValues>> List;
  std::unordered_map<int32_t, uint32_t> Index;

  void Add(int32_t id, TValues&& values) {
    const auto [it, added] = Index.emplace(id, uint32_t(List.size()));
    if (added)
      List.emplace_back(id, std::move(values));
    else
      AddAllFirst(List[it->second].second, std::move(values));
  }
  void AddAll(TItems&& more) {
    if (List.empty()) {
      *this = std::move(more);
      return;
    }
    for (auto& [id, values] : more.List) Add(id, std::move(values));
  }
  // Once all are read: in id order, without the index, which is as large as the list.
  void Seal() {
    std::sort(List.begin(), List.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    decltype(Index)().swap(Index);
    Sealed = true;
  }
  TValues* Find(int32_t id) {
    if (Sealed) {
      // Items are read in id order: mostly the one last found, or the next.
      for (std::size_t k = Hint; k < List.size() && k <= Hint + 1; ++k)
        if (List[k].first == id) {
          Hint = k;
          return &List[k].second;
        }
      const auto it = std::lower_bound(List.begin(), List.end(), id,
                                       [](const auto& e, int32_t v) { return e.first < v; });
      if (it == List.end() || it->first != id) return nullptr;
      Hint = std::size_t(it - List.begin());
      return &it->second;
    }
    const auto it = Index.find(id);
    return it == Index.end() ? nullptr : &List[it->second].second;
  }
  bool Sealed = false;
  std::size_t Hint = 0;
};

// A list section's values: its count and its items.
struct TList {
  TValues Counts;
  TItems Items;
  void AddAll(TList&& more) {
    AddAllFirst(Counts, std::move(more.Counts));
    Items.AddAll(std::move(more.Items));
  }
};

// An element still open, with what its closed children handed up.
struct TOpen {
  std::string Name;
  std::string Value;  // still escaped; kept where a value can matter
  // The first attribute named "type" or "id" in any letter case, as the tree's lookup
  // finds it; only an attribute of exactly that name replaces its value.
  std::string TypeName, Type, IdName, Id;
  bool HasType = false, HasId = false;

  TValues Values;          // typed children of a name a load reads at this depth
  TList List;              // a section's lists, or a list's items
  TList History, Folders;  // the root's sections
};

class TCollector {
 public:
  explicit TCollector(const std::string& rootName) : FRootName(rootName) {}

  // ---- the reader's events ----
  bool AtRoot() const { return FOpen.empty() && FUncounted == 0; }
  void Open() {
    // Once the store is read, and below the deepest value a load reads, elements are
    // only counted; they are always the innermost ones.
    if (FDone || FUncounted > 0 || FOpen.size() == kDeepestValue) {
      ++FUncounted;
      return;
    }
    TOpen& e = FElements[FOpen.size()];
    e = TOpen();
    FOpen.push_back(&e);
  }
  void Close() {
    if (FUncounted > 0) {
      --FUncounted;
      return;
    }
    TOpen& e = *FOpen.back();
    const std::size_t depth = FOpen.size();
    FOpen.pop_back();
    Finish(e, depth);
  }
  void SetName(const std::string& name) {
    if (TOpen* e = Current()) e->Name = name;
  }
  void SetValue(std::string_view raw) {
    TOpen* e = Current();
    if (e && FOpen.size() >= 3) e->Value.assign(raw);
  }
  void SetAttribute(const std::string& name, std::string_view raw) {
    TOpen* e = Current();
    if (!e) return;
    if (Text::SameTextAscii(name, "type")) {
      if (!e->HasType) {
        e->HasType = true;
        e->TypeName = name;
        e->Type.assign(raw);
      } else if (name == e->TypeName) {
        e->Type.assign(raw);
      }
    } else if (Text::SameTextAscii(name, "id")) {
      if (!e->HasId) {
        e->HasId = true;
        e->IdName = name;
        e->Id.assign(raw);
      } else if (name == e->IdName) {
        e->Id.assign(raw);
      }
    }
  }

  // Ends what the text left open, as the tree keeps it, and makes the values ready to
  // be read.
  bool CloseAll() {
    const bool open = !AtRoot();
    while (!AtRoot()) Close();
    FHistory.Items.Seal();
    FFolders.Items.Seal();
    return open;
  }

  // ---- the values, as a source for the getters' rules ----
  bool Bool(TFieldId f, TPlace p, int32_t id, bool& v) {
    v = false;
    const TValue* x = Find(f, p, id);
    if (x && x->Kind == vkInt) v = x->Int > 0;
    return x != nullptr;
  }
  bool Int(TFieldId f, TPlace p, int32_t id, int32_t& v) {
    v = -1;
    const TValue* x = Find(f, p, id);
    if (x && x->Kind == vkInt) v = x->Int;
    return x != nullptr;
  }
  bool Float(TFieldId f, TPlace p, int32_t id, double& v) {
    v = 0.0;
    const TValue* x = Find(f, p, id);
    if (x && x->Kind == vkFloat) v = x->Float;
    return x != nullptr;
  }
  bool String(TFieldId f, TPlace p, int32_t id, std::string& v) {
    v.clear();
    TValue* x = Find(f, p, id);
    if (x && x->Kind == vkString) v = std::move(x->Str);
    return x != nullptr;
  }
  void Release(TPlace p, int32_t id) {
    if (TValues* values = ItemsOf(p).Find(id)) TValues().swap(*values);
  }
  std::vector<int32_t> PresentIds(TPlace p, int32_t count) {
    std::vector<int32_t> ids;
    // The list is in id order already.
    for (const auto& [id, values] : ItemsOf(p).List) {
      if (id >= count) break;
      for (const TValue& v : values)
        if (FieldOf(kFieldNames[v.Field], p) != fNone) {
          ids.push_back(id);
          break;
        }
    }
    return ids;
  }

 private:
  // A closed element hands up what a load can read of it; everything else goes.
  void Finish(TOpen& e, std::size_t depth) {
    if (FDone) return;
    if (depth == 1) {
      // The first top-level element of the root's name is the store; the rest is ignored.
      if (Text::SameTextAscii(e.Name, FRootName)) {
        FOptions = std::move(e.Values);
        FHistory = std::move(e.History);
        FFolders = std::move(e.Folders);
        FDone = true;
      }
      return;
    }
    TOpen& parent = *FOpen.back();
    const std::string type = e.HasType ? TXMLFile::UnescapeText(e.Type) : std::string();
    if (!type.empty()) {
      // A value; what it contains is never read.
      const TPlace place = depth == 3 ? plOptions : depth == 4 ? plHistory : plHistoryItem;
      TFieldId field = depth < 3 ? fNone : FieldOf(e.Name, place);
      if (depth == 5 && field == fNone) field = FieldOf(e.Name, plFolderItem);
      if (field != fNone) AddFirst(parent.Values, MakeValue(field, type, e.Value));
      return;
    }
    const std::string id = e.HasId ? TXMLFile::UnescapeText(e.Id) : std::string();
    switch (depth) {
      case 2:
        if (Text::SameTextAscii(e.Name, kOptionsName)) {
          if (id.empty()) AddAllFirst(parent.Values, std::move(e.Values));
        } else if (Text::SameTextAscii(e.Name, kHistoryName)) {
          parent.History.AddAll(std::move(e.List));
        } else if (Text::SameTextAscii(e.Name, kFoldersName)) {
          parent.Folders.AddAll(std::move(e.List));
        }
        break;
      case 3:
        if (Text::SameTextAscii(e.Name, kItemsName)) {
          if (id.empty()) AddAllFirst(parent.List.Counts, std::move(e.Values));
          parent.List.Items.AddAll(std::move(e.List.Items));
        }
        break;
      case 4: {
        int32_t index = 0;
        if (!e.Values.empty() && Text::SameTextAscii(e.Name, kItemName) && ParseIndex(id, index))
          parent.List.Items.Add(index, std::move(e.Values));
        break;
      }
      default:
        break;
    }
  }

  static TValue MakeValue(TFieldId field, const std::string& type, const std::string& raw) {
    TValue v;
    v.Field = field;
    v.Kind = TXMLStore::KindFromText(type);
    if (v.Kind != vkNone)
      TXMLStore::ValueFromText(v.Kind, TXMLFile::UnescapeText(raw), v.Int, v.Float, v.Str);
    return v;
  }

  TItems& ItemsOf(TPlace p) { return p == plHistoryItem ? FHistory.Items : FFolders.Items; }

  TValue* Find(TFieldId f, TPlace p, int32_t id) {
    TValues* values = nullptr;
    switch (p) {
      case plOptions:
        values = &FOptions;
        break;
      case plHistory:
        values = &FHistory.Counts;
        break;
      case plFolders:
        values = &FFolders.Counts;
        break;
      default:
        values = ItemsOf(p).Find(id);
        break;
    }
    if (!values) return nullptr;
    for (TValue& v : *values)
      if (v.Field == f) return &v;
    return nullptr;
  }

  const std::string& FRootName;
  TOpen* Current() { return FUncounted > 0 || FOpen.empty() ? nullptr : FOpen.back(); }

  // One record per depth, reused; FOpen points at those of the open elements.
  std::array<TOpen, kDeepestValue> FElements;
  std::vector<TOpen*> FOpen;
  std::size_t FUncounted = 0;
  bool FDone = false;
  TValues FOptions;
  TList FHistory, FFolders;
};

}  // namespace

bool ReadStoreBounded(std::string& text, const std::string& rootName, THistory& history,
                      std::vector<std::string>& folders, TOptions& options) {
  TCollector collector(rootName);
  const bool inTag = XMLParse::Parse(text, collector);
  const bool open = collector.CloseAll();
  // What is kept holds copies: the text can go before the records are made.
  std::string().swap(text);
  ReadFrom(collector, history, folders, options);
  return inTag || open;
}

}  // namespace StoreFile

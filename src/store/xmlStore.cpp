#include "store/xmlStore.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/Platform.h"
#include "store/StoreIO.h"
#include "util/TextUtil.h"

namespace {

constexpr int kCapacityStep = 100;

// FNV-1a, with the length mixed in so that adjacent fields cannot shift into each other.
struct THasher {
  uint64_t H = 1469598103934665603ULL;
  void Byte(unsigned char b) {
    H ^= b;
    H *= 1099511628211ULL;
  }
  void Bytes(std::string_view s) {
    for (const char c : s) Byte(static_cast<unsigned char>(c));
    Length(s.size());
  }
  void LowerBytes(std::string_view s) {
    for (const char c : s) Byte(static_cast<unsigned char>(Text::AsciiLower(c)));
    Length(s.size());
  }
  void Length(std::size_t n) {
    H ^= uint64_t(n) + 0x9E3779B97F4A7C15ULL;
    H *= 1099511628211ULL;
  }
  void Pointer(const void* p) { Length(reinterpret_cast<uintptr_t>(p)); }
};

uint64_t NodeKeyHash(const std::string& name, const TStringArr& path, const std::string& id) {
  THasher h;
  h.Bytes(name);
  h.Bytes(id);
  h.Length(path.size());
  for (const auto& p : path) h.LowerBytes(p);
  return h.H;
}

uint64_t ExactHash(const TElement* parent, std::string_view name) {
  THasher h;
  h.Pointer(parent);
  h.Bytes(name);
  return h.H;
}

uint64_t LikeHash(const TElement* parent, std::string_view name) {
  THasher h;
  h.Pointer(parent);
  h.LowerBytes(name);
  return h.H;
}

uint64_t LikeIdHash(const TElement* parent, std::string_view name, std::string_view id) {
  THasher h;
  h.Pointer(parent);
  h.LowerBytes(name);
  h.LowerBytes(id);
  return h.H;
}

const std::string kTypeAttr = "type";
const std::string kIdAttr = "id";

}  // namespace

// ---- THashIndex --------------------------------------------------------------------

template <class T>
template <class Eq>
const T* TXMLStore::THashIndex<T>::Find(uint64_t hash, const Eq& eq) const {
  if (FSlots.empty()) return nullptr;
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
    const TSlot& s = FSlots[i];
    if (!s.Used) return nullptr;
    if (s.Hash == hash && eq(s.Value)) return &s.Value;
  }
}

template <class T>
template <class Eq>
void TXMLStore::THashIndex<T>::AddFirst(uint64_t hash, T value, const Eq& eq) {
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
    TSlot& s = FSlots[i];
    if (!s.Used) {
      s = {hash, value, true};
      ++FUsed;
      return;
    }
    if (s.Hash == hash && eq(s.Value)) return;
  }
}

template <class T>
void TXMLStore::THashIndex<T>::Grow() {
  std::vector<TSlot> old = std::move(FSlots);
  FSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  const std::size_t mask = FSlots.size() - 1;
  for (const TSlot& s : old) {
    if (!s.Used) continue;
    std::size_t i = std::size_t(s.Hash) & mask;
    while (FSlots[i].Used) i = (i + 1) & mask;
    FSlots[i] = s;
  }
}

template <class T>
void TXMLStore::THashIndex<T>::Clear() {
  FSlots.clear();
  FUsed = 0;
}

// ---- numbers -----------------------------------------------------------------------

std::string TXMLStore::FloatToText(double value, char separator) {
  // to_chars ignores the C locale, which the GUI library sets from the environment.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == '.') c = separator;
  return s;
}

bool TXMLStore::TextToFloat(std::string_view text, double& value) {
  // Either separator reads, so a file written under other regional settings keeps its values.
  char buf[128];
  if (text.empty() || text.size() >= sizeof buf) return false;
  const char sep = Platform::DecimalSeparator();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    buf[i] = (c == ',' || (c == sep && c != 'e' && c != 'E' && c != '-' && c != '+')) ? '.' : c;
  }
  double v = 0.0;
  const auto r = std::from_chars(buf, buf + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != buf + text.size()) return false;
  value = v;
  return true;
}

bool TXMLStore::TextToInt(std::string_view text, int32_t& value) {
  int32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

// ---- nodes -------------------------------------------------------------------------

TXMLStore::TXMLStore(std::string rootName) : FRootName(std::move(rootName)) {
  FNodes.reserve(kCapacityStep);
}

TXMLStore::~TXMLStore() = default;

bool TXMLStore::SamePath(const TStringArr& a, const TStringArr& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!Text::SameTextAscii(a[i], b[i])) return false;
  return true;
}

void TXMLStore::IndexPendingNodes() {
  // Nodes are indexed in list order, and an equal key already present is kept, so the
  // index answers with the first match of a scan.
  for (; FIndexedNodes < FNodes.size(); ++FIndexedNodes) {
    const TDataNode& n = FNodes[FIndexedNodes];
    FNodeIndex.AddFirst(NodeKeyHash(n.Name, n.Path, n.Id), int32_t(FIndexedNodes),
                        [&](int32_t other) {
                          const TDataNode& o = FNodes[std::size_t(other)];
                          return o.Name == n.Name && o.Id == n.Id && SamePath(o.Path, n.Path);
                        });
  }
}

int TXMLStore::FindNode(const std::string& name, const TStringArr& path, const std::string& id) {
  IndexPendingNodes();
  const int32_t* found = FNodeIndex.Find(NodeKeyHash(name, path, id), [&](int32_t i) {
    const TDataNode& o = FNodes[std::size_t(i)];
    return o.Name == name && o.Id == id && SamePath(o.Path, path);
  });
  return found ? *found : -1;
}

int TXMLStore::NewNode() {
  if (int(FNodes.size()) == FCapacity) FCapacity += kCapacityStep;
  // The vector itself grows geometrically: growing it by 100 entries each time would copy
  // the whole list over and over for a long history.
  FNodes.emplace_back();
  return int(FNodes.size()) - 1;
}

int TXMLStore::AddNode(const std::string& name, const TStringArr& path, const std::string& id) {
  const int found = FindNode(name, path, id);
  if (found >= 0) return found;
  const int i = NewNode();
  TDataNode& n = FNodes[std::size_t(i)];
  n.Name = name;
  n.Id = id;
  n.Path = path;
  return i;
}

void TXMLStore::SetBool(const std::string& name, const TStringArr& path, bool value,
                        const std::string& id) {
  SetInt(name, path, value ? 1 : 0, id);
}

void TXMLStore::SetInt(const std::string& name, const TStringArr& path, int32_t value,
                       const std::string& id) {
  TDataNode& n = FNodes[std::size_t(AddNode(name, path, id))];
  n.ValueKind = vkInt;
  n.IntValue = value;
}

void TXMLStore::SetFloat(const std::string& name, const TStringArr& path, double value,
                         const std::string& id) {
  TDataNode& n = FNodes[std::size_t(AddNode(name, path, id))];
  n.ValueKind = vkFloat;
  n.FloatValue = value;
}

void TXMLStore::SetString(const std::string& name, const TStringArr& path, const std::string& value,
                          const std::string& id) {
  TDataNode& n = FNodes[std::size_t(AddNode(name, path, id))];
  n.ValueKind = vkString;
  n.StrValue = value;
}

bool TXMLStore::GetBool(const std::string& name, const TStringArr& path, bool& value,
                        const std::string& id) {
  value = false;
  const int i = FindNode(name, path, id);
  if (i < 0) return false;
  const TDataNode& n = FNodes[std::size_t(i)];
  if (n.ValueKind == vkInt) value = n.IntValue > 0;
  return true;
}

bool TXMLStore::GetInt(const std::string& name, const TStringArr& path, int32_t& value,
                       const std::string& id) {
  value = -1;
  const int i = FindNode(name, path, id);
  if (i < 0) return false;
  const TDataNode& n = FNodes[std::size_t(i)];
  if (n.ValueKind == vkInt) value = n.IntValue;
  return true;
}

bool TXMLStore::GetFloat(const std::string& name, const TStringArr& path, double& value,
                         const std::string& id) {
  value = 0.0;
  const int i = FindNode(name, path, id);
  if (i < 0) return false;
  const TDataNode& n = FNodes[std::size_t(i)];
  if (n.ValueKind == vkFloat) value = n.FloatValue;
  return true;
}

bool TXMLStore::GetString(const std::string& name, const TStringArr& path, std::string& value,
                          const std::string& id) {
  value.clear();
  const int i = FindNode(name, path, id);
  if (i < 0) return false;
  const TDataNode& n = FNodes[std::size_t(i)];
  if (n.ValueKind == vkString) value = n.StrValue;
  return true;
}

// ---- loading -----------------------------------------------------------------------

void TXMLStore::ReadElements(const TPtrArr& elements, const TStringArr& path,
                             const std::string& id) {
  // Walked with an explicit stack: a deeply nested hand-edited file must not exhaust the
  // call stack. Each frame is one container level with the id it passes on.
  struct TFrame {
    const TPtrArr* List;
    std::size_t Next;
    std::string Id;
  };
  TStringArr curPath = path;
  std::vector<TFrame> stack;
  stack.push_back({&elements, 0, id});
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.Next == f.List->size()) {
      stack.pop_back();
      if (!stack.empty()) curPath.pop_back();
      continue;
    }
    const TElement& e = *(*f.List)[f.Next++];
    const std::string& type = e.GetAttribute(kTypeAttr);
    if (type.empty()) {
      curPath.push_back(e.Name);
      stack.push_back({&e.Children, 0, e.GetAttribute(kIdAttr)});
      continue;
    }
    int32_t kind = 0;
    if (!TextToInt(type, kind)) kind = 0;
    kind = kind > vkString ? vkString : (kind < vkNone ? vkNone : kind);
    const int i = NewNode();
    TDataNode& n = FNodes[std::size_t(i)];
    n.Id = f.Id;
    n.Name = e.Name;
    n.Path = curPath;
    n.ValueKind = kind;
    switch (kind) {
      case vkInt:
        if (!TextToInt(e.Value, n.IntValue)) n.IntValue = -1;
        break;
      case vkFloat:
        if (!TextToFloat(e.Value, n.FloatValue)) n.FloatValue = 0.0;
        break;
      case vkString:
        n.StrValue = e.Value;
        break;
      default:
        break;
    }
  }
}

void TXMLStore::LoadFromFile(const std::string& fileName) {
  std::string text;
  if (!StoreIO::ReadWholeFile(fileName, text)) return;
  ParseText(text);
  for (const auto& top : Root.Children) {
    if (Text::SameTextAscii(top->Name, FRootName)) {
      ReadElements(top->Children, {}, {});
      return;
    }
  }
}

// ---- saving ------------------------------------------------------------------------

void TXMLStore::RegisterChild(TElement* child) {
  const TElement* parent = child->Parent;
  const std::string& name = child->Name;
  const std::string& id = child->GetAttribute(kIdAttr);
  // An element's name and id never change after this point while the tree is built.
  FExactIndex.AddFirst(ExactHash(parent, name), child,
                       [&](TElement* o) { return o->Parent == parent && o->Name == name; });
  FLikeIndex.AddFirst(LikeHash(parent, name), child, [&](TElement* o) {
    return o->Parent == parent && Text::SameTextAscii(o->Name, name);
  });
  FLikeIdIndex.AddFirst(LikeIdHash(parent, name, id), child, [&](TElement* o) {
    return o->Parent == parent && Text::SameTextAscii(o->Name, name) &&
           Text::SameTextAscii(o->GetAttribute(kIdAttr), id);
  });
}

TElement* TXMLStore::ChildExact(TElement* parent, const std::string& name) {
  if (TElement* const* found = FExactIndex.Find(ExactHash(parent, name), [&](TElement* o) {
        return o->Parent == parent && o->Name == name;
      }))
    return *found;
  TElement* child = parent->AddChild();
  child->Name = name;
  RegisterChild(child);
  return child;
}

TElement* TXMLStore::ChildLike(TElement* parent, const std::string& name, bool withId,
                               const std::string& id) {
  TElement* const* found =
      withId
          ? FLikeIdIndex.Find(LikeIdHash(parent, name, id),
                              [&](TElement* o) {
                                return o->Parent == parent && Text::SameTextAscii(o->Name, name) &&
                                       Text::SameTextAscii(o->GetAttribute(kIdAttr), id);
                              })
          : FLikeIndex.Find(LikeHash(parent, name), [&](TElement* o) {
              return o->Parent == parent && Text::SameTextAscii(o->Name, name);
            });
  if (found) return *found;
  TElement* child = parent->AddChild();
  child->Name = name;
  if (withId && !id.empty()) child->SetAttribute(kIdAttr, id);
  RegisterChild(child);
  return child;
}

TElement* TXMLStore::ElementFor(TElement* store, const TDataNode& node) {
  const TStringArr& path = node.Path;
  // A typed element straight under the root of a hand-edited file has no path: its
  // value goes back directly under the root element.
  if (path.empty()) return ChildExact(store, node.Name);
  TElement* p = ChildExact(store, path[0]);
  for (std::size_t k = 1; k < path.size(); ++k)
    p = ChildLike(p, path[k], k == path.size() - 1, node.Id);
  return ChildExact(p, node.Name);
}

void TXMLStore::SaveToFile(const std::string& fileName) {
  Root.Clear();
  FExactIndex.Clear();
  FLikeIndex.Clear();
  FLikeIdIndex.Clear();
  TElement* header = Root.GetChild(kXMLHeaderName);
  header->SetAttribute("version", "1.0");
  header->SetAttribute("encoding", "utf-8");
  TElement* store = Root.GetChild(FRootName);
  const char sep = Platform::DecimalSeparator();
  char buf[16];
  for (const TDataNode& n : FNodes) {
    TElement* e = ElementFor(store, n);
    const auto kr = std::to_chars(buf, buf + sizeof buf, n.ValueKind);
    e->SetAttribute(kTypeAttr, std::string(buf, kr.ptr));
    switch (n.ValueKind) {
      case vkInt: {
        const auto r = std::to_chars(buf, buf + sizeof buf, n.IntValue);
        e->Value.assign(buf, r.ptr);
        break;
      }
      case vkFloat:
        e->Value = FloatToText(n.FloatValue, sep);
        break;
      case vkString:
        e->Value = n.StrValue;
        break;
      default:
        break;
    }
  }
  // The indexes point into the tree; drop them so nothing stale survives the save.
  FExactIndex.Clear();
  FLikeIndex.Clear();
  FLikeIdIndex.Clear();
  TXMLFile::SaveToFile(fileName);
}

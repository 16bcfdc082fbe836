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
  // FNV's low bits depend only on the low bits of its input, and the tables index by the
  // low bits: mix the high bits down before use.
  uint64_t Final() const {
    uint64_t h = H;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
  }
};

uint64_t GroupHash(const TStringArr& path, const std::string& id) {
  THasher h;
  h.Bytes(id);
  h.Length(path.size());
  for (const auto& p : path) h.LowerBytes(p);
  return h.Final();
}

uint64_t NameHash(int32_t group, const std::string& name) {
  THasher h;
  h.Length(std::size_t(group));
  h.Bytes(name);
  return h.Final();
}

// Groups up to this size are searched by name directly.
constexpr std::size_t kGroupScanLimit = 16;

uint64_t ExactHash(const TElement* parent, std::string_view name) {
  THasher h;
  h.Pointer(parent);
  h.Bytes(name);
  return h.Final();
}

uint64_t LikeHash(const TElement* parent, std::string_view name) {
  THasher h;
  h.Pointer(parent);
  h.LowerBytes(name);
  return h.Final();
}

uint64_t LikeIdHash(const TElement* parent, std::string_view name, std::string_view id) {
  THasher h;
  h.Pointer(parent);
  h.LowerBytes(name);
  h.LowerBytes(id);
  return h.Final();
}

const std::string kTypeAttr = "type";
const std::string kIdAttr = "id";

}  // namespace

// ---- THashIndex --------------------------------------------------------------------

template <class Eq>
int32_t TXMLStore::THashIndex::Find(uint64_t hash, const Eq& eq) const {
  if (FSlots.empty()) return -1;
  const std::size_t mask = FSlots.size() - 1;
  const auto tag = uint32_t(hash >> 32);
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const TSlot& s = FSlots[i];
    if (s.Value == 0) return -1;
    if (s.Tag == tag && eq(s.Value - 1)) return int32_t(s.Value - 1);
  }
}

template <class Eq>
bool TXMLStore::THashIndex::AddFirst(uint64_t hash, uint32_t value, const Eq& eq) {
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  const std::size_t mask = FSlots.size() - 1;
  const auto tag = uint32_t(hash >> 32);
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    TSlot& s = FSlots[i];
    if (s.Value == 0) {
      s = {tag, value + 1};
      ++FUsed;
      return true;
    }
    if (s.Tag == tag && eq(s.Value - 1)) return false;
  }
}

void TXMLStore::THashIndex::Grow() {
  // Slots keep only the upper half of the hash, which is also where probing starts, so
  // they can be moved without the keys.
  std::vector<TSlot> old = std::move(FSlots);
  FSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  const std::size_t mask = FSlots.size() - 1;
  for (const TSlot& s : old) {
    if (s.Value == 0) continue;
    std::size_t i = s.Tag & mask;
    while (FSlots[i].Value != 0) i = (i + 1) & mask;
    FSlots[i] = s;
  }
}

void TXMLStore::THashIndex::Clear() {
  FSlots.clear();
  FUsed = 0;
}

// ---- numbers -----------------------------------------------------------------------

std::string TXMLStore::FloatToText(double value, char separator) {
  // Fifteen digits round the largest doubles up past the largest one, a text that would
  // read back as no number at all: such values are written as the largest that reads.
  constexpr double kLargest15 = 1.79769313486231e308;
  if (std::isfinite(value) && std::fabs(value) > kLargest15)
    value = std::copysign(kLargest15, value);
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

TXMLStore::TXMLStore(std::string rootName) : FRootName(std::move(rootName)) {}

TXMLStore::~TXMLStore() = default;

bool TXMLStore::SamePath(const TStringArr& a, const TStringArr& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!Text::SameTextAscii(a[i], b[i])) return false;
  return true;
}

int32_t TXMLStore::FindGroup(const TStringArr& path, const std::string& id, uint64_t& hash) {
  const auto matches = [&](uint32_t g) {
    const TDataNode& first = FNodes[FGroups[g].FirstNode];
    return first.Id == id && SamePath(first.Path, path);
  };
  // Consecutive calls mostly stay in one container.
  if (FLastGroup >= 0 && matches(uint32_t(FLastGroup))) return FLastGroup;
  hash = GroupHash(path, id);
  const int32_t g = FGroupIndex.Find(hash, matches);
  if (g >= 0) FLastGroup = g;
  return g;
}

void TXMLStore::IndexPendingNodes() {
  // Nodes are taken in list order, and each group lists its nodes in that order, so the
  // first node of a group with a wanted name is the first match of a scan.
  for (; FIndexedNodes < FNodes.size(); ++FIndexedNodes) {
    const auto i = uint32_t(FIndexedNodes);
    const TDataNode& n = FNodes[i];
    uint64_t hash = 0;
    int32_t g = FindGroup(n.Path, n.Id, hash);
    if (g < 0) {
      if (hash == 0) hash = GroupHash(n.Path, n.Id);
      g = int32_t(FGroups.size());
      FGroups.push_back({i, {}, false});
      FGroupIndex.AddFirst(hash, uint32_t(g), [](uint32_t) { return false; });
      FLastGroup = g;
    }
    TGroup& group = FGroups[std::size_t(g)];
    bool first = true;
    if (group.Named) {
      first = FNameIndex.AddFirst(NameHash(g, n.Name), i, [&](uint32_t o) {
        return FNodeGroup[o] == uint32_t(g) && FNodes[o].Name == n.Name;
      });
    } else {
      for (const uint32_t o : group.Nodes)
        if (FNodes[o].Name == n.Name) {
          first = false;
          break;
        }
    }
    group.Nodes.push_back(i);
    FNodeGroup.push_back(uint32_t(g));
    FFirstOfKey.push_back(first);
    if (!group.Named && group.Nodes.size() > kGroupScanLimit) {
      group.Named = true;
      for (const uint32_t o : group.Nodes)
        FNameIndex.AddFirst(NameHash(g, FNodes[o].Name), o, [&](uint32_t other) {
          return FNodeGroup[other] == uint32_t(g) && FNodes[other].Name == FNodes[o].Name;
        });
    }
  }
}

int TXMLStore::FindNode(const std::string& name, const TStringArr& path, const std::string& id) {
  IndexPendingNodes();
  // Callers read a file's values in the order they were written, so the node after the
  // last one found is usually the answer. It is taken only when no earlier node has the
  // same key, which keeps the result that of a scan from the start.
  const std::size_t next = FLastFound + 1;
  if (next < FNodes.size() && FFirstOfKey[next]) {
    const TDataNode& o = FNodes[next];
    if (o.Name == name && o.Id == id && SamePath(o.Path, path)) {
      FLastFound = next;
      return int(next);
    }
  }
  uint64_t hash = 0;
  const int32_t g = FindGroup(path, id, hash);
  if (g < 0) return -1;
  const TGroup& group = FGroups[std::size_t(g)];
  int32_t found = -1;
  if (group.Named) {
    found = FNameIndex.Find(NameHash(g, name), [&](uint32_t o) {
      return FNodeGroup[o] == uint32_t(g) && FNodes[o].Name == name;
    });
  } else {
    for (const uint32_t o : group.Nodes)
      if (FNodes[o].Name == name) {
        found = int32_t(o);
        break;
      }
  }
  if (found >= 0) FLastFound = std::size_t(found);
  return found;
}

int TXMLStore::NewNode() {
  if (int(FNodes.size()) == FCapacity) FCapacity += kCapacityStep;
  // The storage itself is chunked: growing an array by 100 entries each time would copy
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
  // Indexed at once, while the slots the failed lookup just read are still in the cache.
  IndexPendingNodes();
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
    const int i = NewNode();
    TDataNode& n = FNodes[std::size_t(i)];
    n.Id = f.Id;
    n.Name = e.Name;
    n.Path = curPath;
    n.ValueKind = KindFromText(type);
    ValueFromText(n.ValueKind, e.Value, n.IntValue, n.FloatValue, n.StrValue);
  }
}

void TXMLStore::LoadFromText(std::string_view text) {
  ParseText(text);
  for (const auto& top : Root.Children) {
    if (Text::SameTextAscii(top->Name, FRootName)) {
      ReadElements(top->Children, {}, {});
      return;
    }
  }
}

void TXMLStore::LoadFromFile(const std::string& fileName) {
  std::string text;
  if (StoreIO::ReadWholeFile(fileName, text)) LoadFromText(text);
}

// ---- saving ------------------------------------------------------------------------

namespace {

// Parents with at most this many children are searched directly; beyond it their
// children are indexed, so a container with a whole history in it costs no scans.
constexpr std::size_t kScanLimit = 16;

enum { kExact, kLike, kLikeId };

bool ChildMatches(const TElement& c, const std::string& name, int mode, const std::string& id) {
  switch (mode) {
    case kExact:
      return c.Name == name;
    case kLike:
      return Text::SameTextAscii(c.Name, name);
    default:
      return Text::SameTextAscii(c.Name, name) && Text::SameTextAscii(c.GetAttribute(kIdAttr), id);
  }
}

}  // namespace

void TXMLStore::IndexChildren(TElement* parent) {
  // An element's name and id never change after it was created while the tree is built,
  // so children can be indexed late, in order, and the first of each key stays first.
  std::size_t& done = FIndexedChildren[parent];
  for (; done < parent->Children.size(); ++done) {
    TElement* child = parent->Children[done].get();
    const auto ref = uint32_t(FElements.size());
    FElements.push_back(child);
    const std::string& name = child->Name;
    const std::string& id = child->GetAttribute(kIdAttr);
    FExactIndex.AddFirst(ExactHash(parent, name), ref, [&](uint32_t o) {
      return FElements[o]->Parent == parent && ChildMatches(*FElements[o], name, kExact, id);
    });
    FLikeIndex.AddFirst(LikeHash(parent, name), ref, [&](uint32_t o) {
      return FElements[o]->Parent == parent && ChildMatches(*FElements[o], name, kLike, id);
    });
    FLikeIdIndex.AddFirst(LikeIdHash(parent, name, id), ref, [&](uint32_t o) {
      return FElements[o]->Parent == parent && ChildMatches(*FElements[o], name, kLikeId, id);
    });
  }
}

TElement* TXMLStore::FindChild(TElement* parent, const std::string& name, int mode,
                               const std::string& id) {
  if (parent->Children.size() <= kScanLimit) {
    for (const auto& c : parent->Children)
      if (ChildMatches(*c, name, mode, id)) return c.get();
    return nullptr;
  }
  IndexChildren(parent);
  const auto eq = [&](uint32_t o) {
    return FElements[o]->Parent == parent && ChildMatches(*FElements[o], name, mode, id);
  };
  const int32_t found = mode == kExact  ? FExactIndex.Find(ExactHash(parent, name), eq)
                        : mode == kLike ? FLikeIndex.Find(LikeHash(parent, name), eq)
                                        : FLikeIdIndex.Find(LikeIdHash(parent, name, id), eq);
  return found < 0 ? nullptr : FElements[std::size_t(found)];
}

TElement* TXMLStore::ChildExact(TElement* parent, const std::string& name) {
  if (TElement* found = FindChild(parent, name, kExact, {})) return found;
  TElement* child = parent->AddChild();
  child->Name = name;
  return child;
}

TElement* TXMLStore::ChildLike(TElement* parent, const std::string& name, bool withId,
                               const std::string& id) {
  if (TElement* found = FindChild(parent, name, withId ? kLikeId : kLike, id)) return found;
  TElement* child = parent->AddChild();
  child->Name = name;
  if (withId && !id.empty()) child->SetAttribute(kIdAttr, id);
  return child;
}

void TXMLStore::ClearElementIndex() {
  FElements.clear();
  FExactIndex.Clear();
  FLikeIndex.Clear();
  FLikeIdIndex.Clear();
  FIndexedChildren.clear();
  FChainStore = nullptr;
  FChainElement = nullptr;
  FChainPath.clear();
  FChainId.clear();
}

TElement* TXMLStore::ElementFor(TElement* store, const TDataNode& node) {
  const TStringArr& path = node.Path;
  // A typed element straight under the root of a hand-edited file has no path: its
  // value goes back directly under the root element.
  if (path.empty()) return ChildExact(store, node.Name);
  // Children are only ever appended, so the first match for a chain found before stays
  // the first match: a node with the same path and id lands in the same container.
  if (FChainElement && FChainStore == store && node.Id == FChainId && path == FChainPath)
    return ChildExact(FChainElement, node.Name);
  TElement* p = ChildExact(store, path[0]);
  for (std::size_t k = 1; k < path.size(); ++k)
    p = ChildLike(p, path[k], k == path.size() - 1, node.Id);
  FChainStore = store;
  FChainPath = path;
  FChainId = node.Id;
  FChainElement = p;
  return ChildExact(p, node.Name);
}

void TXMLStore::SaveToFile(const std::string& fileName) {
  ClearElementIndex();
  Root.Clear();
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
  ClearElementIndex();
  TXMLFile::SaveToFile(fileName);
}

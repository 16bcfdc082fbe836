#pragma once
// A small typed key-value store kept in one XML file. Each value is addressed by a name,
// a path of element names and an optional id, and read or written as a boolean, an
// integer, a float or a string. Values live in a flat node list in the order they were
// first created; saving builds the element tree from them, loading turns the tree back
// into nodes.
//
// Keys: Name and Id compare exactly, path entries ignoring ASCII case. Lookups go through
// hash indexes, but they find exactly the node (and, when saving, the element) that a
// first-match scan from the start would find.
//
// Ownership: the store owns its nodes and its document tree. Threads: one thread at a
// time. Errors: getters never fail (they return defaults); LoadFromFile and SaveToFile
// throw EXMLFileError as TXMLFile does.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/XMLFile.h"

using TStringArr = std::vector<std::string>;

// Value kinds, written as the "type" attribute.
enum : int32_t { vkNone = 0, vkInt = 1, vkFloat = 2, vkString = 3 };

struct TDataNode {
  std::string Name;
  std::string Id;
  TStringArr Path;  // from the store's root element down to the value's container
  int32_t ValueKind = vkNone;
  int32_t IntValue = 0;
  double FloatValue = 0.0;
  std::string StrValue;
};

class TXMLStore : public TXMLFile {
 public:
  explicit TXMLStore(std::string rootName);
  ~TXMLStore();

  void SetBool(const std::string& name, const TStringArr& path, bool value,
               const std::string& id = {});
  void SetInt(const std::string& name, const TStringArr& path, int32_t value,
              const std::string& id = {});
  void SetFloat(const std::string& name, const TStringArr& path, double value,
                const std::string& id = {});
  void SetString(const std::string& name, const TStringArr& path, const std::string& value,
                 const std::string& id = {});

  // True when a node with the key exists, also when it holds another kind; `value` is the
  // default (false, -1, 0.0, empty) unless the node exists with the getter's kind.
  bool GetBool(const std::string& name, const TStringArr& path, bool& value,
               const std::string& id = {});
  bool GetInt(const std::string& name, const TStringArr& path, int32_t& value,
              const std::string& id = {});
  bool GetFloat(const std::string& name, const TStringArr& path, double& value,
                const std::string& id = {});
  bool GetString(const std::string& name, const TStringArr& path, std::string& value,
                 const std::string& id = {});

  // Appends a node for every value under the first top-level element named RootName
  // (ASCII case ignored). A missing file adds nothing. The tree read stays in the
  // document until the next save.
  void LoadFromFile(const std::string& fileName);
  // The same for a file's text.
  void LoadFromText(std::string_view text);
  // Rebuilds the document from the nodes (declaration, then the root element) and writes it.
  void SaveToFile(const std::string& fileName);

  const std::string& RootName() const { return FRootName; }
  int Count() const { return int(FNodes.size()); }
  // Allocated length in the node list's own unit: multiples of 100.
  int Capacity() const { return FCapacity; }
  const TDataNode& Node(int index) const { return FNodes[std::size_t(index)]; }
  // Calls f(node) for every node whose path is `path` (ASCII case ignored), in list order.
  template <class F>
  void ForEachNodeAt(const TStringArr& path, F f) const {
    for (const TDataNode& n : FNodes)
      if (SamePath(n.Path, path)) f(n);
  }

  // The parts behind the operations above, public for tests.
  int FindNode(const std::string& name, const TStringArr& path, const std::string& id);
  int AddNode(const std::string& name, const TStringArr& path, const std::string& id);
  int NewNode();
  static bool SamePath(const TStringArr& a, const TStringArr& b);

  // The float text forms: general format, up to 15 significant digits, the locale's
  // decimal separator; reading accepts "." and "," and needs the whole text to be a number.
  static std::string FloatToText(double value, char separator);
  static bool TextToFloat(std::string_view text, double& value);
  static bool TextToInt(std::string_view text, int32_t& value);
  // A value element's kind from its "type" text: a decimal integer limited to vkNone..
  // vkString, vkNone when the text is none.
  static int32_t KindFromText(std::string_view type) {
    int32_t kind = vkNone;
    if (!TextToInt(type, kind)) return vkNone;
    return kind < vkNone ? vkNone : kind > vkString ? vkString : kind;
  }
  // The value of `kind` that an element's (unescaped) text gives: an integer -1 and a
  // float 0.0 when the whole text is no number; the other fields stay as they are.
  template <class TText>
  static void ValueFromText(int32_t kind, TText&& text, int32_t& intValue, double& floatValue,
                            std::string& strValue) {
    switch (kind) {
      case vkInt:
        if (!TextToInt(text, intValue)) intValue = -1;
        break;
      case vkFloat:
        if (!TextToFloat(text, floatValue)) floatValue = 0.0;
        break;
      case vkString:
        strValue = std::forward<TText>(text);
        break;
      default:
        break;
    }
  }

 private:
  void ReadElements(const TPtrArr& elements, const TStringArr& path, const std::string& id);
  // The element that holds the node's value in the tree being built for saving; `store`
  // is the store's root element. Only valid during SaveToFile's rebuild.
  TElement* ElementFor(TElement* store, const TDataNode& node);

  // Hash slots that remember the first entry for each key; entries are small indexes
  // into a list kept by the caller, so that a large table still fits the cache.
  class THashIndex {
   public:
    // The entry for the key, or -1.
    template <class Eq>
    int32_t Find(uint64_t hash, const Eq& eq) const;
    // Adds the entry unless an equal one is there already (the first one stays); true
    // when added.
    template <class Eq>
    bool AddFirst(uint64_t hash, uint32_t value, const Eq& eq);
    void Clear();

   private:
    struct TSlot {
      uint32_t Tag = 0;    // high half of the hash
      uint32_t Value = 0;  // entry + 1; 0 for a free slot
    };
    void Grow();
    std::vector<TSlot> FSlots;
    std::size_t FUsed = 0;
  };

  void IndexPendingNodes();
  TElement* FindChild(TElement* parent, const std::string& name, int mode, const std::string& id);
  TElement* ChildExact(TElement* parent, const std::string& name);
  TElement* ChildLike(TElement* parent, const std::string& name, bool withId,
                      const std::string& id);
  void IndexChildren(TElement* parent);
  void ClearElementIndex();

  // Chunked, so that appending never moves the nodes already there.
  std::deque<TDataNode> FNodes;
  int FCapacity = 100;
  std::string FRootName;

  // Nodes are grouped by container (path ignoring ASCII case, and id): the values of one
  // history item form one group, found by one hash lookup and then searched by name. A
  // group that grows large gets its names hashed too.
  struct TGroup {
    uint32_t FirstNode;           // its key's path and id are the group's
    std::vector<uint32_t> Nodes;  // in list order
    bool Named = false;           // names are in FNameIndex
  };
  int32_t FindGroup(const TStringArr& path, const std::string& id, uint64_t& hash);
  std::vector<TGroup> FGroups;
  THashIndex FGroupIndex;                    // (lowered path, id) -> group
  THashIndex FNameIndex;                     // (group, name) -> first node, for large groups
  std::vector<uint32_t> FNodeGroup;          // per indexed node
  std::size_t FIndexedNodes = 0;             // nodes below this position are grouped
  std::vector<bool> FFirstOfKey;             // per indexed node: no earlier node has its key
  std::size_t FLastFound = std::size_t(-1);  // the node the last lookup found
  int32_t FLastGroup = -1;                   // the group the last lookup or index used

  // Building the tree for saving. Children of large parents are indexed by
  // (parent, name), (parent, lowered name) and (parent, lowered name, lowered id).
  std::vector<TElement*> FElements;  // what the element indexes refer to
  THashIndex FExactIndex, FLikeIndex, FLikeIdIndex;
  std::unordered_map<const TElement*, std::size_t> FIndexedChildren;  // per parent: done
  // The container the previous node went into, reused while the path and id repeat.
  const TElement* FChainStore = nullptr;
  TStringArr FChainPath;
  std::string FChainId;
  TElement* FChainElement = nullptr;
};

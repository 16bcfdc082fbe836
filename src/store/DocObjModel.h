#pragma once
// An XML document held in memory as a tree of elements. Each element has a name, one
// text value, attributes (elements of which only Name and Value are used) and children.
//
// Ownership: an element owns every record in its Children and Attributes, and through
// them its whole subtree; Parent is a plain back pointer. A document owns its Root (held
// by value) and everything below it. Pointers handed out stay valid until Clear is
// applied to an ancestor or the document is destroyed.
// Threads: one thread at a time per document. No operation throws except on allocation.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct TElement;
// Entries in the order they were added; nothing ever reorders them.
using TPtrArr = std::vector<std::unique_ptr<TElement>>;

struct TElement {
  std::string Name;
  std::string Value;
  TElement* Parent = nullptr;
  TPtrArr Children;
  TPtrArr Attributes;

  TElement() = default;
  TElement(const TElement&) = delete;
  // Records come from slabs of many records each: a large file has millions of them, and
  // one heap block apiece made loading and freeing a tree slow. Any thread.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);
  TElement& operator=(const TElement&) = delete;
  ~TElement();

  // Appends a new, empty child.
  TElement* AddChild();
  // The first child named exactly `name`; appended (named) when there is none.
  TElement* GetChild(const std::string& name);
  // Replaces the value of the first attribute named exactly `name`, or appends one.
  TElement* SetAttribute(const std::string& name, const std::string& value);
  // The value of the first attribute whose name matches ignoring ASCII case; empty if none.
  const std::string& GetAttribute(const std::string& name) const;
  // Releases every child and attribute; Name, Value and Parent stay.
  void Clear();
};

// Index of the first entry named exactly `name`, or -1.
int IndexOfName(const std::string& name, const TPtrArr& arr);

class TDocument {
 public:
  TDocument() = default;
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  // The same as the element operations applied to the given element.
  TElement* AddChild(TElement* parent) { return parent->AddChild(); }
  TElement* SetAttribute(TElement* element, const std::string& name, const std::string& value) {
    return element->SetAttribute(name, value);
  }

  // Only Root.Children belong to a file; Root's own name, value and attributes never do.
  TElement Root;
};

#include "store/DocObjModel.h"

#include <utility>

#include "util/TextUtil.h"

namespace {

TElement* NewElement(TElement* owner, TPtrArr& arr) {
  arr.push_back(std::make_unique<TElement>());
  TElement* e = arr.back().get();
  e->Parent = owner;
  return e;
}

const std::string kEmpty;

}  // namespace

TElement::~TElement() {
  Clear();
}

TElement* TElement::AddChild() {
  return NewElement(this, Children);
}

TElement* TElement::GetChild(const std::string& name) {
  const int i = IndexOfName(name, Children);
  if (i >= 0) return Children[std::size_t(i)].get();
  TElement* e = AddChild();
  e->Name = name;
  return e;
}

TElement* TElement::SetAttribute(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name, Attributes);
  if (i >= 0) {
    TElement* a = Attributes[std::size_t(i)].get();
    a->Value = value;
    return a;
  }
  TElement* a = NewElement(this, Attributes);
  a->Name = name;
  a->Value = value;
  return a;
}

const std::string& TElement::GetAttribute(const std::string& name) const {
  for (const auto& a : Attributes)
    if (Text::SameTextAscii(a->Name, name)) return a->Value;
  return kEmpty;
}

void TElement::Clear() {
  // Released without recursion, since a hand-edited file may nest deeper than the stack
  // allows, and without a work list, which would have to grow with the tree: walk down to
  // a last child, release it once it has no children of its own, and go back up.
  TElement* e = this;
  for (;;) {
    if (!e->Children.empty()) {
      e = e->Children.back().get();
      continue;
    }
    if (e == this) break;
    e = e->Parent;
    e->Children.pop_back();  // frees the child and its attributes
  }
  Children = TPtrArr();
  Attributes = TPtrArr();
}

int IndexOfName(const std::string& name, const TPtrArr& arr) {
  for (std::size_t i = 0; i < arr.size(); ++i)
    if (arr[i]->Name == name) return int(i);
  return -1;
}

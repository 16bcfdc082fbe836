#include "store/DocObjModel.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#ifdef _WIN32
#include <malloc.h>  // _aligned_malloc
#endif

#include "util/TextUtil.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define MORVA_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVA_PLAIN_HEAP 1
#endif
#endif

#ifndef MORVA_PLAIN_HEAP
// A slab is one aligned block; its header counts the records alive in it plus one while
// a thread still hands records out of it. Whoever drops the count to zero frees it, so a
// released tree gives its memory back.
constexpr std::size_t kSlabSize = 64 * 1024;
constexpr std::size_t kRecordAlign = alignof(std::max_align_t);

struct TSlab {
  std::atomic<uint32_t> Refs;
};

// The C library's aligned allocation; Windows has its own pair for it.
void* AlignedAlloc(std::size_t size) {
#ifdef _WIN32
  return _aligned_malloc(size, size);
#else
  return std::aligned_alloc(size, size);
#endif
}

void AlignedFree(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

void Release(TSlab* slab) {
  if (slab->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) AlignedFree(slab);
}

struct TSlabCursor {
  TSlab* Slab = nullptr;
  char* Next = nullptr;
  char* End = nullptr;
  ~TSlabCursor() {
    if (Slab) Release(Slab);
  }
  void* Take(std::size_t size) {
    if (!Slab || std::size_t(End - Next) < size) {
      void* mem = AlignedAlloc(kSlabSize);
      if (!mem) throw std::bad_alloc();
      if (Slab) Release(Slab);
      Slab = new (mem) TSlab{};
      Slab->Refs.store(1, std::memory_order_relaxed);
      Next = static_cast<char*>(mem) +
             (sizeof(TSlab) + kRecordAlign - 1) / kRecordAlign * kRecordAlign;
      End = static_cast<char*>(mem) + kSlabSize;
    }
    void* p = Next;
    Next += size;
    Slab->Refs.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
};

thread_local TSlabCursor cursor;

constexpr std::size_t RecordSize(std::size_t size) {
  return (size + kRecordAlign - 1) / kRecordAlign * kRecordAlign;
}
#endif

TElement* NewElement(TElement* owner, TPtrArr& arr) {
  arr.push_back(std::make_unique<TElement>());
  TElement* e = arr.back().get();
  e->Parent = owner;
  return e;
}

const std::string kEmpty;

}  // namespace

void* TElement::operator new(std::size_t size) {
#ifdef MORVA_PLAIN_HEAP
  return ::operator new(size);
#else
  // Only whole TElement records come here; anything else takes the ordinary heap.
  if (size != sizeof(TElement)) return ::operator new(size);
  return cursor.Take(RecordSize(size));
#endif
}

void TElement::operator delete(void* p, std::size_t size) {
#ifdef MORVA_PLAIN_HEAP
  (void)size;
  ::operator delete(p);
#else
  if (size != sizeof(TElement)) return ::operator delete(p);
  Release(reinterpret_cast<TSlab*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kSlabSize - 1)));
#endif
}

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

// The reader on arbitrary bytes, then the writer on whatever tree it built, then the
// reader again on the writer's text. Nothing may crash, hang or leak, and the tree must
// stay linked to its parents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "store/XMLFile.h"

namespace {

void CheckLinks(const TElement& root) {
  if (root.Parent != nullptr) std::abort();
  std::vector<const TElement*> pending{&root};
  while (!pending.empty()) {
    const TElement* e = pending.back();
    pending.pop_back();
    for (const auto& a : e->Attributes)
      if (a->Parent != e || !a->Children.empty() || !a->Attributes.empty()) std::abort();
    for (const auto& c : e->Children) {
      if (c->Parent != e) std::abort();
      pending.push_back(c.get());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TXMLFile f;
  f.ParseText(text);
  CheckLinks(f.Root);
  const std::string written = f.ToText();

  TXMLFile g;
  g.ParseText(written);
  CheckLinks(g.Root);
  (void)g.ToText();
  (void)TXMLFile::UnescapeText(text);
  (void)TXMLFile::EscapeText(text);
  return 0;
}

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "store/DocObjModel.h"

namespace {

TElement* Named(TElement& parent, const char* name) {
  TElement* e = parent.AddChild();
  e->Name = name;
  return e;
}

TEST(DocObjModel, GetChildFindsFirstExactNameOrAppends) {
  TDocument doc;
  TElement& e = doc.Root;
  TElement* a = Named(e, "a");
  TElement* b1 = Named(e, "b");
  Named(e, "b");
  EXPECT_EQ(a->Parent, &e);

  EXPECT_EQ(e.GetChild("b"), b1);
  EXPECT_EQ(e.Children.size(), 3u);

  TElement* c = e.GetChild("c");
  ASSERT_EQ(e.Children.size(), 4u);
  EXPECT_EQ(e.Children[3].get(), c);
  EXPECT_EQ(c->Name, "c");
  EXPECT_EQ(c->Parent, &e);

  // Case matters for children.
  TElement* item = Named(e, "item");
  TElement* Item = e.GetChild("Item");
  EXPECT_NE(item, Item);
  EXPECT_EQ(e.Children.size(), 6u);
  EXPECT_EQ(IndexOfName("Item", e.Children), 5);
  EXPECT_EQ(IndexOfName("missing", e.Children), -1);
}

TEST(DocObjModel, AttributesReplaceInPlaceAndReadIgnoringCase) {
  TElement e;
  e.SetAttribute("x", "1");
  e.SetAttribute("y", "9");
  TElement* x = e.SetAttribute("x", "2");
  ASSERT_EQ(e.Attributes.size(), 2u);
  EXPECT_EQ(e.Attributes[0].get(), x);
  EXPECT_EQ(x->Value, "2");
  EXPECT_EQ(x->Parent, &e);
  EXPECT_TRUE(x->Children.empty());

  EXPECT_EQ(e.GetAttribute("missing"), "");
  e.SetAttribute("type", "3");
  EXPECT_EQ(e.GetAttribute("TYPE"), "3");
  // Setting matches exactly, so "TYPE" is a second attribute; reading takes the first.
  e.SetAttribute("TYPE", "1");
  EXPECT_EQ(e.Attributes.size(), 4u);
  EXPECT_EQ(e.GetAttribute("Type"), "3");
  e.SetAttribute("empty", "");
  EXPECT_EQ(e.GetAttribute("empty"), e.GetAttribute("absent"));
}

TEST(DocObjModel, ClearKeepsTheElementAndReleasesEverythingBelow) {
  TDocument doc;
  doc.Root.Name = "keep";
  doc.Root.Value = "value";
  doc.Root.Clear();  // nothing there: no change
  EXPECT_EQ(doc.Root.Name, "keep");

  TElement* a = doc.Root.GetChild("a");
  a->GetChild("b")->SetAttribute("k", "v");
  doc.Root.SetAttribute("r", "1");
  doc.Root.Clear();
  EXPECT_TRUE(doc.Root.Children.empty());
  EXPECT_TRUE(doc.Root.Attributes.empty());
  EXPECT_EQ(doc.Root.Name, "keep");
  EXPECT_EQ(doc.Root.Value, "value");
  EXPECT_EQ(doc.Root.Parent, nullptr);
}

TEST(DocObjModel, VeryDeepTreeIsReleasedWithoutExhaustingTheStack) {
  TDocument doc;
  TElement* e = &doc.Root;
  for (int i = 0; i < 300000; ++i) e = e->AddChild();
  doc.Root.Clear();
  EXPECT_TRUE(doc.Root.Children.empty());
  for (int i = 0; i < 300000; ++i) e = (i ? e : &doc.Root)->AddChild();
  // ... and the destructor of the document releases the second chain.
}

}  // namespace

namespace {

TEST(DocObjModel, TreesMayBeBuiltAndReleasedOnDifferentThreads) {
  // A thread that built elements may end before they are released, and a tree may be
  // released on another thread than the one that built it.
  auto doc = std::make_unique<TDocument>();
  std::thread builder([&] {
    for (int i = 0; i < 5000; ++i) doc->Root.GetChild("a")->AddChild()->SetAttribute("k", "v");
  });
  builder.join();
  TDocument other;
  for (int i = 0; i < 5000; ++i) other.Root.AddChild();
  std::thread releaser([&] { doc.reset(); });
  releaser.join();
  EXPECT_EQ(other.Root.Children.size(), 5000u);
  other.Root.Clear();
  EXPECT_TRUE(other.Root.Children.empty());
}

}  // namespace

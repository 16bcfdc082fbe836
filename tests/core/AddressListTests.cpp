// Several addresses handed in at once: a pasted list, a drop, the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AddressList.h"

namespace {

using TList = std::vector<std::string>;

// Each case pairs a raw text with the exact pieces Split must return, duplicates and order
// included. Splitting is all or nothing: two addresses parted by a blank become two entries, but
// one piece that fails the address test, such as example.org or a scheme with nothing after it,
// keeps the entire text as a single entry with its inner blanks. Text holding only blanks gives no
// entry at all.
TEST(AddressListTest, APasteIsSplitAtBlanksAndLineBreaksWhenEveryPieceIsAnAddress) {
  struct TCase {
    const char* Name;
    std::string Text;
    TList Addresses;
  };
  // The control character case passes its length because the text holds a NUL, at which a plain C
  // string would end: 19 + 1 + 15 + 1 + 9 = 45 bytes. Its literal is broken after \x1f since the f
  // of ftp would otherwise be read as another hex digit. The case above 127 matters where char is
  // signed: those bytes are negative there and would compare as less than a blank.
  const TCase cases[] = {
      {"one", "https://a.example/1", {"https://a.example/1"}},
      {"a list from a page, CR LF and blank lines",
       "\r\n  https://a.example/1\r\n\r\nhttps://a.example/2\t\r\nhttps://a.example/3\r\n",
       {"https://a.example/1", "https://a.example/2", "https://a.example/3"}},
      {"on one line", "https://a.example/1 https://a.example/2\thttps://a.example/3",
       {"https://a.example/1", "https://a.example/2", "https://a.example/3"}},
      {"the same address twice is queued twice", "https://x.example/1 https://x.example/1",
       {"https://x.example/1", "https://x.example/1"}},
      {"control characters separate too",
       std::string("https://a.example/1\0www.a.example/2\x1f" "ftp://b/3", 45),
       {"https://a.example/1", "www.a.example/2", "ftp://b/3"}},
      {"bytes above 127 belong to the address",
       "https://a.example/\xc3\xa9t\xc3\xa9 WWW.\xc3\xa9.example",
       {"https://a.example/\xc3\xa9t\xc3\xa9", "WWW.\xc3\xa9.example"}},
      // Words are one job, blanks kept, only trimmed.
      {"words", " funny cat  video\r\n", {"funny cat  video"}},
      {"an address and a word", "https://a.example/1 cats", {"https://a.example/1 cats"}},
      {"a bare host is no address", "https://a.example/1 example.org",
       {"https://a.example/1 example.org"}},
      {"www. needs a dotted host", "www.a.example/1 www.example", {"www.a.example/1 www.example"}},
      {"no scheme before ://", "https://a.example/1 ://b.example", {"https://a.example/1 ://b.example"}},
      {"nothing after ://", "https://a.example/1 https://", {"https://a.example/1 https://"}},
      {"a scheme starts with a letter", "https://a.example/1 1http://b.example",
       {"https://a.example/1 1http://b.example"}},
      {"a host label is not empty", "https://a.example/1 www..example.org",
       {"https://a.example/1 www..example.org"}},
      {"one word alone", "cats", {"cats"}},
      {"empty", "", {}},
      {"blank", " \r\n\t ", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(AddressList::Split(c.Text), c.Addresses) << c.Name;
}

// A list too long for the address box is taken whole up to the most one paste holds;
// what Split gives as one text is no list.
TEST(AddressListTest, ALongListIsTakenWholeUpToItsLimitAndWordsAreNoList) {
  // Every generated line ends in CR LF, so a tail starts a piece of its own: list(10, "cats ") +
  // list(10) puts the word between two runs of ten addresses.
  const auto list = [](std::size_t count, const std::string& tail = "") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += "https://www.example.org/watch?v=" + std::to_string(i) + "\r\n";
    return text + tail;
  };
  using AddressList::TListKind;
  // Count is the size expected of the output list, not the number of addresses in the text, so it
  // is 0 for TooMany as well as for NotAList.
  struct TCase {
    const char* Name;
    std::string Text;
    TListKind Kind;
    std::size_t Count;
  };
  const std::size_t most = AddressList::kMaxListed;
  // The limit is inclusive: exactly kMaxListed addresses are listed, one more is refused. A word
  // outranks the limit, so kMaxListed + 5 addresses followed by cats are NotAList and not TooMany.
  const TCase cases[] = {
      {"nothing", " \r\n", TListKind::NotAList, 0},
      {"one address", "https://a.example/1", TListKind::NotAList, 0},
      {"two", "https://a.example/1 www.a.example/2", TListKind::Listed, 2},
      {"the most", list(most), TListKind::Listed, most},
      {"one more than the most", list(most + 1), TListKind::TooMany, 0},
      {"a word among addresses", list(10, "cats ") + list(10), TListKind::NotAList, 0},
      {"a word past the most", list(most + 5, "cats"), TListKind::NotAList, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list starts with a leftover entry, so the expected size of 0 also proves that SplitList
    // empties its output when it refuses a text.
    TList got = {"left from before"};
    EXPECT_EQ(AddressList::SplitList(c.Text, got), c.Kind);
    ASSERT_EQ(got.size(), c.Count);
    // A list is what Split gives, in order.
    if (c.Kind == TListKind::Listed) {
      EXPECT_EQ(got, AddressList::Split(c.Text));
    }
  }
}

TEST(AddressListTest, AUriListDropGivesItsLinksWithoutComments) {
  struct TCase {
    const char* Name;
    std::string Data;
    TList Links;
  };
  // Only a hash at the start of a line makes a comment; the one in 1#t=30 is part of the link. A
  // line of blanks yields no link either.
  const TCase cases[] = {
      {"CR LF, as the format asks", "https://a.example/1\r\nhttps://a.example/2\r\n",
       {"https://a.example/1", "https://a.example/2"}},
      {"LF and no final break", "https://a.example/1\nhttps://a.example/2",
       {"https://a.example/1", "https://a.example/2"}},
      {"comments and empty lines", "# from a browser\r\n\r\nhttps://a.example/1\r\n  \r\n",
       {"https://a.example/1"}},
      {"a hash inside a link is kept", "https://a.example/1#t=30\r\n",
       {"https://a.example/1#t=30"}},
      {"nothing", "", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(AddressList::SplitUriList(c.Data), c.Links) << c.Name;
}

TEST(AddressListTest, TheCommandLineGivesEveryAddressOfEveryArgumentInOrder) {
  // Each argument is split by itself and the results are joined in order. The third holds two
  // addresses and gives two entries, while the empty and the blank one add nothing, so four
  // arguments end as three addresses.
  EXPECT_EQ(AddressList::FromArguments({"https://a.example/1", "", "https://a.example/2 "
                                        "https://a.example/3", "  "}),
            (TList{"https://a.example/1", "https://a.example/2", "https://a.example/3"}));
  EXPECT_EQ(AddressList::FromArguments({}), TList{});
  // An argument that looks like an option is an address like any other: the tool is
  // told where its options end.
  EXPECT_EQ(AddressList::FromArguments({"--exec", "rm"}), (TList{"--exec", "rm"}));
  // An argument of words is one address, as in the address box.
  EXPECT_EQ(AddressList::FromArguments({"funny cat video", "https://a.example/1"}),
            (TList{"funny cat video", "https://a.example/1"}));
}

}  // namespace

/*
 * Checks that a state written by SaveStore comes back through LoadStore unchanged, and that old,
 * hand-edited, damaged, huge or unreadable files give a defined result or an EStoreError. The
 * usual path is to build a state, save it or write raw text into a fresh temporary folder, load it
 * and compare with StateDifference, which names the first field that differs. TState::Known is the
 * shared reference state: its values are tied to the golden file, and several tests rely on the
 * number and order of its records. Tests that need permission bits, resource limits or fork are
 * built outside Windows only.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

#include "StoreState.h"
#include "TempDir.h"
#include "store/StoreFile.h"
#include "store/StoreFileInternal.h"
#include "store/StoreIO.h"
#include "store/XMLFile.h"

namespace {

std::string Fixture(const std::string& name) {
  return ReadBytes(std::string(MORVA_STORE_FIXTURES) + "/" + name);
}

// Sets eleven fields and leaves the others as TDLInfo starts them, so callers set Started, FileID,
// Subtitles, QueuedKind or KeptState afterwards on the record they pushed. The three trailing
// doubles are progress, created and added, in that order; a swap would still compile.
std::unique_ptr<TDLInfo> Item(std::string address, std::string folder, std::string format,
                              std::string site, std::string id, TDLState state, bool watched,
                              std::string filename, double progress, double created, double added) {
  auto d = std::make_unique<TDLInfo>();
  d->Address = std::move(address);
  d->Folder = std::move(folder);
  d->Format = std::move(format);
  d->Site = std::move(site);
  d->ID = std::move(id);
  d->State = state;
  d->Watched = watched;
  d->Filename = std::move(filename);
  d->Progress = progress;
  d->Created = created;
  d->Added = added;
  return d;
}

// The state written into the golden file.
struct TState : TStoreState {
  // Each call builds a new state, so a test may change its copy freely. Changing a value here
  // changes the bytes saved, so golden_store.xml has to change with it.
  static TState Known() {
    TState s;
    s.Options.SetDefaults();
    s.Options.Executable = "yt-dlp";
    s.Options.CookiesBrowser = "firefox";
    s.Options.SpeedLimit = "500K";
    s.Options.EmbedSubtitles = true;
    s.Options.RemoveSponsors = true;
    // Quotes, angle brackets and an ampersand must be escaped in the file and come back as plain
    // characters.
    s.Options.ExtraArguments = "--no-mtime -o '<x> & y'";
    s.Options.DailyToolCheck = true;
    s.Options.LastToolCheck = 46022.5;
    s.Options.DownloadsAtOnce = 3;
    // The file name holds the bytes E9, A0 and 80 in places where they are not valid UTF-8.
    // Outside Windows they must come back byte for byte; on Windows they are read in the ANSI code
    // page, which is why comparisons go through ReadBackHere there.
    s.History.push_back(Item("https://example.com/watch?v=abc&list=x", "/home/u/Videos/", "best",
                             "example", "abc", dlsDownloaded, true,
                             "Caf\xE9 \xA0\x80 it's \"1\" <x>.mp4", 100, 45000.5, 45000.25));
    s.History.back()->Started = 45000.75;
    s.History.back()->FileID = "2049:77";
    // The value mixes a bare | with %7C and %25, the percent codes of | and %. The store has to
    // return these codes undecoded, while it escapes the ampersand for XML.
    s.History.back()->Subtitles = "2049:78|/home/u/Videos/a%7Cb & 100%25.en.vtt";
    // This record covers empty texts and a zero date. Neither 12.3 nor 45001.123456789 has an
    // exact binary form, and floats are compared bit for bit, so the file must carry enough digits
    // to restore the same double.
    s.History.push_back(Item("https://example.org/v/2", "/tmp/", "", "", "", dlsDownloading, false,
                             "", 12.3, 45001.123456789, 0));
    // Subtitles queued for a downloaded video.
    s.History.push_back(Item("https://example.org/v/3", "/tmp/", "18", "", "", dlsQueued, false,
                             "v3.mp4", 100, 0, 45002.5));
    // This record has to stay last: the test of the old layout removes it with pop_back.
    s.History.back()->QueuedKind = TJobKind::Subtitles;
    s.History.back()->KeptState = dlsDownloaded;
    s.Folders = {"/media/Tom & Jerry/", "/srv/x/"};
    return s;
  }
};

// StateDifference passes over Kind because it is not stored, so the loop checks it separately, on
// the records of the second argument.
void ExpectSameState(const TState& a, const TState& b) {
  EXPECT_EQ(StateDifference(a, b), "");
  for (const auto& item : b.History) EXPECT_EQ(item->Kind, TJobKind::Media);
}

// The defaults are set first because LoadStore leaves its arguments alone when the folder does not
// exist.
TState Load(const std::string& folder) {
  TState s;
  s.Options.SetDefaults();
  LoadStore(folder, s.History, s.Folders, s.Options);
  return s;
}

TState LoadText(const std::string& text) {
  TTempDir dir;
  WriteBytes(dir.File(kStoreFileName), text);
  return Load(dir.Folder());
}

TEST(StoreFile, GoldenFileIsWrittenExactlyAndLoadsBack) {
  TTempDir dir;
  const TState known = TState::Known();
  SaveStore(dir.Folder(), known.History, known.Folders, known.Options);
  const std::string path = dir.File(kStoreFileName);
  const std::string golden = Fixture("golden_store.xml");
  // Stops here when the fixture is empty, before a comparison that would say nothing about the
  // writer.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadBytes(path), golden);

  ExpectSameState(Load(dir.Folder()), known);

  // Saving again, also from what was loaded, gives the same bytes.
  const TState loaded = Load(dir.Folder());
  // The file already exists this time, so this save also covers replacing an older store.
  SaveStore(dir.Folder(), loaded.History, loaded.Folders, loaded.Options);
#ifdef _WIN32
  // Its names are no UTF-8: read in the ANSI code page, they are written back in UTF-8,
  // as that state itself is.
  const std::string again = ReadBytes(path);
  EXPECT_NE(again, golden);
  const TStoreState here = ReadBackHere(known);
  SaveStore(dir.Folder(), here.History, here.Folders, here.Options);
  EXPECT_EQ(ReadBytes(path), again);
#else
  EXPECT_EQ(ReadBytes(path), golden);
#endif
  // The store file must be the sole entry, so a save may leave no temporary file behind.
  EXPECT_EQ(FolderEntries(dir.Folder()), std::vector<std::string>{kStoreFileName});
}

// A store written before records kept their job's start and file, and before the
// Downloads choices, reads straight, with those facts empty and the choices at their
// defaults, and is written in the new layout at the next save.
TEST(StoreFile, StoreWithoutTheJobFileFactsLoads) {
  const std::string old = Fixture("golden_store_before_job_files.xml");
  TState expected = TState::Known();
  // Drops the options that Known chose and then puts back the executable, so the old file is
  // expected to give defaults for the rest.
  expected.Options.SetDefaults();
  expected.Options.Executable = "yt-dlp";
  expected.History[0]->Started = 0;
  expected.History[0]->FileID.clear();
  expected.History[0]->Subtitles.clear();
  // The old fixture has two records; the queued subtitles job is not among them.
  expected.History.pop_back();
  TState direct;
  direct.Options.SetDefaults();
  // The parser is called directly and must accept the old text itself. The LoadText check below
  // then takes the same text along the whole path of LoadStore.
  ASSERT_TRUE(StoreFile::ParseStoreText(old, direct.History, direct.Folders, direct.Options));
  EXPECT_EQ(StateDifference(direct, expected), "");
  ExpectSameState(LoadText(old), expected);
}

TEST(StoreFile, FirstRunWithoutFolderThenFirstSaveCreatesIt) {
  TTempDir dir;
  // Three nested folders are missing here, so the first save has to create the whole chain.
  const std::string folder = dir.Folder() + "a/b/Brambleway/";
  TState s = TState::Known();
  // Seven serves as a marker: had the load reset the options, the count would be 50, the default.
  s.Options.LimitHistoryCount = 7;
  LoadStore(folder, s.History, s.Folders, s.Options);  // no folder: nothing changes
  EXPECT_EQ(s.History.size(), 3u);
  EXPECT_EQ(s.Options.LimitHistoryCount, 7);

  SaveStore(folder, s.History, s.Folders, s.Options);
  ExpectSameState(Load(folder), s);

  // A folder with no file yet: defaults and empty lists.
  TTempDir empty;
  // Starts from a filled state, so the checks below show that a load from an existing folder
  // without a store file resets the options and empties both lists, unlike a load from a missing
  // folder.
  TState e = TState::Known();
  e.Options.Executable = "other";
  LoadStore(empty.Folder(), e.History, e.Folders, e.Options);
  TOptions defaults;
  defaults.SetDefaults();
  EXPECT_EQ(e.Options, defaults);
  EXPECT_TRUE(e.History.empty());
  EXPECT_TRUE(e.Folders.empty());
}

TEST(StoreFile, EmptyListsSaveCountsAndLoadBackEmpty) {
  TTempDir dir;
  TState s;
  s.Options.SetDefaults();
  SaveStore(dir.Folder(), s.History, s.Folders, s.Options);
  const std::string text = ReadBytes(dir.File(kStoreFileName));
  EXPECT_NE(text.find("\t<history>\r\n\t\t<items>\r\n\t\t\t<count type=\"1\">0</count>\r\n"
                      "\t\t</items>\r\n\t</history>"),
            std::string::npos);
  // The text <item is also the start of <items>, so equal positions mean that no single item
  // element comes before the first list.
  EXPECT_EQ(text.find("<item"), text.find("<items>"));
  const TState back = Load(dir.Folder());
  EXPECT_TRUE(back.History.empty());
  EXPECT_TRUE(back.Folders.empty());
}

TEST(StoreFile, HandEditedFilesLoadWithDefaults) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<store>";
  const std::string tail = "</store>";
  {
    SCOPED_TRACE("no options element, wrong kind of count");
    // In these files type 1 goes with whole numbers, 2 with floating-point values and 3 with text.
    // A count of type 3 is not converted: 12 gives -1, and the flag gives false. Without an
    // options element the same two settings get their defaults instead, 50 and true, as the second
    // state shows.
    TState s = LoadText(head +
                        "<options><LimitHistoryCount type=\"3\">12</LimitHistoryCount>"
                        "<LimitHistory type=\"3\">1</LimitHistory></options>" +
                        tail);
    EXPECT_EQ(s.Options.LimitHistoryCount, -1);
    EXPECT_FALSE(s.Options.LimitHistory);
    EXPECT_EQ(s.Options.OutputFormat, kDefaultOutputFormat);
    EXPECT_EQ(s.Options.Executable, kDefaultExecutable);
    TState t = LoadText(head + tail);
    EXPECT_TRUE(t.Options.LimitHistory);
    EXPECT_EQ(t.Options.LimitHistoryCount, 50);
  }
  {
    SCOPED_TRACE("states out of range, missing keys, count larger than the items");
    // Records run up to the highest id below the count (9 is beyond it).
    TState s = LoadText(head +
                        "<history><items><count type=\"1\">4</count>"
                        "<item id=\"0\"><state type=\"1\">7</state><address type=\"3\">a</address>"
                        "</item><item id=\"1\"><state type=\"1\">-3</state>"
                        "<progress type=\"2\">5,5</progress><added type=\"2\">45000.5</added>"
                        "</item><item id=\"2\"><created type=\"2\">x</created></item>"
                        "<item id=\"9\"><address type=\"3\">beyond</address></item>"
                        "</items></history>" +
                        tail);
    ASSERT_EQ(s.History.size(), 3u);
    EXPECT_EQ(s.History[0]->State, dlsFailed);
    EXPECT_EQ(s.History[0]->Address, "a");
    EXPECT_EQ(s.History[1]->State, dlsNone);
    EXPECT_EQ(s.History[1]->Progress, 5.5);  // written with a comma elsewhere
    EXPECT_EQ(s.History[1]->Created, 0.0);
    EXPECT_EQ(s.History[1]->Added, 45000.5);
    EXPECT_EQ(s.History[2]->Created, 0.0);
    EXPECT_TRUE(s.Folders.empty());
  }
  {
    SCOPED_TRACE("every state up to Queued as it is; above it Failed, never Queued");
    std::string items = "<history><items><count type=\"1\">8</count>";
    // The values 0 to 5 are the known states, with 5 as Queued. 6 is the first one beyond them and
    // 2147483647 the largest a 32-bit integer holds; both must become Failed, so that an unknown
    // state never starts a job as if it were queued.
    const int32_t stored[] = {0, 1, 2, 3, 4, 5, 6, 2147483647};
    for (int i = 0; i < 8; ++i)
      items += "<item id=\"" + std::to_string(i) + "\"><state type=\"1\">" +
               std::to_string(stored[i]) + "</state></item>";
    TState s = LoadText(head + items + "</items></history>" + tail);
    const TDLState loaded[] = {dlsNone,   dlsDownloading, dlsDownloaded, dlsStopped,
                               dlsFailed, dlsQueued,      dlsFailed,     dlsFailed};
    ASSERT_EQ(s.History.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.History[i]->State, loaded[i]) << stored[i];
  }
  {
    SCOPED_TRACE("a queued job's kind up to a listing as it is; any other, or none, a download");
    std::string items = "<history><items><count type=\"1\">7</count>";
    // The same number is stored as job kind and as kept state, and nullptr leaves both elements
    // out.
    const char* const stored[] = {"0", "1", "2", "3", "4", "-1", nullptr};
    for (int i = 0; i < 7; ++i) {
      items += "<item id=\"" + std::to_string(i) + "\"><state type=\"1\">5</state>";
      if (stored[i])
        items += std::string("<jobkind type=\"1\">") + stored[i] +
                 "</jobkind><keptstate type=\"1\">" + stored[i] + "</keptstate>";
      items += "</item>";
    }
    TState s = LoadText(head + items + "</items></history>" + tail);
    const TJobKind loaded[] = {TJobKind::Media,   TJobKind::Formats, TJobKind::Subtitles,
                               TJobKind::Listing, TJobKind::Media,   TJobKind::Media,
                               TJobKind::Media};
    // Unlike the job kind, the kept state is not brought into range: a stored 4 stays 4 while the
    // kind falls back to Media. A missing element gives -1.
    const int32_t kept[] = {0, 1, 2, 3, 4, -1, -1};
    ASSERT_EQ(s.History.size(), 7u);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(s.History[i]->QueuedKind, loaded[i]) << i;
      EXPECT_EQ(s.History[i]->KeptState, kept[i]) << i;
    }
  }
  {
    SCOPED_TRACE("items beyond the count are ignored; hand-edited markup");
    // The root is matched in upper case, the comment and document type are skipped, and the
    // surplus closing tags do no harm. With a count of 1, item 1 is left out.
    TState s = LoadText(
        "<!-- saved by hand --><!DOCTYPE store><STORE><folders><items>"
        "<count type=\"1\">1</count><item id=\"0\"><location type=\"3\">D:\\Tom &amp; Jerry\\"
        "</location></item><item id=\"1\"><location type=\"3\">x</location></item>"
        "</items></folders></STORE></STORE></STORE>");
    EXPECT_EQ(s.Folders, std::vector<std::string>{"D:\\Tom & Jerry\\"});
  }
}

TEST(StoreFile, HugeCountDoesNotCreateMillionsOfRecords) {
  // The counts claim about two billion entries, but the history has one item and the folder list
  // none. The limits of 10 are loose on purpose: what matters is that the lists grow with the
  // items found and not with the count.
  const TState s = LoadText(
      "<store><history><items><count type=\"1\">2000000000</count><item id=\"0\">"
      "<address type=\"3\">a</address></item></items></history><folders><items>"
      "<count type=\"1\">2147483647</count></items></folders></store>");
  ASSERT_GE(s.History.size(), 1u);
  EXPECT_LE(s.History.size(), 10u);
  EXPECT_EQ(s.History[0]->Address, "a");
  EXPECT_LE(s.Folders.size(), 10u);
}

// A store of many read pieces, with a value longer than a piece and values cut at the
// pieces' ends, loads exactly; damage far beyond the first piece still goes to the general
// reader with the whole file.
TEST(StoreFile, StoreLongerThanAReadPieceLoadsExactly) {
  TState s = TState::Known();
  for (int i = 0; i < 4000; ++i) {
    // Copies records 0 and 1 in turn, which gives 4003 records with the three known ones. The
    // third is not copied.
    auto d = std::make_unique<TDLInfo>(*s.History[i % 2]);
    d->Address += std::to_string(i);
    // The length of the run of x goes from 0 to 96 and starts over, which keeps shifting where the
    // escaped & and < fall relative to the ends of the read pieces.
    d->Filename = std::string(std::size_t(i % 97), 'x') + " & <" + std::to_string(i) + ">";
    s.History.push_back(std::move(d));
  }
  s.History[2500]->Filename = std::string(700000, 'v');
  TTempDir dir;
  SaveStore(dir.Folder(), s.History, s.Folders, s.Options);
  const std::string path = dir.File(kStoreFileName);
  std::string text = ReadBytes(path);
  // Keeps the test meaningful: a smaller file might no longer span many pieces.
  ASSERT_GT(text.size(), 2000000u);
  ExpectSameState(Load(dir.Folder()), s);

  const std::size_t at = text.find("<item id=\"3000\">");
  ASSERT_NE(at, std::string::npos);
  // An element that does not belong between items, placed behind thousands of good records, so the
  // damage shows after much of the file has been read.
  text.insert(at, "<extra>1</extra>");
  WriteBytes(path, text);
  TState general;
  general.Options.SetDefaults();
  // The expected result comes from the general reader itself, since Load must give exactly what
  // that reader makes of the damaged file. The size check below makes sure no record was lost on
  // the way.
  StoreFile::LoadStoreReference(dir.Folder(), general.History, general.Folders,
                                general.Options);
  ASSERT_EQ(general.History.size(), s.History.size());
  ExpectSameState(Load(dir.Folder()), general);
}

// The file is read as it is while it is read: one that shrinks meanwhile ends early, one
// that grows beyond the ceiling meanwhile is refused.
TEST(StoreFile, FileChangingWhileReadEndsEarlyOrIsRefused) {
  TTempDir dir;
  const std::string path = dir.File(kStoreFileName);
  StoreIO::TFileReader missing;
  // A missing file is reported by the return value, not by an exception.
  EXPECT_FALSE(missing.Open(path));

  WriteBytes(path, std::string(std::size_t(1) << 20, 'a'));
  char buf[4096];
  {
    StoreIO::TFileReader file;
    ASSERT_TRUE(file.Open(path, std::size_t(2) << 20));
    EXPECT_EQ(file.Size(), std::size_t(1) << 20);
    ASSERT_EQ(file.Read(buf, sizeof buf), sizeof buf);
    // The file shrinks from 1 MiB to 10000 bytes after 4096 were read. The remaining 5904 must
    // still arrive and then a read must return 0, although Size gave the old length.
    std::filesystem::resize_file(path, 10000);
    std::size_t total = sizeof buf;
    while (const std::size_t n = file.Read(buf, sizeof buf)) total += n;
    EXPECT_EQ(total, 10000u);
  }
  {
    StoreIO::TFileReader file;
    // The second argument is the ceiling. At 10000 bytes the file is below 12000 and opens; after
    // it grows to 20000, a later read crosses the ceiling and throws.
    ASSERT_TRUE(file.Open(path, 12000));
    ASSERT_EQ(file.Read(buf, sizeof buf), sizeof buf);
    std::filesystem::resize_file(path, 20000);
    EXPECT_THROW(
        while (file.Read(buf, sizeof buf)) {}, EXMLFileError);
  }
}

// Files that made the general reader need gigabytes: values nested thousands deep, and
// megabytes of empty or unknown elements. They load, with what a load reads of them.
TEST(StoreFile, DeeplyNestedAndEmptyElementFilesLoad) {
  std::string nested = "<store><options><Executable type=\"3\">yt-dlp</Executable>";
  // Opens 20000 levels, each with a typed value, and the next loop closes them all, so the history
  // that follows is again a direct child of the store element.
  for (int i = 0; i < 20000; ++i) nested += "<a><b type=\"1\">1</b>";
  for (int i = 0; i < 20000; ++i) nested += "</a>";
  nested +=
      "</options><history><items><count type=\"1\">1</count><item id=\"0\">"
      "<address type=\"3\">https://example.org/deep</address></item></items></history>";
  {
    SCOPED_TRACE("nested, closed");
    const TState s = LoadText(nested + "</store>");
    EXPECT_EQ(s.Options.Executable, "yt-dlp");
    ASSERT_EQ(s.History.size(), 1u);
    EXPECT_EQ(s.History[0]->Address, "https://example.org/deep");
  }
  {
    SCOPED_TRACE("nested, never closed");
    std::string open =
        "<store><history><items><count type=\"1\">1</count><item id=\"0\">"
        "<address type=\"3\">kept</address>";
    // The state elements sit inside x elements, not directly in the item. A reader that lost track
    // of depth would take the 4 and report Failed, where the check below expects None.
    for (int i = 0; i < 100000; ++i) open += "<x><state type=\"1\">4</state>";
    const TState s = LoadText(open);
    ASSERT_EQ(s.History.size(), 1u);
    EXPECT_EQ(s.History[0]->Address, "kept");
    EXPECT_EQ(s.History[0]->State, dlsNone);
  }
  {
    SCOPED_TRACE("empty and unknown elements");
    std::string empty = "<store>";
    for (int i = 0; i < 400000; ++i) empty += "<a></a><b/><c type=\"1\"/>";
    // The first 7 characters of nested are its own <store> tag, dropped because the 1.2 million
    // filler elements already follow one.
    const TState s = LoadText(empty + nested.substr(7) + "</store>");
    EXPECT_EQ(s.Options.Executable, "yt-dlp");
    ASSERT_EQ(s.History.size(), 1u);
  }
}

// However the memory runs out while a store is read, the load reports it as its own error.
// (An address-space limit and fork are POSIX.)
#ifndef _WIN32
TEST(StoreFile, LackOfMemoryIsReportedAsAStoreError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs the address space the test limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  GTEST_SKIP() << "a sanitizer's runtime needs the address space the test limits";
#endif
#endif
  TTempDir dir;
  const std::string path = dir.File(kStoreFileName);
  WriteBytes(path, "<store>");
  std::filesystem::resize_file(path, 768u << 20);  // sparse
  // The limit is set in a child process, since it would otherwise starve the rest of the test run.
  // The child may have 512 MiB of address space, less than the 768 MiB file. It reports by exit
  // code: 0 for the expected message, 1 for another store error, 2 for a foreign exception and 3
  // for no exception. Leaving through _exit skips the exit handlers inherited from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit limit{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    TState s;
    try {
      LoadStore(dir.Folder(), s.History, s.Folders, s.Options);
    } catch (const EStoreError& e) {
      ::_exit(std::string(e.what()).find("not enough memory") != std::string::npos ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Fails when a signal ended the child, for instance after a crash or an abort.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(StoreFile, UnreadableFileThrowsAndChangesNothing) {
  TTempDir dir;
  const std::string path = dir.File(kStoreFileName);
  // A folder in the file's place exists but cannot be read as a file, and this holds for root as
  // well.
  ASSERT_TRUE(std::filesystem::create_directory(path));
  TState s = TState::Known();
  try {
    LoadStore(dir.Folder(), s.History, s.Folders, s.Options);
    FAIL() << "no error";
  } catch (const EStoreError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(TestPlatform::FolderAsFileMessage()), std::string::npos)
        << e.what();
  }
  // Compared with a fresh Known state, because a failed load must not leave the caller with
  // half-replaced lists or options.
  ExpectSameState(s, TState::Known());
  EXPECT_THROW(SaveStore(dir.Folder(), s.History, s.Folders, s.Options), EStoreError);
  EXPECT_EQ(FolderEntries(dir.Folder()), std::vector<std::string>{kStoreFileName});
}

// Permission bits and file-size limits are POSIX.
#ifndef _WIN32
TEST(StoreFile, PermissionDeniedThrows) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
  TTempDir dir;
  TState s = TState::Known();
  SaveStore(dir.Folder(), s.History, s.Folders, s.Options);
  const std::string path = dir.File(kStoreFileName);
  const std::string before = ReadBytes(path);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_THROW(LoadStore(dir.Folder(), s.History, s.Folders, s.Options), EStoreError);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // The file itself is writable again, but the folder no longer accepts new entries, and the save
  // must fail on that.
  ASSERT_EQ(::chmod(dir.Folder().c_str(), 0500), 0);
  // Makes the state differ from the stored one, so an overwrite would show in the comparison of
  // bytes.
  s.History.clear();
  EXPECT_THROW(SaveStore(dir.Folder(), s.History, s.Folders, s.Options), EStoreError);
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(StoreFile, FailedSaveKeepsTheOldFileAndThrows) {
  TTempDir dir;
  const TState known = TState::Known();
  SaveStore(dir.Folder(), known.History, known.Folders, known.Options);
  const std::string path = dir.File(kStoreFileName);
  const std::string before = ReadBytes(path);

  TState bigger = TState::Known();
  for (int i = 0; i < 200; ++i)
    bigger.History.push_back(Item("https://example.com/" + std::to_string(i), "/v/", "best", "s",
                                  "id", dlsFailed, false, "f.mp4", 1, 2, 3));
  // A file-size limit fails the write even for root (the signal it raises is ignored).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The limit leaves room for the old content and 100 bytes more, far too little for 200 further
  // records, so the write breaks off partway. Just the soft limit is lowered, which allows raising
  // it again afterwards.
  small.rlim_cur = before.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The message is kept and checked after the limit is restored, so that the test's own output is
  // not cut by it. It stays empty if nothing was thrown, and the search for the path then fails.
  std::string message;
  try {
    SaveStore(dir.Folder(), bigger.History, bigger.Folders, bigger.Options);
  } catch (const EStoreError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(FolderEntries(dir.Folder()), std::vector<std::string>{kStoreFileName});
  ExpectSameState(Load(dir.Folder()), known);
}
#endif

TEST(StoreFile, FolderThatCannotBeCreatedWritesNothingSilently) {
  TTempDir dir;
  WriteBytes(dir.File("plain"), "x");
  const TState s = TState::Known();
  // A regular file stands where a parent folder is needed, so the folder cannot be created.
  // SaveStore then returns without an error, unlike a failed write in an existing folder, which
  // throws.
  EXPECT_NO_THROW(SaveStore(dir.File("plain") + "/Brambleway/", s.History, s.Folders, s.Options));
  EXPECT_EQ(ReadBytes(dir.File("plain")), "x");
}

}  // namespace

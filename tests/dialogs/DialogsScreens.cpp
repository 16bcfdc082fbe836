// Shows one secondary window with sample contents over a stand-in main window and saves
// a picture of it:
//   morva_dialogs_screens options|options-custom|folders|formats|playlist OUT.png [FIXTURES]
// Run it on an X server (Xvfb works); it is a tool for the documentation, not a test.
#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "dialogs/ListSelect.h"
#include "dialogs/PlaylistSelect.h"
#include "dialogs/formats.h"
#include "dialogs/options.h"
#include "engine/Options.h"
#include "util/TextUtil.h"

namespace {

// Opens one of the program's dialogs over a placeholder main window, waits for it to be drawn and
// saves the part of the screen it covers. The first argument picks the dialog; the formats dialog
// gets its rows from a fixture file, the others from samples built here. The folder dialog needs a
// picker, and the one given here acts as if the user had cancelled. The exit status is 0 for a
// saved picture, 1 when none was saved and 2 for unusable arguments.
class TNoPicker : public IFolderPicker {
 public:
  bool PickFolder(QWidget*, const std::string&, std::string&) override { return false; }
};

// Keeps the trimmed, non-empty lines that follow the "[info] Available formats" line. A file that
// cannot be opened yields no lines and so an empty list.
std::vector<std::string> FormatRows(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> rows;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    line = Text::Trim(line);
    if (line.rfind("[info] Available formats", 0) == 0) {
      inTable = true;
    } else if (inTable && !line.empty()) {
      rows.push_back(line);
    }
  }
  if (!rows.empty() && rows[0].rfind("ID ", 0) == 0) rows.erase(rows.begin(), rows.begin() + 2);
  return rows;
}

TPlaylistListing SampleListing() {
  TPlaylistListing listing;
  listing.IsPlaylist = true;
  listing.Title = "Conference talks 2026";
  const char* titles[] = {"Opening keynote", "Building small tools that last",
                          "A tour of the video pipeline", "Lightning talks",
                          "Questions and answers", "Closing remarks"};
  const double durations[] = {1834, 2710, 3725, -1, 1260, 415};
  // The bound is written out, so another talk needs a title, a duration and a higher bound.
  // Numbers count from 1: index 0 becomes entry 1 with an address ending in /1.
  for (int i = 0; i < 6; ++i) {
    TPlaylistEntry e;
    e.Number = i + 1;
    e.Title = titles[i];
    e.Duration = durations[i];
    e.Address = "https://example.org/talks/" + std::to_string(i + 1);
    listing.Entries.push_back(e);
  }
  return listing;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // QApplication has already taken Qt's own options, such as -platform, out of argc, so this
  // counts only the tool's arguments.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s options|options-custom|folders|formats|playlist OUT.png [FIXTURES]\n",
                 argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  const QString out = QString::fromLocal8Bit(argv[2]);
  const std::string fixtures = argc > 3 ? argv[3] : ".";

  QWidget main;
  main.setWindowTitle("Morva");
  main.setGeometry(40, 40, 1000, 640);
  main.show();

  TOptions settings;
  settings.SetDefaults();
  settings.Executable = "yt-dlp";
  std::vector<std::string> folders{"/home/ann/Videos/", "/media/ann/usb/Clips/",
                                   "/srv/share/Music videos/"};
  TNoPicker picker;
  // Declared after main, folders and picker, so it is destroyed before them. Were main to go
  // first, it would delete its child dialog, and this pointer would then delete it again.
  std::unique_ptr<QDialog> dialog;
  if (which == "options-custom") settings.Executable = "/usr/local/bin/yt-dlp";
  // A few Downloads choices, so the section shows them chosen.
  settings.CookiesBrowser = "firefox";
  settings.SpeedLimit = "2M";
  settings.EmbedSubtitles = settings.EmbedChapters = settings.RemoveSponsors = true;
  settings.ExtraArguments = "--no-mtime -N 4";
  if (which == "options" || which == "options-custom") {
    // Held by its own type first, because SetStoreFolder is not a member of QDialog.
    auto options = std::make_unique<TOptionsForm>(&main, settings);
    // A store without a kept copy: the copy can be fetched, not chosen yet.
    options->SetStoreFolder(QDir::tempPath().toStdString() + "/morva-screens-store/");
    dialog = std::move(options);
  }
  else if (which == "folders")
    dialog = std::make_unique<TListSelectForm>(&main, folders, "/home/ann/", picker);
  else if (which == "formats")
    dialog = std::make_unique<TFormatsForm>(&main, FormatRows(fixtures + "/ytdlp_formats.txt"));
  else if (which == "playlist")
    dialog = std::make_unique<TPlaylistSelectForm>(&main, SampleListing(), "https://example.org/talks");
  else
    return 2;
  dialog->show();

  // Stays 1 if the event loop ends before the timer has fired.
  int status = 1;
  QTimer::singleShot(800, [&] {
    const QRect r = dialog->frameGeometry();
    // Window 0 means the screen itself, so the picture includes the frame and title bar that
    // frameGeometry measures; grabbing the widget would leave them out.
    const QPixmap shot = dialog->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    status = shot.save(out) ? 0 : 1;
    std::printf("%s %d,%d %dx%d\n", which.c_str(), r.x(), r.y(), r.width(), r.height());
    app.quit();
  });
  app.exec();
  return status;
}

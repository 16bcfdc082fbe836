#include "dialogs/PlaylistListing.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

#include "dialogs/DialogSupport.h"

namespace {

std::string StringOf(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? Dialogs::FromQ(v.toString()) : std::string();
}

// What a job of its own is given for an entry. A flat entry ("url" or "url_transparent")
// names its address in "url". A full entry has the media file in "url" and its page in
// "webpage_url"; the page is the better address unless it is the playlist's own page
// (videos embedded in one page), where the page would fetch them all again.
std::string EntryAddress(const QJsonObject& entry, const std::string& playlistPage) {
  const std::string type = StringOf(entry, "_type");
  std::string url = StringOf(entry, "url");
  if (type == "url" || type == "url_transparent") return url;
  std::string page = StringOf(entry, "webpage_url");
  if (!page.empty() && page != playlistPage) return page;
  if (!url.empty()) return url;
  return StringOf(entry, "original_url");
}

double DurationOf(const QJsonObject& o) {
  const QJsonValue v = o.value(QLatin1String("duration"));
  if (!v.isDouble()) return -1;
  const double d = v.toDouble();
  return std::isfinite(d) && d >= 0 ? d : -1;
}

std::string TitleOf(const QJsonObject& o, const std::string& address) {
  std::string title = StringOf(o, "title");
  if (title.empty()) title = StringOf(o, "id");
  if (title.empty()) title = address;
  return title;
}

}  // namespace

bool ReadPlaylistListing(std::string_view json, const std::string& listed,
                         TPlaylistListing& listing, std::string& error) {
  listing = TPlaylistListing();
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(json.data(), qsizetype(json.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    error = "The listing could not be read: " + Dialogs::FromQ(parseError.errorString()) +
            " at byte " + std::to_string(parseError.offset) + ".";
    return false;
  }
  if (!doc.isObject()) {
    error = "The listing could not be read: it names no playlist and no video.";
    return false;
  }
  const QJsonObject top = doc.object();
  listing.Title = StringOf(top, "title");
  const QJsonValue entries = top.value(QLatin1String("entries"));
  listing.IsPlaylist = entries.isArray() || StringOf(top, "_type") == "playlist";
  if (!listing.IsPlaylist) {
    TPlaylistEntry one;
    one.Number = 1;
    one.Address = listed;
    one.Title = TitleOf(top, listed);
    one.Duration = DurationOf(top);
    listing.Entries.push_back(std::move(one));
    return true;
  }
  const std::string page = StringOf(top, "webpage_url");
  const QJsonArray list = entries.toArray();
  listing.Entries.reserve(std::size_t(list.size()));
  for (const auto& value : list) {
    // A null stands for an entry the tool could not list; it keeps its number.
    TPlaylistEntry entry;
    entry.Number = int(listing.Entries.size()) + 1;
    const QJsonObject o = value.toObject();
    entry.Address = EntryAddress(o, page);
    entry.Title = TitleOf(o, entry.Address);
    entry.Duration = DurationOf(o);
    listing.Entries.push_back(std::move(entry));
  }
  return true;
}

std::string DurationText(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return std::string();
  const long long total = std::llround(seconds);
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[48];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
  return buf;
}

#pragma once
// Gets the latest yt-dlp for Morva to keep: the release's "SHA2-256SUMS", then the file
// of the release that runs here (engine/ToolRelease.h), both over HTTPS with Qt Network.
// The file is written beside the store in "tools" only when its SHA-256 is the one the
// sums give, by write-then-rename (store/StoreIO.h), and made executable. A file that
// fails its check, a cut transfer, a missing network or a Cancel replace nothing.
//
// The checksum comes from the same server as the file: it catches a damaged or cut
// transfer, and HTTPS (no redirect to plain HTTP is followed) keeps others out of the
// way; it cannot catch a release that was replaced at its source.
//
// Only the environment variable ToolRelease::kTestServerVariable may point it at a test
// server on 127.0.0.1, the one case in which plain HTTP is taken.
//
// GUI thread only; the network work runs in Qt's event loop and never blocks it.

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

class QNetworkAccessManager;
#include <QNetworkReply>

class TToolUpdater : public QObject {
  Q_OBJECT

 public:
  // storeFolder ends with the path delimiter.
  explicit TToolUpdater(std::string storeFolder, QObject* parent = nullptr);
  ~TToolUpdater() override;

  // Starts a download unless one runs. The outcome arrives through Finished.
  void Start();
  // Ends a download that runs; Finished then says it was cancelled.
  void Cancel();
  bool Running() const { return Reply != nullptr || Pending; }

  // The daily check: when the kept copy already is the listed build, nothing more is
  // fetched and Finished says so (installed false).
  bool SkipWhenCurrent = false;
  // Asked before a checked copy is written: false while a download runs, so the copy
  // waits (Waiting) until InstallWaiting is called between jobs. Unset: at once.
  std::function<bool()> MayInstall;
  bool Waiting() const { return Pending; }
  void InstallWaiting();
  // Where the kept copy is (or would be).
  const std::string& KeptPath() const { return Kept; }
  // The release folder this run fetches from.
  QString ReleaseBase() const;

 signals:
  // Bytes of the program received so far, and its size (-1 while unknown).
  void Progress(qint64 received, qint64 total);
  // installed: the new copy replaced the old one. message says what happened, or why not.
  void Finished(bool installed, const QString& message);

 private:
  void Fetch(const QString& name);
  void SumsArrived();
  void ProgramArrived();
  void Install();
  void End(bool installed, const QString& message);

  std::string Store;
  std::string Kept;
  std::string Asset;
  QByteArray Expected;  // lower-case hex
  QNetworkAccessManager* Net = nullptr;
  QPointer<QNetworkReply> Reply;
  bool Cancelled = false;
  bool Pending = false;
  QByteArray Body;
};

/*
 * Fetches a yt-dlp build in two requests and installs it once its hash matches. Start asks for the
 * checksum list, SumsArrived takes the wanted sum from it and asks for the program, and
 * ProgramArrived checks size, length and SHA-256 before Install writes the file. Reply and Pending
 * together say whether a run is under way, and each handler empties Reply first. Outcomes go out
 * through End, which drops the bytes and emits Finished. A checked copy may wait in Body, with
 * Pending set, until InstallWaiting or Cancel.
 */
#include "dialogs/ToolUpdater.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <exception>

#include "engine/ToolChoices.h"
#include "engine/ToolRelease.h"
#include "platform/Platform.h"
#include "store/StoreIO.h"

namespace {

// Enough for every build of yt-dlp, with room; a larger answer is not a program of ours.
constexpr qint64 kMaxProgram = 256LL * 1024 * 1024;
// SumsArrived reads no further than this, so the line for Asset has to lie within the first 65536
// bytes.
constexpr qint64 kMaxSums = 64 * 1024;
// Time without any byte moving, not a limit on the whole download: a slow transfer that keeps
// moving goes on.
constexpr int kStallMs = 30000;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

}  // namespace

// Kept is computed from Store, which works because Store is declared before it in the class. Asset
// is settled here once; when it stays empty, Start reports that no build fits instead of asking
// the network.
TToolUpdater::TToolUpdater(std::string storeFolder, QObject* parent)
    : QObject(parent),
      Store(std::move(storeFolder)),
      Kept(ToolRelease::KeptToolPath(Store, Platform::PathDelim, kWindows)),
      Net(new QNetworkAccessManager(this)) {
  const std::string system = QSysInfo::kernelType().toStdString();
  const bool python = !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
  Asset = ToolRelease::AssetFor(system, QSysInfo::currentCpuArchitecture().toStdString(), python);
  // Never to plain HTTP, whatever a server answers.
  Net->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TToolUpdater::~TToolUpdater() {
  Cancelled = true;
  if (Reply) Reply->abort();
}

QString TToolUpdater::ReleaseBase() const {
  return QString::fromStdString(ToolRelease::ReleaseBase(
      qEnvironmentVariable(ToolRelease::kTestServerVariable).toStdString()));
}

// Does nothing while a reply is open or a checked copy waits. Finished can be emitted before Start
// returns, when Asset is empty, so a caller has to prepare for the outcome before the call.
void TToolUpdater::Start() {
  if (Running()) return;
  Cancelled = false;
  Expected.clear();
  Body.clear();
  if (Asset.empty()) {
    End(false, QStringLiteral("yt-dlp publishes no build for this machine (and Python 3, which "
                              "its zip program needs, is not installed)."));
    return;
  }
  Fetch(
      QString::fromLatin1(ToolRelease::kSumsName.data(), qsizetype(ToolRelease::kSumsName.size())));
  if (Reply) connect(Reply, &QNetworkReply::finished, this, &TToolUpdater::SumsArrived);
}

void TToolUpdater::Cancel() {
  // A waiting copy has no transfer left to abort, so the outcome is reported from here. Pending
  // goes first, so that Running() is already false when Finished is heard.
  if (Pending) {
    Pending = false;
    End(false, QStringLiteral("The download was cancelled; nothing was replaced."));
    return;
  }
  if (!Running()) return;
  // Set before abort(), which emits finished at once: the handler runs inside that call and must
  // find the flag to report a cancel rather than a network error.
  Cancelled = true;
  Reply->abort();
}

void TToolUpdater::Fetch(const QString& name) {
  const QUrl url(ReleaseBase() + name);
  QNetworkRequest request(url);
  request.setTransferTimeout(kStallMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Morva"));
  Reply = Net->get(request);
}

void TToolUpdater::SumsArrived() {
  // Reply is emptied so that Running() is false on the early returns below. The object itself is
  // still emitting its signal, so it is left to deleteLater and stays usable until the event loop
  // runs again.
  QNetworkReply* reply = Reply;
  Reply = nullptr;
  reply->deleteLater();
  // Tested before error(), because an aborted reply carries an error too.
  if (Cancelled)
    return End(false, QStringLiteral("The download was cancelled; nothing was replaced."));
  if (reply->error() != QNetworkReply::NoError)
    return End(false, QStringLiteral("The release's checksums could not be fetched: ") +
                          reply->errorString() + QStringLiteral(". Nothing was replaced."));
  const QByteArray sums = reply->read(kMaxSums);
  Expected = QByteArray::fromStdString(ToolRelease::ExpectedSum(sums.toStdString(), Asset));
  if (Expected.isEmpty())
    return End(false, QStringLiteral("The release's checksums name no ") +
                          QString::fromStdString(Asset) +
                          QStringLiteral("; nothing was replaced."));
  if (SkipWhenCurrent) {
    // The kept file is hashed in a stream and compared with the listed sum, both in lower-case
    // hex. A file that is absent or cannot be read fails the condition, and the download goes on.
    QFile kept(QString::fromStdString(Kept));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (kept.open(QIODevice::ReadOnly) && hash.addData(&kept) && hash.result().toHex() == Expected)
      return End(false, QStringLiteral("The yt-dlp kept by Morva is the latest."));
  }
  Fetch(QString::fromStdString(Asset));
  // The signals come from the event loop, so connecting after the request has been sent misses
  // none of them.
  connect(Reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    if (received > kMaxProgram || total > kMaxProgram) {
      // abort() runs ProgramArrived before it returns, and that empties Reply.
      if (Reply) Reply->abort();
      return;
    }
    emit Progress(received, total);
  });
  connect(Reply, &QNetworkReply::readyRead, this, [this] {
    // Appending stops once Body has passed the limit, so memory does not grow with whatever a
    // server sends; the size test in ProgramArrived then refuses the result.
    if (Reply && Body.size() <= kMaxProgram) Body += Reply->readAll();
  });
  connect(Reply, &QNetworkReply::finished, this, &TToolUpdater::ProgramArrived);
}

void TToolUpdater::ProgramArrived() {
  QNetworkReply* reply = Reply;
  Reply = nullptr;
  reply->deleteLater();
  if (Cancelled)
    return End(false, QStringLiteral("The download was cancelled; nothing was replaced."));
  // Takes what arrived after the last readyRead; without it the end of the file could be missing
  // from the sum.
  Body += reply->readAll();
  if (reply->error() != QNetworkReply::NoError)
    return End(false, QStringLiteral("The download of ") + QString::fromStdString(Asset) +
                          QStringLiteral(" failed: ") + reply->errorString() +
                          QStringLiteral(". Nothing was replaced."));
  if (Body.size() > kMaxProgram)
    return End(false,
               QStringLiteral("The server sent more than any yt-dlp; nothing was replaced."));
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  // A server need not announce a length. If it does, 1000 announced and 990 received is reported
  // as a cut transfer, a clearer message than a wrong checksum.
  if (length.isValid() && length.toLongLong() != Body.size())
    return End(false, QStringLiteral("The download was cut short; nothing was replaced."));
  const QByteArray sum = QCryptographicHash::hash(Body, QCryptographicHash::Sha256).toHex();
  if (sum != Expected)
    return End(false, QStringLiteral("The downloaded file does not match the release's checksum; "
                                     "nothing was replaced."));
  if (MayInstall && !MayInstall()) {
    // Body is kept and Running() stays true, so a new Start cannot clear the checked bytes while
    // they wait.
    Pending = true;
    return;
  }
  Install();
}

void TToolUpdater::InstallWaiting() {
  if (!Pending) return;
  // Cleared before Install, so that Running() is false when Finished is emitted.
  Pending = false;
  Install();
}

void TToolUpdater::Install() {
  try {
    const std::string folder = ToolRelease::KeptFolder(Store, Platform::PathDelim);
    if (!Platform::ForceDirectories(folder))
      return End(false, QStringLiteral("The folder ") + QString::fromStdString(folder) +
                            QStringLiteral(" could not be made; nothing was replaced."));
    StoreIO::WriteWholeFile(Kept, std::string_view(Body.constData(), std::size_t(Body.size())));
  } catch (const std::exception& e) {
    return End(false, QStringLiteral("The new copy could not be written: ") +
                          QString::fromLocal8Bit(e.what()) +
                          QStringLiteral(". Nothing was replaced."));
  }
  // Read and run for everyone, write for the owner alone: mode 755 on Unix.
  QFile::setPermissions(QString::fromStdString(Kept),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  Body.clear();
  // What the kind of a program was is asked again: this one may be another.
  ForgetToolKinds();
  End(true, QStringLiteral("The latest yt-dlp is installed."));
}

// Each path here has already emptied Reply and Pending, so a slot on Finished may call Start
// again.
void TToolUpdater::End(bool installed, const QString& message) {
  Body.clear();
  emit Finished(installed, message);
}

// The program entry: the command line, the GUI application, the main window, the message
// loop. The command line's arguments are addresses to download (`morva ADDRESS...`, also
// what the launcher entry passes; core/CommandLine.h has --help, --version and "--"); a
// start on a store that a running Morva holds hands them to it and ends.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/HistoryModel.h"
#include "app/SessionBus.h"
#include "app/SingleInstance.h"
#include "app/main.h"
#include "core/CommandLine.h"
#include "core/MainCore.h"
#include "platform/Platform.h"
#include "store/StoreLock.h"

namespace {

// For the start-up benchmark only: with MORVA_EXIT_AFTER_PAINT=1 the program prints when
// the main window was first painted and when the history list was first painted with its
// rows (or, for an empty history, with the store read), in milliseconds from the message
// loop's start and from main(), and on the steady clock (the system's monotonic one) so
// the benchmark can time it from its own exec; then it ends.
class TFirstPaintProbe : public QObject {
 public:
  TFirstPaintProbe(TMainForm& form, QObject* parent) : QObject(parent), Form(form) {}
  QElapsedTimer FromStart;  // started at main()
  QElapsedTimer FromExec;   // started just before the message loop

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !Done) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == &Form) {
        if (FirstExec < 0) {
          FirstExec = static_cast<double>(FromExec.nsecsElapsed()) / 1e6;
          FirstStart = static_cast<double>(FromStart.nsecsElapsed()) / 1e6;
        }
        if (RowsPainted(widget)) {
          Done = true;
          // Posted, so the paint and its flush to the screen finish first, and ahead of
          // what the window queued for after its first paint: that is not on the screen.
          QCoreApplication::postEvent(this, new QEvent(kStamp), Qt::HighEventPriority);
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

  void customEvent(QEvent* event) override {
    if (event->type() != kStamp) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("FIRST_PAINT exec_ms=%.3f start_ms=%.3f ready_exec_ms=%.3f mono_ns=%lld\n",
                FirstExec, FirstStart, static_cast<double>(FromExec.nsecsElapsed()) / 1e6,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  }

 private:
  static constexpr QEvent::Type kStamp = QEvent::Type(QEvent::User + 1);

  // The list's own area painted once rows are in the model: an empty first paint of the
  // window does not count.
  bool RowsPainted(QWidget* widget) {
    if (!Form.Started() || !Form.lvHistory || widget != Form.lvHistory->viewport()) return false;
    return Form.HistoryModel->rowCount() > 0 || Form.Core().History().empty();
  }

  TMainForm& Form;
  double FirstExec = -1, FirstStart = -1;
  bool Done = false;
};

QtMessageHandler PreviousHandler = nullptr;

// While the application is made: without a display the platform plugin gives up with an
// abort and a page of advice on reinstalling; the user is told the one thing that helps.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
    std::fputs("morva: no graphical session to show the window in (no display could be "
               "opened); start Morva from a desktop session\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The plugin's own complaints on the way there.
  if (context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0) return;
  if (PreviousHandler) PreviousHandler(type, context, text);
}

}  // namespace

int main(int argc, char* argv[]) {
  QElapsedTimer fromStart;
  fromStart.start();
  // Our own options first: nothing of the command line reaches the GUI library, so no
  // argument can become one of its options, and one that is no address stops here.
  const std::vector<std::string> given = Platform::CommandLineArguments(argc, argv);
  const TCommandLine commandLine = ParseCommandLine(given);
  switch (commandLine.Action) {
    case TCommandLine::clHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case TCommandLine::clVersion:
      std::fputs(VersionText(GetFileVersion()).c_str(), stdout);
      return 0;
    case TCommandLine::clRefused:
      std::fprintf(stderr,
                   "morva: unknown option '%s'; addresses that start with '-' go after '--' "
                   "(see morva --help)\n",
                   commandLine.Refused.c_str());
      return 2;
    case TCommandLine::clRun:
      break;
  }
  // The store's lock comes first: holding it, the program reads the newest records while
  // the application and the window are made, and the first paint shows them.
  const std::string storeFolder = Platform::ComputeStoreFolder();
  TStoreLock storeLock;
  std::string lockError;
  const TStoreLock::TResult locked = storeLock.Lock(storeFolder, lockError);
  std::unique_ptr<TStoreHeadRead> headRead;
  if (locked == TStoreLock::slLocked) headRead = std::make_unique<TStoreHeadRead>(storeFolder);

  // Qt scales every window to the screen's pixel density on its own; fractional factors
  // are kept so a 120 dpi screen gets 1.25 like the design expects.
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  // With no session bus there is nobody to tell, and nothing may start one.
  TSessionBusGuard busGuard;
  int qtArgc = argc > 0 ? 1 : 0;
  PreviousHandler = qInstallMessageHandler(NoDisplayHandler);
  QApplication app(qtArgc, argv);
  qInstallMessageHandler(PreviousHandler);
  busGuard.ApplicationMade();
  QApplication::setApplicationName(QStringLiteral("Morva"));
  // Lets the desktop match the window to its launcher entry (and its icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("morva"));

  TSingleInstance instance(storeFolder);
  QStringList arguments;
  for (const std::string& address : commandLine.Addresses)
#ifdef _WIN32
    arguments.append(QString::fromUtf8(address.data(), qsizetype(address.size())));  // UTF-8 there
#else
    arguments.append(QString::fromLocal8Bit(address.data(), qsizetype(address.size())));
#endif
  const TSingleInstance::TRole role = instance.StartHolding(arguments, locked, lockError);
  if (role == TSingleInstance::siHandedOff) return 0;

  // Shown first: the window manager maps the window while its controls are made.
  TMainForm mainForm(nullptr, nullptr, true);
  if (role == TSingleInstance::siNotHeld) mainForm.Core().SetStoreNotHeld(instance.Reason());
  if (headRead) mainForm.Core().UseHeadRead(std::move(headRead));
  QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &mainForm,
                   &TMainForm::ArgumentsReceived);
  // Later starts wait for this one to be on the screen: they hand over what they were
  // given once it listens.
  QObject::connect(&mainForm, &TMainForm::Appeared, &instance, &TSingleInstance::Listen);
  mainForm.ArgumentsReceived(arguments);
  // Before the loop runs, so the first paint finds the rows.
  mainForm.CompleteShow();
  TFirstPaintProbe* probe = nullptr;
  const char* exitAfterPaint = std::getenv("MORVA_EXIT_AFTER_PAINT");
  if (exitAfterPaint && std::strcmp(exitAfterPaint, "1") == 0) {
    probe = new TFirstPaintProbe(mainForm, &app);
    probe->FromStart = fromStart;
    app.installEventFilter(probe);
  }
  if (probe) probe->FromExec.start();
  return app.exec();
}

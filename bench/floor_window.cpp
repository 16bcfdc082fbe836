// The floor of the start-up benchmark: the smallest Qt 6 Widgets window that shows a line
// of text (so the font set-up every real window pays is in the floor too), shown by the
// running loop like Morva's, timed the same way and ended after its first paint.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

class TProbe : public QObject {
 public:
  QElapsedTimer FromStart, FromExec;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!Done && event->type() == QEvent::Paint) {
      Done = true;
      QTimer::singleShot(0, this, [this] {
        const double exec = static_cast<double>(FromExec.nsecsElapsed()) / 1e6;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("FIRST_PAINT exec_ms=%.3f start_ms=%.3f ready_exec_ms=%.3f mono_ns=%lld\n",
                    exec, static_cast<double>(FromStart.nsecsElapsed()) / 1e6, exec,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool Done = false;
};

}  // namespace

int main(int argc, char* argv[]) {
  TProbe probe;
  probe.FromStart.start();
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Floor"));
  window.resize(772, 474);
  QLabel text(QStringLiteral("Floor"), &window);
  text.move(8, 8);
  window.installEventFilter(&probe);
  QTimer::singleShot(0, &window, [&window] { window.show(); });
  probe.FromExec.start();
  return app.exec();
}

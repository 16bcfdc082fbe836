// A pasted list queued from the main window, beside one pasted address, in one run: the
// time from the paste (Ctrl+V in the address box) and the Download press that follows it
// to every address queued, and the GUI thread's longest stall meanwhile (the longest gap
// between the ticks of a 1 ms timer, from the paste to 300 ms after the last one queued).
// Lists of 1,000 and 100,000 addresses of 44 characters, into a history of 10,000 and of
// 100,000 records read from the store at the window's start. Each figure comes from a
// process of its own (a fresh window and store); rounds are interleaved, medians printed.
// Usage: paste_bench [rounds]   (default 3). Offscreen without DISPLAY, xcb with it.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StandIn.h"
#include "app/AddressBox.h"
#include "app/main.h"
#include "core/MainCore.h"
#include "engine/Options.h"
#include "platform/Platform.h"
#include "store/StoreFile.h"

namespace {

bool Until(const std::function<bool()>& done, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

int RunChild(int argc, char** argv, int records, int addresses) {
  {
    THistory history;
    Bench::FillHistory(history, records, std::string(std::getenv("HOME")) + "/");
    TOptions options;
    options.SetDefaults();
    ::SaveStore(Platform::ComputeStoreFolder(), history, {}, options);
  }
  QApplication app(argc, argv);
  TMainForm form;
  form.show();
  if (!Until([&] { return form.Started() && !form.Core().HistoryLoading(); }, 60000)) return 3;
  form.Core().Settings().Executable = MORVA_STANDIN;
  QString list;
  for (int i = 0; i < addresses; ++i)
    list += QStringLiteral("https://www.example.org/watch?v=%1\r\n").arg(i, 12, 10, QLatin1Char('0'));
  QGuiApplication::clipboard()->setText(list);
  form.eAddress->setFocus();
  QCoreApplication::processEvents();

  QElapsedTimer clock, gap;
  qint64 stallNs = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    stallNs = std::max(stallNs, gap.nsecsElapsed());
    gap.restart();
  });
  const std::size_t waiting = std::size_t(addresses - 1);
  clock.start();
  gap.start();
  probe.start(1);
  // Posted, so that each runs from the loop as a user's key and click do.
  QCoreApplication::postEvent(form.eAddress,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
  QCoreApplication::postEvent(form.eAddress,
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier));
  QMetaObject::invokeMethod(form.btnDownload, [&] { form.btnDownload->click(); },
                            Qt::QueuedConnection);
  const bool queued = Until(
      [&] { return form.Core().Job().HasWorker() && form.Core().Queue().Size() == waiting; },
      120000);
  const double totalMs = double(clock.nsecsElapsed()) / 1e6;
  Until([] { return false; }, 300);
  probe.stop();
  const bool whole = form.Core().History().size() == std::size_t(records + addresses);
  if (!queued || !whole) return 4;
  std::printf("PASTE total_ms=%.3f stall_ms=%.3f\n", totalMs, double(stallNs) / 1e6);
  std::fflush(stdout);
  form.Core().Shutdown();
  form.close();
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TCase {
  int Records, Addresses;
  std::vector<double> Total, Stall;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "-child")
    return RunChild(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]));
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  StandIn::TTempDir temp;
  StandIn::TStandInRun standIn("hang\n");
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<TCase> cases;
  for (int records : {10000, 100000})
    for (int addresses : {1, 1000, 100000}) cases.push_back({records, addresses, {}, {}});
  try {
    for (int r = 0; r < rounds; ++r)
      for (TCase& c : cases) {
        const std::string home = temp.Path() + "/" + std::to_string(c.Records) + "-" +
                                 std::to_string(c.Addresses) + "-" + std::to_string(r);
        std::filesystem::create_directories(home + "/data");
        const std::string text = Bench::RunAndRead(
            {self, "-child", std::to_string(c.Records), std::to_string(c.Addresses)},
            Bench::ChildEnvironment({"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"},
                                    {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data"}));
        double total = 0, stall = 0;
        const std::size_t at = text.find("PASTE");
        if (at == std::string::npos ||
            std::sscanf(text.c_str() + at, "PASTE total_ms=%lf stall_ms=%lf", &total, &stall) != 2)
          throw std::runtime_error("a paste of " + std::to_string(c.Addresses) +
                                   " printed no figures: " + text);
        c.Total.push_back(total);
        c.Stall.push_back(stall);
      }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%d interleaved rounds, medians; platform %s\n", rounds,
              std::getenv("DISPLAY") ? "xcb" : "offscreen");
  std::printf("%-10s %-10s %14s %10s %16s %10s\n", "history", "pasted", "to queued ms",
              "x anchor", "longest stall ms", "x anchor");
  for (const TCase& c : cases) {
    const TCase& anchor = *std::find_if(cases.begin(), cases.end(), [&](const TCase& a) {
      return a.Records == c.Records && a.Addresses == 1;
    });
    std::printf("%-10d %-10d %14.2f %10.2f %16.2f %10.2f\n", c.Records, c.Addresses,
                Median(c.Total), Median(c.Total) / Median(anchor.Total), Median(c.Stall),
                Median(c.Stall) / Median(anchor.Stall));
  }
  return 0;
}

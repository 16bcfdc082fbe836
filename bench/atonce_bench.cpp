// Several downloads at once: the main window with one job and with eight jobs side by
// side, each tool writing a progress line every 50 ms, in one run. For each, after a
// warm-up: the longest time the GUI thread spent on one event (the longest stall a user
// could feel: hand-overs from the workers, repaints, timers) and the process's CPU time
// (user + system, all threads) as a share of one core. The tools' own CPU is not the
// process's and is not counted.
// Targets: with eight jobs, no stall of 20 ms or more, and CPU under 8 times one job's.
// Usage: atonce_bench [rounds [seconds]]   (default 3 interleaved rounds of 10 s each).
// Meant for xcb under Xvfb (DISPLAY set); without DISPLAY it uses offscreen.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StandIn.h"
#include "app/CaretRest.h"
#include "app/main.h"
#include "core/MainCore.h"

namespace {

constexpr int kWarmUpMs = TCaretRest::kBlinkMs + 1500;
constexpr int kLineMs = 50;

// Times every event the GUI thread handles at the outermost level.
class TTimedApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (Depth > 0) return QApplication::notify(receiver, event);
    ++Depth;
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    --Depth;
    if (Measuring) {
      Longest = std::max(Longest, ms);
      ++Events;
    }
    return handled;
  }
  bool Measuring = false;
  double Longest = 0;
  long Events = 0;

 private:
  int Depth = 0;
};

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int RunMorva(int argc, char** argv, int jobs, int seconds) {
  TTimedApp app(argc, argv);
  TMainForm form;
  form.show();
  // The store is read right after the first paint; the jobs start once it is, within
  // the warm-up.
  QTimer start;
  QObject::connect(&start, &QTimer::timeout, &form, [&] {
    if (!form.Started()) return;
    start.stop();
    form.Core().Settings().Executable = MORVA_STANDIN;
    form.Core().Settings().DownloadsAtOnce = jobs;
    QString list;
    for (int i = 0; i < jobs; ++i)
      list += QStringLiteral("https://www.example.org/watch?v=trickle%1 ").arg(i);
    form.eAddress->setText(list.trimmed());
    form.btnDownload->click();
  });
  start.start(50);
  int running = 0;
  double cpuStart = 0;
  QTimer::singleShot(kWarmUpMs, &form, [&] {
    cpuStart = CpuSeconds();
    app.Measuring = true;
    QTimer::singleShot(seconds * 1000, &form, [&] {
      app.Measuring = false;
      const double cpu = CpuSeconds() - cpuStart;
      running = form.Core().Jobs().RunningCount();
      std::printf("USAGE cpu_pct=%.4f stall_ms=%.3f events=%ld running=%d\n",
                  100.0 * cpu / seconds, app.Longest, app.Events, running);
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
  const int code = app.exec();
  // Stopped first: closing while downloads run would ask, and nobody answers here.
  form.Core().Shutdown();
  form.close();
  return running == jobs ? code : 3;
}

struct TMode {
  const char* Name;
  int Jobs;
  std::vector<double> Cpu, Stall, Events;
};

void RunChild(const std::string& self, TMode& mode, const std::string& home, int seconds) {
  const std::string text = Bench::RunAndRead(
      {self, "-morva", std::to_string(mode.Jobs), std::to_string(seconds)},
      Bench::ChildEnvironment({"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"},
                              {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data"}));
  double cpu = 0, stall = 0;
  long events = 0;
  int running = 0;
  const std::size_t at = text.find("USAGE");
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at, "USAGE cpu_pct=%lf stall_ms=%lf events=%ld running=%d", &cpu,
                  &stall, &events, &running) != 4)
    throw std::runtime_error(std::string(mode.Name) + " printed no figures: " + text);
  if (running != mode.Jobs)
    throw std::runtime_error(std::string(mode.Name) + ": " + std::to_string(running) +
                             " jobs ran, not " + std::to_string(mode.Jobs));
  mode.Cpu.push_back(cpu);
  mode.Stall.push_back(stall);
  mode.Events.push_back(double(events) / seconds);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "-morva")
    return RunMorva(argc, argv, std::max(1, std::atoi(argv[2])), std::max(1, std::atoi(argv[3])));
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

  StandIn::TTempDir temp;
  // A progress line every 50 ms, for longer than the measurement runs.
  std::string script = "line [download] Destination: " + temp.Path() + "/trickle.mp4\n";
  const int updates = (seconds * 1000 + kWarmUpMs + 10000) / kLineMs;
  for (int i = 1; i <= updates; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "out \\r[download] %5.1f%% of  123.45MiB at    2.34MiB/s ETA 00:%02d\n"
                  "sleep %d\n",
                  90.0 * i / updates, (updates - i) % 60, kLineMs);
    script += line;
  }
  StandIn::TStandInRun standIn(script);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  std::vector<TMode> modes = {{"one job", 1, {}, {}, {}}, {"eight jobs at once", 8, {}, {}, {}}};
  try {
    for (int r = 0; r < rounds; ++r)
      for (TMode& m : modes) {
        const std::string home = temp.Path() + "/" + std::to_string(m.Jobs) + "-" + std::to_string(r);
        std::filesystem::create_directories(home + "/data");
        RunChild(self, m, home, seconds);
      }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%d interleaved rounds of %d s each, medians; platform %s; a line per %d ms per job\n",
              rounds, seconds, std::getenv("DISPLAY") ? "xcb" : "offscreen", kLineMs);
  std::printf("%-20s %12s %18s %16s\n", "", "CPU % core", "longest stall ms", "events per s");
  for (const TMode& m : modes)
    std::printf("%-20s %11.3f%% %18.2f %16.1f\n", m.Name, Median(m.Cpu), Median(m.Stall),
                Median(m.Events));
  double worst = 0;
  for (double s : modes[1].Stall) worst = std::max(worst, s);
  std::printf("eight jobs: CPU %.2fx one job's (target under 8x); worst stall of any round %.2f ms"
              " (target under 20 ms)\n",
              Median(modes[1].Cpu) / Median(modes[0].Cpu), worst);
  return 0;
}

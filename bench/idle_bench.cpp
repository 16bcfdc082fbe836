// Morva's cost when nothing happens and while a download trickles progress, beside a floor
// (the smallest Qt 6 Widgets window showing a line of text), in one run:
// - idle: the main window shown with its history read and no job; the floor window shown.
// - trickle: a job whose stand-in tool writes one progress update per second; the floor
//   sets its label to a new line once per second.
// Each figure comes from a process of its own that measures itself with getrusage over
// the measured span after a warm-up, which outlasts the text caret's blinking after the
// last input: CPU time (user + system, all threads) as a share of one core, and context
// switches per second. A thread that sleeps and is woken switches out once per wake-up,
// so voluntary switches per second count the wake-ups. The tool's own CPU is not the
// process's and is not counted.
// Usage: idle_bench [rounds [seconds]]   (default 3 rounds of 10 s each, interleaved).
// Meant for xcb under Xvfb (DISPLAY set); without DISPLAY it uses offscreen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StandIn.h"
#include "app/CaretRest.h"
#include "app/main.h"
#include "core/MainCore.h"

extern char** environ;

namespace {

constexpr int kWarmUpMs = TCaretRest::kBlinkMs + 1500;

struct TUsage {
  double CpuSeconds = 0;
  long Voluntary = 0, Involuntary = 0;
};

TUsage Now() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  TUsage r;
  r.CpuSeconds = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  r.Voluntary = u.ru_nvcsw;
  r.Involuntary = u.ru_nivcsw;
  return r;
}

// Warms up, measures for `seconds`, prints the figures and ends the loop.
void MeasureThenQuit(QObject* context, int seconds) {
  QTimer::singleShot(kWarmUpMs, context, [context, seconds] {
    const TUsage start = Now();
    QTimer::singleShot(seconds * 1000, context, [start, seconds] {
      const TUsage end = Now();
      std::printf("USAGE cpu_pct=%.4f vcsw_per_s=%.2f ivcsw_per_s=%.2f\n",
                  100.0 * (end.CpuSeconds - start.CpuSeconds) / seconds,
                  double(end.Voluntary - start.Voluntary) / seconds,
                  double(end.Involuntary - start.Involuntary) / seconds);
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
  });
}

int RunFloor(int argc, char** argv, bool trickle, int seconds) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(772, 474);
  QLabel text(QStringLiteral("Floor"), &window);
  text.resize(600, 20);
  text.move(8, 8);
  QTimer line;
  int count = 0;
  QObject::connect(&line, &QTimer::timeout, &text, [&] {
    text.setText(QStringLiteral("[download]  %1% of 123.45MiB").arg(++count));
  });
  if (trickle) line.start(1000);
  window.show();
  MeasureThenQuit(&window, seconds);
  return app.exec();
}

int RunMorva(int argc, char** argv, bool trickle, int seconds) {
  QApplication app(argc, argv);
  TMainForm form;
  form.show();
  // The store is read right after the first paint; the job starts once it is, within the
  // warm-up.
  QTimer start;
  QObject::connect(&start, &QTimer::timeout, &form, [&] {
    if (!form.Started()) return;
    start.stop();
    form.Core().Settings().Executable = MORVA_STANDIN;
    form.eAddress->setText(QStringLiteral("https://www.example.org/watch?v=trickle"));
    form.btnDownload->click();
  });
  if (trickle) start.start(50);
  MeasureThenQuit(&form, seconds);
  const int code = app.exec();
  // Stopped first: closing while a download runs would ask, and nobody answers here.
  form.Core().Shutdown();
  form.close();
  return code;
}

struct TMode {
  const char* Name;
  const char* Arg;
  std::vector<double> Cpu, Wakeups, Involuntary;
};

void RunChild(const std::string& self, TMode& mode, const std::string& home, int seconds) {
  const std::string text = Bench::RunAndRead(
      {self, mode.Arg, std::to_string(seconds)},
      Bench::ChildEnvironment({"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"},
                              {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data"}));
  double cpu = 0, vcsw = 0, ivcsw = 0;
  const std::size_t at = text.find("USAGE");
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at, "USAGE cpu_pct=%lf vcsw_per_s=%lf ivcsw_per_s=%lf", &cpu,
                  &vcsw, &ivcsw) != 3)
    throw std::runtime_error(std::string(mode.Name) + " printed no figures: " + text);
  mode.Cpu.push_back(cpu);
  mode.Wakeups.push_back(vcsw);
  mode.Involuntary.push_back(ivcsw);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && argv[1][0] == '-') {
    const std::string mode = argv[1];
    const int seconds = std::max(1, std::atoi(argv[2]));
    if (mode == "-floor-idle") return RunFloor(argc, argv, false, seconds);
    if (mode == "-floor-trickle") return RunFloor(argc, argv, true, seconds);
    if (mode == "-morva-idle") return RunMorva(argc, argv, false, seconds);
    if (mode == "-morva-trickle") return RunMorva(argc, argv, true, seconds);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

  StandIn::TTempDir temp;
  // One progress update per second for longer than the measurement runs.
  std::string script = "line [download] Destination: " + temp.Path() + "/trickle.mp4\n";
  const int updates = seconds + kWarmUpMs / 1000 + 10;
  for (int i = 1; i <= updates; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "out \\r[download] %5.1f%% of  123.45MiB at    2.34MiB/s ETA 00:%02d\n"
                  "sleep 1000\n",
                  50.0 * i / updates, (updates - i) % 60);
    script += line;
  }
  StandIn::TStandInRun standIn(script);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  std::vector<TMode> modes = {{"floor, idle", "-floor-idle", {}, {}, {}},
                              {"Morva, idle", "-morva-idle", {}, {}, {}},
                              {"floor, a line per second", "-floor-trickle", {}, {}, {}},
                              {"Morva, trickling job", "-morva-trickle", {}, {}, {}}};
  try {
    for (int r = 0; r < rounds; ++r)
      for (TMode& m : modes) {
        const std::string home = temp.Path() + "/" + m.Arg + std::to_string(r);
        std::filesystem::create_directories(home + "/data");
        RunChild(self, m, home, seconds);
      }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%d interleaved rounds of %d s each, medians; platform %s\n", rounds, seconds,
              std::getenv("DISPLAY") ? "xcb" : "offscreen");
  std::printf("%-26s %12s %16s %18s\n", "", "CPU % core", "wake-ups per s", "preempted per s");
  for (const TMode& m : modes)
    std::printf("%-26s %11.3f%% %16.2f %18.2f\n", m.Name, Median(m.Cpu), Median(m.Wakeups),
                Median(m.Involuntary));
  std::printf("targets: idle without timer wake-ups; a trickling job under 0.1%% of a core\n");
  return 0;
}

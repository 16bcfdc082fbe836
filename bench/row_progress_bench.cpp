// A running row's progress in the history list: what one batch of progress lines costs
// the GUI thread, from the runner's report of the record to its Status cell painted,
// with 50, 10,000 and 100,000 rows shown (no cap), beside a reset of the list, which is
// what a rebuild would make the view do instead. Target: the same at every size.
// Offscreen by default:
//   build/bench/row_progress_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "BenchSupport.h"
#include "FakeView.h"
#include "StandIn.h"
#include "app/HistoryModel.h"
#include "core/MainCore.h"

namespace {

// A fake window whose history is a real list view over the core's rows.
class TListView : public TFakeView {
 public:
  THistoryModel* Model = nullptr;
  void BeginHistoryReset() override {
    TFakeView::BeginHistoryReset();
    if (Model) Model->BeginReset();
  }
  void EndHistoryReset() override {
    if (Model) Model->EndReset();
    TFakeView::EndHistoryReset();
  }
  void HistoryCellChanged(int row, int column) override {
    if (Model) Model->CellChanged(row, column);
  }
};

// A core with `rows` records shown, the newest run by a stand-in job that has printed
// a per cent and waits, in a list view of the window's size.
class TRunningList {
 public:
  explicit TRunningList(int rows)
      : Tool("line [download] Destination: " + Temp.Path() + "/home/clip.mp4\n"
             "line [download]  42.0% of 1.00MiB\nhang\n"),
        Core(View, Temp.Path() + "/store/", Temp.Path() + "/home/") {
    Core.Settings().Executable = MORVA_STANDIN;
    Core.Settings().LimitHistory = false;
    Bench::FillHistory(Core.History(), rows - 1, Temp.Path() + "/Videos/");
    Model = new THistoryModel(Core, &Tree);
    View.Model = Model;
    Tree.setModel(Model);
    Tree.setItemDelegate(new THistoryDelegate(&Tree));
    Tree.setUniformRowHeights(true);
    Tree.setRootIsDecorated(false);
    Tree.resize(772, 300);
    Tree.show();
    View.Address = "https://www.example.org/watch?v=running";
    Core.StartJob(TJobKind::Media);
    View.PumpUntil([&] { return Core.RowProgress(0) > 0; });
    QApplication::processEvents();
  }
  ~TRunningList() {
    Core.Cancel();
    View.PumpUntil([&] { return !Core.WorkerEnded(); });
  }

  // One batch that moved the progress on: the record's Status cell repaints.
  void Progress() {
    TDLInfo& item = *Core.History().front();
    item.Progress = item.Progress >= 99 ? 1 : item.Progress + 1;
    Core.Jobs().OnProgressShown(&item);
    Tree.viewport()->repaint(Tree.visualRect(Model->index(0, hcStatus)));
  }
  // The same shown through a reset of the list.
  void Reset() {
    TDLInfo& item = *Core.History().front();
    item.Progress = item.Progress >= 99 ? 1 : item.Progress + 1;
    Model->BeginReset();
    Model->EndReset();
    Tree.viewport()->repaint();
  }

 private:
  StandIn::TTempDir Temp;
  StandIn::TStandInRun Tool;
  TListView View;
  TMainCore Core;
  QTreeView Tree;
  THistoryModel* Model = nullptr;
};

void BM_ProgressShown(benchmark::State& state) {
  TRunningList list(int(state.range(0)));
  for (auto _ : state) list.Progress();
}
BENCHMARK(BM_ProgressShown)->Arg(50)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ProgressByReset(benchmark::State& state) {
  TRunningList list(int(state.range(0)));
  for (auto _ : state) list.Reset();
}
BENCHMARK(BM_ProgressByReset)->Arg(50)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

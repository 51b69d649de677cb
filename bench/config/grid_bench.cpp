// The cost of Velo_Config's grid with 1000 devices, offscreen: a finished
// search read into the table, sorted, filled and drawn; a sort by each
// column; a change of the type filter. Figures per run and per device.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceGrid.h"
#include "mac_filter.h"
#include "main_logic.h"

namespace {

// Fleet size. Fleet() builds this many records, FinishedSearch::Count reports it, and PerDevice
// divides each run's time by it.
constexpr int kDevices = 1000;

std::vector<veludps_module> Fleet() {
  static const char* const kTypes[] = {"SM-110 Sensor Monitor", "SG-1i Industrial Serial Gateway",
                                       "DIO-32 Digital I/O Controller", "TH-220 Thermo-Hygro Monitor"};
  std::vector<veludps_module> fleet(kDevices);
  for (int i = 0; i < kDevices; ++i) {
    veludps_module& d = fleet[i];
    std::snprintf(d.mac, sizeof d.mac, "02:56:4C:%02X:%02X:%02X", (i * 7) & 0xFF, i >> 8, i & 0xFF);
    std::snprintf(d.ip, sizeof d.ip, "10.77.%d.%d", 1 + i / 250, i % 250);
    // Devices whose index is divisible by 3 get no name. The others get (i*37) % 1000, which is a
    // permutation of 0..999 because 37 and 1000 share no factor. So sorting by name gives a
    // different order from index order.
    if (i % 3) std::snprintf(d.name, sizeof d.name, "Device %d", (i * 37) % kDevices);
    std::strcpy(d.type_name, kTypes[i % 4]);
    // The type code steps through 2..5 in step with kTypes, so each code always comes with the
    // same type name.
    d.type_code = static_cast<uint16_t>(2 + i % 4);
    // Odd devices use port 80 and even devices use 8080, so a sort by port has exactly two runs of
    // equal keys.
    d.port = static_cast<uint16_t>(i % 2 ? 80 : 8080);
    d.web_supported = 1;
    // Only odd devices report TEA and DHCP support.
    d.tea_supported = d.dhcp_supported = i % 2;
    d.tcp_setup_enabled = 1;
  }
  return fleet;
}

// The engine after a finished search of the whole fleet.
class FinishedSearch : public velconfig::UdpEngine {
 public:
  // Each record stays owned here for the engine's lifetime; Record hands out pointers into this
  // vector.
  std::vector<veludps_module> fleet = Fleet();
  // Resets the read cursor, so every Grid::Search makes Record hand out the whole fleet again from
  // device 0.
  int Search() override {
    next_ = 0;
    return 0;
  }
  int SearchFinish() override { return 0; }
  int Count() override { return kDevices; }
  // Returns -1 once all kDevices records have been handed out; until then it yields each record
  // once, in index order.
  int Record(veludps_module** record) override {
    if (next_ >= fleet.size()) return -1;
    *record = &fleet[next_++];
    return 0;
  }
  int Setup(const veludps_module&, bool) override { return 0; }
  int SetupFinish() override { return 0; }
  int SetSetupKeysFromLogin(const std::string&, const std::string&) override { return 0; }

 private:
  // Index of the next record Record will return; only Search resets it.
  std::size_t next_ = 0;
};

// The window's grid over the window's logic, shown offscreen.
struct Grid {
  FinishedSearch engine;
  velconfig::MacFilter filter;
  velconfig::Spinner spinner;
  // Members are constructed in declaration order. The engine, filter and spinner must exist before
  // logic binds to them, and logic must exist before model reads logic.devices().
  velconfig::MainLogic logic{engine, filter, spinner};
  QTableView view;
  DeviceGridModel model{logic.devices()};

  Grid() {
    view.setModel(&model);
    // The delegate is a child of the view, so Qt deletes it together with the view.
    view.setItemDelegate(new DeviceGridDelegate(&view));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setShowGrid(false);
    view.horizontalHeader()->setStretchLastSection(true);
    view.resize(1000, 700);
    // The view must be shown: repaint() paints nothing on a hidden widget, and the offscreen
    // platform still paints visible ones.
    view.show();
    // Each Grid starts out holding a filled table, so the sort and filter benchmarks work on all
    // read devices.
    Search();
  }
  void Search() {
    logic.StartSearch();
    // Only one tick is driven per search; BM_FillAfterSearch's devices counter shows how many
    // devices that tick brought into the list.
    logic.SearchTick();
    Draw();
  }
  void Draw() {
    model.refill();
    // repaint() paints synchronously, unlike update(), so the drawing cost falls inside the timed
    // iteration.
    view.viewport()->repaint();
  }
};

// CPU seconds per device ("5u" = 5 microseconds).
void PerDevice(benchmark::State& state) {
  // The rate flag divides kDevices × iterations by the elapsed time, and kInvert turns that into
  // time per device. For example, 5 ms per run gives 5 ms / 1000 = 5 µs.
  state.counters["per_device"] = benchmark::Counter(
      kDevices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FillAfterSearch(benchmark::State& state) {
  Grid grid;
  // Each iteration re-reads all records, refills the model and repaints.
  for (auto _ : state) grid.Search();
  // Read after the loop, so it reports the devices shown by the last search.
  state.counters["devices"] = grid.logic.devices().shown_count();
  PerDevice(state);
}
BENCHMARK(BM_FillAfterSearch)->Unit(benchmark::kMillisecond);

void BM_SortByColumn(benchmark::State& state) {
  Grid grid;
  // Runs once for each column 0..4 (from DenseRange); the header text of that column becomes the
  // run's label.
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    grid.logic.SortBy(column);
    grid.Draw();
  }
  state.SetLabel(grid.logic.devices().Headers()[column]);
  PerDevice(state);
}
BENCHMARK(BM_SortByColumn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& state) {
  Grid grid;
  // The selection alternates between type 3 and 0, so every iteration changes the filter instead
  // of repeating the previous selection.
  bool one_type = false;
  for (auto _ : state) {
    one_type = !one_type;
    grid.logic.SelectType(one_type ? 3 : 0);
    grid.Draw();
  }
  PerDevice(state);
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is built, because the platform plugin is chosen in its
  // constructor.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

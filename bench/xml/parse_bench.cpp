// Values and setup documents read into records per second, against
// libxml2's bare event parse of the same text (a handler that does nothing):
// the ratio is what the path lookup, the field rule and the meter pass cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "record_parser.h"
#include "sax_reader.h"
#include "setup_writer.h"

namespace {

using namespace vel::xml;

// Builds a values document with the given numbers of sensor, input and output entries, followed by
// a Time block.
std::string values_document(const char* model, int sensors, int inputs, int outputs) {
  std::string d =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Agent>\n<Version>4.1.7</Version>\n<Model>";
  d += model;
  d += "</Model>\n<DeviceName>Bench</DeviceName>\n</Agent>\n<SenSet>\n";
  for (int i = 0; i < sensors; ++i) {
    const std::string n = std::to_string(i);
    d += "<Entry>\n<Name>Sensor " + n + "</Name>\n<ID>" + n +
         "</ID>\n<Units>C</Units>\n<Value>21.5</Value>\n"
         "<Min>5</Min>\n<Max>40</Max>\n<State>1</State>\n<Idx>" +
         n + "</Idx>\n</Entry>\n";
  }
  d += "</SenSet>\n<BinaryInSet>\n";
  for (int i = 0; i < inputs; ++i) {
    d += "<Entry>\n<ID>" + std::to_string(i) +
         "</ID>\n<Name>Input</Name>\n<Value>0</Value>\n<State>1</State>\n</Entry>\n";
  }
  d += "</BinaryInSet>\n<BinaryOutSet>\n";
  for (int i = 0; i < outputs; ++i) {
    d += "<Entry>\n<ID>" + std::to_string(i) + "</ID>\n<Name>Relay</Name>\n<Value>1</Value>\n</Entry>\n";
  }
  d += "</BinaryOutSet>\n";
  // Only model "45" gets a Meter block, with 8 Val entries, so only the meter_values document
  // exercises the meter pass.
  if (std::string(model) == "45") {
    d += "<Meter>\n<Name>L1</Name>\n";
    for (int i = 0; i < 8; ++i) {
      d += "<Val id=\"" + std::to_string(i) +
           "\" alarm_end=\"2300\" alarm_start=\"2530\" hyst=\"5\" "
           "cfg=\"12\">\n<Name>U</Name>\n<Unit>V</Unit>\n"
           "<Exp>-1</Exp>\n<Value>2301</Value>\n</Val>\n";
    }
    d += "</Meter>\n";
  }
  return d + "<Time>\n<Date>12.12.2026</Date>\n<Time>14:30:00</Time>\n</Time>\n</Root>\n";
}

std::string setup_document() {
  // make_unique value-initialises the record, so every field not set below starts zeroed.
  auto s = std::make_unique<velxml_setup>();
  std::snprintf(s->Root_Agent_Version, sizeof s->Root_Agent_Version, "4.1.7");
  for (int i = 0; i < 8; ++i) {
    std::snprintf(s->Root_SenSet_Entry_Name[i], 52, "Sensor %d", i);
    std::snprintf(s->Root_BinaryInSet_Entry_Name[i], 52, "Input %d", i);
    std::snprintf(s->Root_SenSet_Entry_Idx[i], 4, "%d", i);
  }
  const velxml_setup_counts counts{8, 4, 8, 4, 4, 4, 2, 2, 2};
  std::vector<char> area(20000, '\0');
  // Aborts rather than let a failed serialisation feed broken text to the benchmarks.
  if (serialize_setup(*s, counts, area) != 0) std::abort();
  // The zero-filled area ends the text, so the returned string stops at the serialised end.
  return area.data();
}

// Handles every event with no work, so BareSax measures only libxml2's parse.
struct Ignore final : SaxHandler {
  void start_element(std::string_view) override {}
  void end_element(std::string_view) override {}
  void characters(std::string_view) override {}
};

void BM_BareSax(benchmark::State& state, const std::string& doc) {
  Ignore ignore;
  // Sized once outside the loop; each iteration overwrites it with the same bytes.
  std::vector<char> text(doc.begin(), doc.end());
  for (auto _ : state) {
    std::copy(doc.begin(), doc.end(), text.begin());  // the record parse works on a copy too
    benchmark::DoNotOptimize(sax_parse({text.data(), text.size()}, ignore));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_Record(benchmark::State& state, const std::string& doc, Kind kind) {
  // The records are allocated once and reused across iterations, so allocation stays out of the
  // timing.
  auto values = std::make_unique<velxml_values>();
  auto setup = std::make_unique<velxml_setup>();
  velxml_values_counts vc;
  velxml_setup_counts sc;
  std::vector<char> text(doc.begin(), doc.end());
  for (auto _ : state) {
    std::copy(doc.begin(), doc.end(), text.begin());
    // The result is passed to DoNotOptimize, so neither parse can be dropped.
    const int r = kind == Kind::values ? parse_values(text.data(), text.size(), *values, vc)
                                       : parse_setup(text.data(), text.size(), *setup, sc);
    benchmark::DoNotOptimize(r);
  }
  // One item per document, so items_per_second is documents per second, matching BareSax.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

// Remembers documents per second of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Prints as usual, then keeps each run's items_per_second under its name.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate[r.benchmark_name()] = it->second;
    }
  }
  // Keyed by benchmark name, for example "Record/setup".
  std::map<std::string, double> rate;
};

}  // namespace

int main(int argc, char** argv) {
  // 16 sensors, 16 inputs and 8 outputs; the meter document has 4, 4 and 0 plus its Meter block.
  const std::string values = values_document("33", 16, 16, 8);
  const std::string meters = values_document("45", 4, 4, 0);
  const std::string setup = setup_document();
  const struct {
    const char* name;
    const std::string& doc;
    Kind kind;
  } docs[] = {{"values", values, Kind::values},
              {"meter_values", meters, Kind::values},
              {"setup", setup, Kind::setup}};
  for (const auto& d : docs) {
    // Each document is registered as a BareSax/ and Record/ pair with the same suffix, so main can
    // look up both rates under matching names.
    benchmark::RegisterBenchmark((std::string("BareSax/") + d.name).c_str(), BM_BareSax, d.doc);
    benchmark::RegisterBenchmark((std::string("Record/") + d.name).c_str(), BM_Record, d.doc, d.kind);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& d : docs) {
    // operator[] yields 0 for a benchmark that did not run, for example one excluded by a filter.
    const double sax = reporter.rate[std::string("BareSax/") + d.name];
    const double record = reporter.rate[std::string("Record/") + d.name];
    // The check skips documents that lack either rate. For example, 40000 bare docs/s against
    // 10000 records/s prints 4.00x.
    if (sax > 0 && record > 0) {
      std::printf(
          "%-13s %6zu bytes: %9.0f records/s, bare SAX %9.0f docs/s, record parse takes %.2fx the bare "
          "parse\n",
          d.name, d.doc.size(), record, sax, sax / record);
    }
  }
  benchmark::Shutdown();
  return 0;
}

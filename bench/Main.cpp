// Runs the benchmarks, then prints each case beside its baseline as a ratio
// (both measured by this binary, on this machine, in this run).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// One line of the summary: `counter` of `subject` over that of `reference`.
struct Comparison {
  // Printed left-aligned in a field of 72 columns; a longer label would push the figures of its
  // row out of line.
  char const* label;
  // Has to equal the name that Recorder::nameOf builds, arguments included, such as
  // lookup/Ferrow/string/7. A name that matches no recorded run drops the row from the summary
  // without a message.
  char const* subject;
  char const* reference;
  // The key in the run's user counters, read from both the subject and the reference, so both
  // benchmarks must set it.
  char const* counter;
  double target;  // the ratio that meets it; 0 for none
  // Decides the case of equality: a ratio of exactly 1 misses a strict target of 1, while a ratio
  // of exactly 1.5 meets a non-strict target of 1.5.
  bool strictly;  // the ratio must stay below the target, not reach it
  // "ns" also selects a conversion, since shown() takes such a value to be in seconds; with
  // another unit the value is printed as it stands.
  char const* unit;
};

// Rows print in this order. Each ratio is a cost over a cost, so lower is better for the subject.
// Where a benchmark names its arguments, the names belong to the key, as in
// findBusMaster/tree/fanOut:4/depth:3.
constexpr Comparison kComparisons[] = {
    {"build vs objects in map nodes, per device", "build/Ferrow", "build/flat", "per_device", 1.5, false, "ns"},
    {"build vs objects in own blocks, per device", "build/Ferrow", "build/baseline", "per_device", 0, false, "ns"},
    {"lookup from std::string, 7 bytes", "lookup/Ferrow/string/7", "lookup/baseline/string/7", "per_lookup", 1.5, false,
     "ns"},
    {"lookup from std::string, 8 bytes", "lookup/Ferrow/string/8", "lookup/baseline/string/8", "per_lookup", 1.5, false,
     "ns"},
    {"lookup from std::string, 26 bytes", "lookup/Ferrow/string/26", "lookup/baseline/string/26", "per_lookup", 1.5,
     false, "ns"},
    {"lookup pre-hashed, 7 bytes", "lookup/Ferrow/hashed/7", "lookup/baseline/hashed/7", "per_lookup", 1.5, false,
     "ns"},
    {"lookup pre-hashed, 8 bytes", "lookup/Ferrow/hashed/8", "lookup/baseline/hashed/8", "per_lookup", 1.5, false,
     "ns"},
    {"lookup pre-hashed, 26 bytes", "lookup/Ferrow/hashed/26", "lookup/baseline/hashed/26", "per_lookup", 1.5, false,
     "ns"},
    {"lookup from std::string, 7 bytes, vs shared_ptr map", "lookup/Ferrow/string/7", "lookup/shared_ptr/string/7",
     "per_lookup", 0, false, "ns"},
    {"lookup from std::string, 8 bytes, vs shared_ptr map", "lookup/Ferrow/string/8", "lookup/shared_ptr/string/8",
     "per_lookup", 0, false, "ns"},
    {"lookup from std::string, 26 bytes, vs shared_ptr map", "lookup/Ferrow/string/26", "lookup/shared_ptr/string/26",
     "per_lookup", 0, false, "ns"},
    {"lookup pre-hashed, 7 bytes, vs shared_ptr map", "lookup/Ferrow/hashed/7", "lookup/shared_ptr/hashed/7",
     "per_lookup", 1.2, false, "ns"},
    {"lookup pre-hashed, 8 bytes, vs shared_ptr map", "lookup/Ferrow/hashed/8", "lookup/shared_ptr/hashed/8",
     "per_lookup", 1.2, false, "ns"},
    {"lookup pre-hashed, 26 bytes, vs shared_ptr map", "lookup/Ferrow/hashed/26", "lookup/shared_ptr/hashed/26",
     "per_lookup", 1.2, false, "ns"},
    {"notify 1 vs signals2", "notify/Ferrow/1", "notify/signals2/1", "per_call", 1, true, "ns"},
    {"notify 8 vs signals2", "notify/Ferrow/8", "notify/signals2/8", "per_call", 1, true, "ns"},
    {"notify 64 vs signals2", "notify/Ferrow/64", "notify/signals2/64", "per_call", 1, true, "ns"},
    {"notify 1 vs signals2 dummy_mutex", "notify/Ferrow/1", "notify/signals2_dummy_mutex/1", "per_call", 1, true, "ns"},
    {"notify 8 vs signals2 dummy_mutex", "notify/Ferrow/8", "notify/signals2_dummy_mutex/8", "per_call", 1, true, "ns"},
    {"notify 64 vs signals2 dummy_mutex", "notify/Ferrow/64", "notify/signals2_dummy_mutex/64", "per_call", 1, true,
     "ns"},
    {"notify 1 vs plain loop", "notify/Ferrow/1", "notify/plain/1", "per_call", 0, false, "ns"},
    {"notify 8 vs plain loop", "notify/Ferrow/8", "notify/plain/8", "per_call", 2, false, "ns"},
    {"notify 64 vs plain loop", "notify/Ferrow/64", "notify/plain/64", "per_call", 0, false, "ns"},
    {"register+withdraw 16384 vs 64, per notifiee", "notify/register_withdraw/16384", "notify/register_withdraw/64",
     "per_notifiee", 2, false, "ns"},
    {"findBusMaster chain 8 vs 1, per bus", "findBusMaster/chain/8", "findBusMaster/chain/1", "per_bus", 0, false,
     "ns"},
    {"findBusMaster chain 64 vs 1, per bus", "findBusMaster/chain/64", "findBusMaster/chain/1", "per_bus", 1.25, false,
     "ns"},
    {"findBusMaster chain 1024 vs 1, per bus", "findBusMaster/chain/1024", "findBusMaster/chain/1", "per_bus", 1.25,
     false, "ns"},
    {"findBusMaster ladder 64 vs 1, per bus", "findBusMaster/ladder/64", "findBusMaster/ladder/1", "per_bus", 1.25,
     false, "ns"},
    {"findBusMaster ladder 1024 vs 64, per bus", "findBusMaster/ladder/1024", "findBusMaster/ladder/64", "per_bus",
     1.25, false, "ns"},
    {"findBusMaster tree 4x3 vs chain 1, per bus", "findBusMaster/tree/fanOut:4/depth:3", "findBusMaster/chain/1",
     "per_bus", 1.25, false, "ns"},
    {"memory, new bytes per device", "memory/Ferrow", "memory/baseline", "bytes_per_device", 2, false, "B"},
    {"memory, malloc arena per device", "memory/Ferrow", "memory/baseline", "arena_per_device", 2, false, "B"},
    {"memory, malloc arena vs objects in map nodes", "memory/Ferrow", "memory/flat", "arena_per_device", 0, false, "B"},
    {"teardown vs objects in own blocks, per device", "teardown/Ferrow", "teardown/baseline", "per_device", 3, false,
     "ns"},
    {"teardown vs objects in map nodes, per device", "teardown/Ferrow", "teardown/flat", "per_device", 0, false, "ns"},
    {"attribute log session over a socket pair vs in-memory pair, per record", "attrlog/session/socketpair",
     "attrlog/session/memory", "per_record", 0, false, "ns"},
    {"attribute log decode vs encode+commit of an enumeration, per record", "attrlog/decode/enumeration",
     "attrlog/encode/enumeration", "per_record", 0, false, "ns"},
    {"root flood of 40000 vs 10000 roots, per root", "attrlog/root_flood/40000", "attrlog/root_flood/10000", "per_root",
     1.5, false, "ns"},
    {"replication one change vs pb-live", "replication/change/Ferrow", "replication/change/pb-live", "per_change", 4,
     false, "ns"},
    {"replication full state 4096 vs pb-live, per device", "replication/full_state/Ferrow/4096",
     "replication/full_state/pb-live/4096", "per_device", 6, false, "ns"},
    {"replication full state 16384 vs pb-live, per device", "replication/full_state/Ferrow/16384",
     "replication/full_state/pb-live/16384", "per_device", 6, false, "ns"},
    {"replication full state 4096 vs local build, per device", "replication/full_state/Ferrow/4096",
     "replication/full_state/local/4096", "per_device", 0, false, "ns"},
    {"replication full state 16384 vs local build, per device", "replication/full_state/Ferrow/16384",
     "replication/full_state/local/16384", "per_device", 0, false, "ns"},
    {"replication pb-live full state 16384 vs local build, per device", "replication/full_state/pb-live/16384",
     "replication/full_state/local/16384", "per_device", 0, false, "ns"},
    {"replication one change vs pb-live, bytes", "replication/change/Ferrow", "replication/change/pb-live",
     "bytes_per_change", 0, false, "B"},
    {"replication full state 16384 vs pb-live, bytes", "replication/full_state/Ferrow/16384",
     "replication/full_state/pb-live/16384", "bytes_per_device", 0, false, "B"},
    {"replication copy's heap 16384 vs pb-live, per device", "replication/full_state/Ferrow/16384",
     "replication/full_state/pb-live/16384", "copy_heap_per_device", 0, false, "B"},
    {"replication copy's heap 16384 vs local build, per device", "replication/full_state/Ferrow/16384",
     "replication/full_state/local/16384", "copy_heap_per_device", 0, false, "B"},
    {"replication sync's heap 16384 vs pb-live, per device", "replication/full_state/Ferrow/16384",
     "replication/full_state/pb-live/16384", "sync_heap_per_device", 0, false, "B"},
    {"replication one change vs protobuf reused (no ids, framing, watcher)", "replication/change/Ferrow",
     "replication/change/protobuf_reused", "per_change", 0, false, "ns"},
    {"replication full state 4096 vs protobuf reused, per device", "replication/full_state/Ferrow/4096",
     "replication/full_state/protobuf_reused/4096", "per_device", 0, false, "ns"},
    {"replication full state 16384 vs protobuf reused, per device", "replication/full_state/Ferrow/16384",
     "replication/full_state/protobuf_reused/16384", "per_device", 0, false, "ns"},
    {"replication pb-live one change vs protobuf reused", "replication/change/pb-live",
     "replication/change/protobuf_reused", "per_change", 0, false, "ns"},
    {"host: locked add (lock xadd) vs plain add through memory", "host/locked_add", "host/plain_add", "per_add", 0,
     false, "ns"},
};

// Passes every report on to the chosen reporter and keeps the counters of
// each benchmark: of its median when it was repeated, else of its last run.
class Recorder : public benchmark::BenchmarkReporter {
 public:
  // Takes ownership of the reporter that does the actual printing.
  explicit Recorder(std::unique_ptr<benchmark::BenchmarkReporter> inner) : inner_(std::move(inner)) {}

  // The answer has to be passed back, because the library runs the benchmarks only when it is
  // true.
  bool ReportContext(Context const& context) override { return inner_->ReportContext(context); }
  // Can be called many times in one run of the program, so the maps build up across calls. With
  // repetitions the single runs come as iteration runs and the statistics over them as aggregate
  // runs; aggregates other than the median are not recorded.
  void ReportRuns(std::vector<Run> const& runs) override {
    for (Run const& run : runs) {
      // A run ended by SkipWithError is not recorded, so a benchmark whose runs all failed has no
      // entry and its comparisons are left out. The inner reporter still gets the run below and
      // can show the error.
      if (run.error_occurred) continue;
      std::string const name = nameOf(run);
      if (run.run_type == Run::RT_Iteration) {
        // Later iteration runs overwrite earlier ones until a median is known. Repetitions costing
        // 3, 4 and 9 leave 9 here, and the median aggregate then replaces it with 4.
        if (!medians_.count(name)) counters_[name] = run.counters;
      } else if (run.aggregate_name == "median") {
        medians_[name] = true;
        counters_[name] = run.counters;
      }
    }
    inner_->ReportRuns(runs);
  }
  void Finalize() override { inner_->Finalize(); }

  // The counter of a benchmark, or NaN when it did not run.
  double counter(std::string const& name, char const* counter) const {
    // Looks up with find, since operator[] would insert an empty entry for a missing name and
    // cannot be used in a const method.
    auto const found = counters_.find(name);
    if (found == counters_.end()) return NAN;
    auto const value = found->second.find(counter);
    // The library has already applied the counter's flags when it reports a run, so this is the
    // finished figure: for an inverted rate, seconds per item.
    return value == found->second.end() ? NAN : value->second.value;
  }

 private:
  // The benchmark's name and arguments, without the run options
  // (iterations:3) that the reported name carries.
  static std::string nameOf(Run const& run) {
    // function_name holds the name set with Name(), and args the argument part.
    // "findBusMaster/tree" and "fanOut:4/depth:3" join with a slash, while a benchmark without
    // arguments keeps its bare name.
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    return name;
  }

  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  // Keyed by nameOf(), the same spelling that the comparison table uses.
  std::map<std::string, benchmark::UserCounters> counters_;
  // Only the presence of a key matters: it marks a benchmark whose entry in counters_ comes from a
  // median.
  std::map<std::string, bool> medians_;
};

// Inverted rate counters are in seconds, hence the factor 1e9: 2.5e-8 prints as "25.0 ns". A value
// of 96 with unit "B" prints as "96.0 B".
std::string shown(double value, char const* unit) {
  char text[32];
  if (std::strcmp(unit, "ns") == 0)
    std::snprintf(text, sizeof text, "%.1f ns", value * 1e9);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

// Must run after the benchmarks, since it reads what the recorder has gathered by then.
void printSummary(Recorder const& recorder, std::ostream& out) {
  char line[256];
  // The field widths repeat those of the row format below; change both together or the columns no
  // longer line up.
  std::snprintf(line, sizeof line, "\n%-72s %12s %12s %7s %7s  %s\n", "case", "Ferrow", "baseline", "ratio", "target",
                "met?");
  out << line;
  for (Comparison const& c : kComparisons) {
    double const subject = recorder.counter(c.subject, c.counter);
    double const reference = recorder.counter(c.reference, c.counter);
    // NaN means that one side did not run or lacks the counter, for instance under a benchmark
    // filter, so there is nothing to compare.
    if (std::isnan(subject) || std::isnan(reference)) continue;
    // A positive subject over a zero reference gives infinity, which meets no target.
    double const ratio = subject / reference;
    char target[16] = "-";
    // Gives "<= 1.5" or "< 1"; without a target the initial "-" stays.
    if (c.target > 0) std::snprintf(target, sizeof target, c.strictly ? "< %.3g" : "<= %.3g", c.target);
    bool const meets = c.strictly ? ratio < c.target : ratio <= c.target;
    // The missing target is tested first, because a positive ratio compared with a target of 0
    // would otherwise read as a miss.
    char const* met = c.target <= 0 ? "-" : meets ? "yes" : "NO";
    // The strings from shown() are temporaries that live until the end of this full expression, so
    // their c_str() pointers stay valid for the call.
    std::snprintf(line, sizeof line, "%-72s %12s %12s %7.2f %7s  %s\n", c.label, shown(subject, c.unit).c_str(),
                  shown(reference, c.unit).c_str(), ratio, target, met);
    out << line;
  }
  out.flush();
}

// The value of a --name=value flag, or `fallback`.
std::string flag(int argc, char** argv, std::string const& name, std::string const& fallback) {
  // The equals sign is part of the prefix, so a bare --name does not match, nor does a longer flag
  // that merely starts with the same name.
  std::string const prefix = "--" + name + "=";
  std::string value = fallback;
  // The loop does not stop at a match, so the last of several equal flags wins.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) value = argv[i] + prefix.size();
  return value;
}

// The reporter that --benchmark_format asks for (console or json), in colour
// as --benchmark_color says (by default when standard output is a terminal);
// null for another format.
std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(int argc, char** argv, bool* console) {
  // The format is worked out here because main hands the library a reporter of its own, which
  // takes the place of the one the library would choose from this flag.
  std::string const format = flag(argc, argv, "benchmark_format", "console");
  *console = format == "console";
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  if (format != "console") return nullptr;
  std::string const color = flag(argc, argv, "benchmark_color", "auto");
  // Words outside this list, such as "false" or "no", turn colour off.
  bool const colored = color == "auto" ? isatty(STDOUT_FILENO) != 0
                                       : color == "true" || color == "yes" || color == "1" || color == "force";
  // Both choices lay the counters out in columns; only the colour differs.
  return std::make_unique<benchmark::ConsoleReporter>(colored ? benchmark::ConsoleReporter::OO_ColorTabular
                                                              : benchmark::ConsoleReporter::OO_Tabular);
}

// Takes --with_thread out of the arguments; answers whether it was there.
bool takeWithThread(int* argc, char** argv) {
  // Compacts argv in place. kept never passes i, so no argument is overwritten before it has been
  // read. With the arguments prog, --with_thread and --x, --x moves to index 1 and the count drops
  // from 3 to 2. Repeated flags are all removed.
  bool found = false;
  int kept = 1;
  for (int i = 1; i < *argc; ++i)
    if (std::strcmp(argv[i], "--with_thread") == 0)
      found = true;
    else
      argv[kept++] = argv[i];
  *argc = kept;
  // Keeps argv ending in a null pointer; kept is at most the old count, whose slot already held
  // the terminator.
  argv[kept] = nullptr;
  return found;
}

}  // namespace

// --with_thread starts and joins a second thread before the benchmarks: from
// then on libstdc++ counts std::shared_ptr references with locked
// instructions, as in any program that has had a thread, where a process
// that has only ever had one thread counts them plainly (and malloc takes
// its arena's lock, which it skips in a single-threaded process).
int main(int argc, char** argv) {
  // The flag has to be gone before the library checks the arguments, or it would be rejected as
  // unrecognized.
  if (takeWithThread(&argc, argv)) std::thread([] {}).join();
  bool console = true;
  // Has to come before benchmark::Initialize, which removes the flags it recognizes from argv;
  // afterwards the format and colour flags would no longer be found.
  auto reporter = reporterFor(argc, argv, &console);
  if (!reporter) {
    std::cerr << argv[0] << ": --benchmark_format takes console or json\n";
    return 1;
  }
  // Kept in main's scope because the summary reads its records after the run.
  Recorder recorder(std::move(reporter));
  benchmark::Initialize(&argc, argv);
  // Whatever Initialize has left besides the program name is an unknown argument, so a mistyped
  // flag ends the program before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  // A machine-readable report keeps standard output to itself.
  printSummary(recorder, console ? std::cout : std::cerr);
  // A missed target shows only in the "met?" column and does not change the exit status.
  return 0;
}

// ferrow-bench-counts CASE RUNS: runs the measured part of one replication
// case RUNS times, each run inside a function of the namespace Counted, for
// bench/locked-ops to count under callgrind (--toggle-collect='*Counted::*'
// --collect-bus=yes: instructions and locked instructions in those functions
// alone, the setup and the checks outside them). CASE is change/Ferrow,
// change/pb-live, or full_state/{Ferrow,pb-live,local}/DEVICES. Exits non-zero
// when the peer differs from the source.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Replication.h"

namespace Counted {

template <class Case>
[[gnu::noinline]] void change(Case& carried) {
  carried.once();
}

template <class Case>
[[gnu::noinline]] void fullState(Case& carried) {
  carried.send();
  carried.receive();
}

}  // namespace Counted

namespace {

using namespace Replication;

template <class Case>
bool changes(long runs) {
  Source const source(kDevicesPerBus);
  Case carried(source);
  for (long i = 0; i < runs; ++i) Counted::change(carried);
  return carried.check();
}

template <class Case>
bool fullStates(int devices, long runs) {
  Source const source(devices);
  Case carried(source);
  for (long i = 0; i < runs; ++i) {
    carried.prepare();
    Counted::fullState(carried);
  }
  return samePeer(source, carried.peer());
}

int usage(char const* program) {
  std::fprintf(stderr, "usage: %s change/{Ferrow,pb-live} RUNS | full_state/{Ferrow,pb-live,local}/DEVICES RUNS\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage(argv[0]);
  std::string const name = argv[1];
  long const runs = std::strtol(argv[2], nullptr, 10);
  if (runs <= 0) return usage(argv[0]);
  std::string const fullStatePrefix = "full_state/";
  bool same = false;
  if (name == "change/Ferrow") {
    same = changes<FerrowChange>(runs);
#if FERROW_BENCH_PROTOBUF
  } else if (name == "change/pb-live") {
    same = changes<PbLiveChange>(runs);
#endif
  } else if (name.rfind(fullStatePrefix, 0) == 0) {
    std::string const rest = name.substr(fullStatePrefix.size());
    std::size_t const slash = rest.find('/');
    if (slash == std::string::npos) return usage(argv[0]);
    std::string const kind = rest.substr(0, slash);
    int const devices = std::atoi(rest.c_str() + slash + 1);
    if (devices <= 0) return usage(argv[0]);
    if (kind == "Ferrow") same = fullStates<FerrowFullState>(devices, runs);
#if FERROW_BENCH_PROTOBUF
    else if (kind == "pb-live")
      same = fullStates<PbLiveFullState>(devices, runs);
#endif
    else if (kind == "local")
      same = fullStates<LocalBuild>(devices, runs);
    else
      return usage(argv[0]);
  } else {
    return usage(argv[0]);
  }
  if (!same) {
    std::fprintf(stderr, "%s: the peer differs from the source\n", argv[0]);
    return 1;
  }
  return 0;
}

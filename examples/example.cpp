// Builds a small SMBus topology and an accelerator engine, watches one device
// while its settings change, shows a call the model refuses, prints the
// topology and the engine as a tree, and asks for every bus which accelerator
// block drives it. Then it mirrors both: a read-only copy in a second process
// follows a short script of changes on the source; after each step the copy
// prints the changes it heard, its tree and its bus-master lookups, and both
// ends compare the digests of their canonical dumps. Any divergence makes it
// exit non-zero.
//
//   ferrow-example [--pace second|line]                the whole run, the copy
//                                                      in a child process
//   ferrow-example [--pace second|line] --listen PATH  the source, serving
//                                                      copies at a Unix socket
//   ferrow-example --connect PATH                      a copy of the source
//
// The listening source serves one copy after another until SIGINT or
// SIGTERM: each copy gets the whole state, then every step of the script
// still to run. With --pace the source waits a second (second) or for a line
// on standard input (line) before each step. Both ends wait with poll(2).
//
// The collections are hash maps, whose order depends on hashes (and, for the
// masters of a bus, on addresses), so every list is printed sorted: by name,
// or by number where the key is a number. Ids and offsets are printed in hex
// where this file writes them in hex.
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Heard.h"
#include "Zel/Exception.h"
#include "Zel/NboAttrLogConnection.h"
#include "mirror.h"

using namespace Hardware;

namespace {

std::string text(Zel::String8 const& s) { return s.string(); }
std::string text(Zel::Name const& n) { return std::string(n.text()); }

std::string hex(unsigned value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The members an iterator walks, sorted by `key` of each member.
template <class Iterator, class Key>
auto sorted(Iterator it, Key const& key) {
  std::vector<decltype(it.ptr())> members;
  for (; it; ++it) members.push_back(it.ptr());
  std::ranges::sort(members, {}, [&key](auto const* member) { return key(*member); });
  return members;
}
auto const byName = [](auto const& entity) { return text(entity.name()); };
auto const byKey = [](auto const& record) { return record.fwkKey(); };

// How a master is shown: its kind and name (a block by its id).
std::string masterText(SmbusMaster const* master) {
  if (auto const* block = dynamic_cast<SmbusAccelBlock const*>(master))
    return "block " + text(valueToStrep(block->id()));
  if (dynamic_cast<SmbusMux const*>(master)) return "mux " + text(master->name());
  if (dynamic_cast<SmbusIsolator const*>(master)) return "isolator " + text(master->name());
  return "master " + text(master->name());
}

// A part of the output.
void heading(std::string const& part) { std::cout << "== " << part << " ==\n"; }

void printBus(Smbus const& bus, std::string const& indent) {
  std::cout << indent << "bus " << bus.name() << '\n';
  for (auto const* entry :
       sorted(bus.smbusIdIteratorConst(), [](auto const& record) { return masterText(record.fwkKey().ptr()); }))
    std::cout << indent << "  driven by " << masterText(entry->fwkKey().ptr()) << " as SmbusId "
              << hex(entry->fwkValue().value()) << '\n';
  for (auto const* endpoint : sorted(bus.connectionEndpointIteratorConst(), [](auto const& e) { return e.id(); })) {
    Zel::Ptr<Zel::Entity> far = endpoint->otherEndConnectedTo();
    std::cout << indent << "  endpoint " << endpoint->id() << " -> " << (far ? text(far->fullName()) : "nothing")
              << '\n';
  }
  for (auto const* device : sorted(bus.deviceIteratorConst(), byName))
    std::cout << indent << "  device " << device->name() << " id " << hex(device->deviceId().value()) << ' '
              << device->addrSize() << " write " << device->writeDelay() << " read " << device->readDelay() << ' '
              << device->busTimeout() << (device->writeNoStopReadCurrent() ? " writeNoStopReadCurrent" : "")
              << (device->bug30005ExtraDelays() ? " bug30005ExtraDelays" : "") << '\n';
}

void printTopology(SmbusTopology const& topology) {
  std::cout << "topology " << topology.name() << '\n';
  for (auto const* node : sorted(topology.nodeIteratorConst(), byName)) {
    std::cout << "  node " << node->name() << " cell " << Cell::valueToStrep(node->cellId())
              << (node->initialized() ? " initialized" : "") << '\n';
    for (auto const* bus : sorted(node->smbusIteratorConst(), byName)) printBus(*bus, "    ");
    for (auto const* mux : sorted(node->muxIteratorConst(), byName)) {
      std::cout << "    mux " << mux->name() << '\n';
      for (auto const* up : sorted(mux->upstreamBusIteratorConst(), byKey))
        std::cout << "      upstream " << up->fwkKey() << " -> bus " << up->fwkValue()->name() << '\n';
    }
    for (auto const* iso : sorted(node->isolatorIteratorConst(), byName)) {
      Zel::Ptr<SmbusDevice> device = iso->device();
      std::cout << "    isolator " << iso->name() << " device " << (device ? text(device->fullName()) : "none") << '\n';
      for (auto const* bus : sorted(iso->smbusIteratorConst(), byKey))
        std::cout << "      smbus " << hex(bus->fwkKey().value()) << " -> bus " << bus->fwkValue()->name() << '\n';
    }
    for (auto const* block : sorted(node->accelBlockIteratorConst(), [](auto const& b) { return b.offset(); }))
      std::cout << "    block " << valueToStrep(block->id()) << " offset " << hex(block->offset()) << '\n';
  }
}

void printEngine(SmbusEngine const& engine) {
  std::cout << "engine " << engine.name() << " agent " << unsigned(engine.agentId()) << (engine.ready() ? " ready" : "")
            << '\n';
  for (auto const* accel : sorted(engine.accelIteratorConst(), byName)) {
    Zel::Ptr<Partix::Ham> ham = accel->ham();
    std::cout << "  accel " << accel->name() << ' ' << accel->version() << " offset " << hex(accel->offset())
              << " interrupts " << accel->interruptCtrl()->name() << " ham " << (ham ? text(ham->name()) : "none")
              << (accel->transient() ? " transient" : "") << '\n';
    // An ordered map: ascending by timeout.
    for (auto bits = accel->busTimeoutToBitsIteratorConst(); bits; ++bits)
      std::cout << "    " << bits->fwkKey() << " -> " << unsigned(bits->fwkValue().value()) << '\n';
  }
}

void printLookups(SmbusTopology const& topology) {
  std::cout << "bus masters\n";
  for (auto const* node : sorted(topology.nodeIteratorConst(), byName))
    for (auto const* bus : sorted(node->smbusIteratorConst(), byName)) {
      OlvaneAccelId accelId;
      SmbusId smbusId;
      OlvaneAgentId agentId;
      std::cout << "  " << node->name() << '/' << bus->name() << ": ";
      if (findBusMaster(&accelId, &smbusId, &agentId, Smbus::PtrConst(bus)))
        std::cout << valueToStrep(accelId) << " of " << valueToStrep(agentId) << " as SmbusId " << hex(smbusId.value())
                  << '\n';
      else
        std::cout << "no accelerator block of this cell\n";
    }
}

// The example's topology and engine, built as the demonstration goes.
struct Example {
  Zel::Ptr<SmbusTopology> topology;
  Zel::Ptr<SmbusEngine> engine;
};

Example build() {
  Cell::CellId const here = Cell::cellId();
  Cell::CellId const elsewhere(7);

  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");

  // The host's node: an accelerator block drives two buses directly.
  auto host = topology->nodeIs("host", here);
  auto block = host->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000);
  auto smb0 = host->smbusIs("smb0");
  auto smb1 = host->smbusIs("smb1");
  smb0->smbusIdIs(block, 0x10);
  smb1->smbusIdIs(block, 0x11);

  // A multiplexer on smb0 leads to two downstream buses.
  auto mux = host->muxIs("mux0");
  mux->upstreamBusIs(0, smb0);
  for (char const* name : {"mux0.ch0", "mux0.ch1"}) host->smbusIs(name)->smbusIdIs(mux, 0x70);

  // An isolator, controlled by a device on smb1, drives the isolated bus.
  auto isolated = host->smbusIs("iso0.out");
  auto isolator = host->isolatorIs("iso0");
  isolator->deviceIs(smb1->deviceIs("iso0.ctl", 0x3a));
  isolator->smbusIs(0x20, isolated);
  isolated->smbusIdIs(isolator, 0x20);

  // Devices with their settings.
  auto sensor = host->smbus("mux0.ch0")->deviceIs("temp0", 0x48);
  sensor->addrSizeIs(addrSize1);
  sensor->readDelayIs(delay1ms);
  auto eeprom = host->smbus("mux0.ch1")->deviceIs("eeprom0", 0x50);
  eeprom->addrSizeIs(addrSize2);
  eeprom->writeDelayIs(delay10ms);
  eeprom->busTimeoutIs(busTimeout35ms);

  // The fan is watched while it is set up. Setting a value it already has
  // (the second busTimeoutIs) is no change, so the watcher hears nothing.
  auto fan = isolated->deviceIs("fan0", 0x2c);
  std::cout << "watching fan0\n";
  {
    heard::Watchers watchers([](std::string const& line) { std::cout << "  heard " << line << '\n'; });
    watchers.watch(*fan);
    fan->writeNoStopReadCurrentIs(true);
    fan->bug30005ExtraDelaysIs(true);
    fan->busTimeoutIs(busTimeout100ms);
    fan->busTimeoutIs(busTimeout100ms);
  }

  // A second fan0 under another id is refused; the first one is unchanged.
  try {
    isolated->deviceIs("fan0", 0x2d);
  } catch (Zel::Exception const& error) {
    std::cout << "refused: " << error.what() << '\n';
  }

  // An expansion bus reaches smb1 through a connection.
  auto expansion = host->smbusIs("expansion");
  expansion->connectionEndpointIs(1)->otherEndConnectedToIs(smb1.ptr());
  host->initializedIs(true);

  // A node of another cell: its block drives its own bus, and a connection
  // from the host leads there.
  auto remote = topology->nodeIs("bmc", elsewhere);
  auto remoteBus = remote->smbusIs("bmc.smb");
  remoteBus->smbusIdIs(remote->accelBlockIs(OlvaneGlobalAccelId(1, 2), 0x2000), 0x10);
  remoteBus->deviceIs("psu0", 0x58)->readDelayIs(delay50ms);
  host->smbusIs("to-bmc")->connectionEndpointIs(2)->otherEndConnectedToIs(remoteBus.ptr());

  // The accelerator engine.
  Zel::Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine0");
  engine->agentIdIs(1);
  auto interrupts = Partix::IntCtrl::IntCtrlIs("pic0");
  auto accel = engine->accelIs(3, SmbusAccel::version2, 0x1000, interrupts);
  accel->hamIs(Partix::Ham::HamIs("ham0"));
  accel->busTimeoutToBitsIs(busTimeout35ms, 1);
  accel->busTimeoutToBitsIs(busTimeout250ms, 2);
  accel->busTimeoutToBitsIs(busTimeout1000ms, 3);
  engine->accelIs(4, SmbusAccel::version1, 0x1100, interrupts)->transientIs(true);
  engine->readyIs(true);
  return {topology, engine};
}

// The changes the mirror session makes on the source, one step at a time.
struct Step {
  char const* what;
  std::function<void(Example const&)> change;
};

std::vector<Step> const& script() {
  static std::vector<Step> const steps = {
      {"add temp1 on smb0 and remove eeprom0",
       [](Example const& e) {
         auto host = e.topology->node("host");
         host->smbus("smb0")->deviceIs("temp1", 0x49)->readDelayIs(delay10ms);
         host->smbus("mux0.ch1")->deviceDel("eeprom0");
       }},
      {"change the settings of temp0 and fan0",
       [](Example const& e) {
         auto host = e.topology->node("host");
         auto temp0 = host->smbus("mux0.ch0")->device("temp0");
         temp0->addrSizeIs(addrSize2);
         temp0->readDelayIs(delay50ms);
         auto fan0 = host->smbus("iso0.out")->device("fan0");
         fan0->busTimeoutIs(busTimeout35ms);
         fan0->writeNoStopReadCurrentIs(false);
       }},
      {"remove mux0's upstream entry 0",
       [](Example const& e) { e.topology->node("host")->mux("mux0")->upstreamBusDel(0); }},
      {"replace node bmc with one of cell 9",
       [](Example const& e) {
         e.topology->nodeDel("bmc");
         auto bmc = e.topology->nodeIs("bmc", Cell::CellId(9));
         auto bus = bmc->smbusIs("bmc.smb");
         bus->smbusIdIs(bmc->accelBlockIs(OlvaneGlobalAccelId(1, 2), 0x2000), 0x10);
         bus->deviceIs("psu0", 0x58);
       }},
      {"change the timeouts of accel 3",
       [](Example const& e) {
         auto accel = e.engine->accel(3);
         accel->busTimeoutToBitsDel(busTimeout35ms);
         accel->busTimeoutToBitsIs(busTimeout250ms, 3);
         accel->busTimeoutToBitsIs(busTimeout100ms, 0);
       }},
  };
  return steps;
}

// What the copy shows at each checkpoint: the changes it heard since the
// last one, one line each, then its tree and its lookups (in the cell that
// the source's hello set). It watches its roots from its first checkpoint
// on, once they hold the whole state.
class CopyView {
 public:
  CopyView() : watchers_([this](std::string const& line) { heard_.push_back(line); }) {}

  void show(std::uint64_t n, SmbusTopology const* topology, SmbusEngine const* engine, bool inStep) {
    std::cout << "copy at checkpoint " << n << " (cell " << Cell::valueToStrep(Cell::cellId()) << ")"
              << (first_ ? ": the whole state" : "") << '\n';
    for (std::string const& line : heard_) std::cout << "  heard " << line << '\n';
    heard_.clear();
    first_ = false;
    watchers_.prune();
    if (topology) {
      printTopology(*topology);
      printLookups(*topology);
      watchers_.watch(*topology);
    }
    if (engine) {
      printEngine(*engine);
      watchers_.watch(*engine);
    }
    std::cout << (inStep ? "copy in step\n" : "copy DIVERGED from the source\n") << std::flush;
  }

 private:
  std::vector<std::string> heard_;
  heard::Watchers watchers_;
  bool first_ = true;
};

// "1 checkpoint", "2 checkpoints".
std::string counted(std::uint64_t n, std::string const& what) {
  return std::to_string(n) + ' ' + what + (n == 1 ? "" : "s");
}

// A set-up failure: one line that says what went wrong and what to do.
int setupFailure(std::string const& line) {
  std::cerr << "ferrow-example: " << line << '\n';
  return 1;
}

bool says(std::string_view error, std::string_view text) { return error.find(text) != std::string_view::npos; }

// The copy end on `connection`: 0 when the source said goodbye and every
// checkpoint was in step. `path` names the source's socket, or is empty for
// the copy in a child process; there the copy first waits for the source's
// hello, and a peer that closes before it is a set-up failure.
int runCopy(Zel::Ptr<Zel::Connection> const& connection, std::string const& path = {}) {
  CopyView view;
  mirror::Copy copy(connection, [&view](std::uint64_t n, SmbusTopology const* topology, SmbusEngine const* engine,
                                        bool inStep) { view.show(n, topology, engine, inStep); });
  if (!path.empty()) {
    auto const hello = [&] { return copy.helloReceived(); };
    if (!mirror::pumpUntil(*connection, hello, mirror::Clock::now() + std::chrono::seconds(1)) && connection->isOpen())
      std::cout << "copy: waiting for the source at " << path << " (it serves one copy at a time)\n" << std::flush;
    if (!mirror::pumpUntil(*connection, hello)) {
      Zel::String8 const& error = connection->error();
      if (says(error.string(), "unsupported version"))
        return setupFailure("the source at " + path + " speaks another version of the attribute log (" +
                            error.string() + "); run a ferrow-example built from the same Ferrow as the source");
      if (says(error.string(), "not an attribute-log stream"))
        return setupFailure("what listens at " + path + " is no attribute-log source (" + error.string() +
                            "); give the path that ferrow-example --listen serves");
      return setupFailure("the source at " + path + " closed the connection before its hello (" +
                          (error.empty() ? std::string("no reason given") : error.string()) +
                          "); start it again with ferrow-example --listen " + path);
    }
    heading("Mirror: a read-only copy of the source at " + path);
  }
  bool const ok = copy.run() && copy.checkpoints() != 0;
  if (connection->byeReceived())
    std::cout << "copy: the source said goodbye\n";
  else if (!connection->error().empty())
    std::cout << "copy: the source went away (" << connection->error() << ")\n";
  std::cout << "copy: " << counted(copy.checkpoints(), "checkpoint") << ", " << copy.diverged() << " diverged\n"
            << std::flush;
  return ok ? 0 : 1;
}

// How the source paces the script: not at all, a second before each step,
// or a line of standard input before each step (at the end of the input the
// rest runs unpaced).
class Pace {
 public:
  enum Kind { none, second, line };
  explicit Pace(Kind kind) noexcept : kind_(kind) {}

  // Waits until step `step` may run, pumping `connection` meanwhile: false
  // when the copy went away or a stop was requested first.
  bool wait(Zel::Connection& connection, std::size_t step) {
    if (kind_ == none) return true;
    if (kind_ == line && lines_ == 0) std::cout << "source: Enter runs step " << step << '\n' << std::flush;
    std::optional<mirror::Clock::time_point> const deadline =
        kind_ == second ? std::optional(mirror::Clock::now() + std::chrono::seconds(1)) : std::nullopt;
    for (;;) {
      if (kind_ == line && lines_ != 0) {
        --lines_;
        return true;
      }
      connection.pump();
      if (!connection.isOpen() || mirror::stopRequested()) return false;
      if (kind_ == none || (deadline && mirror::Clock::now() >= *deadline)) return true;
      if (mirror::waitFor(&connection, kind_ == line ? STDIN_FILENO : -1, deadline)) readLines();
    }
  }

 private:
  void readLines() {
    char bytes[256];
    ssize_t const n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
      kind_ = none;  // the end of the input
      return;
    }
    lines_ += std::count(bytes, bytes + n, '\n');
  }

  Kind kind_;
  std::ptrdiff_t lines_ = 0;
};

// How the source's session with one copy ended.
enum class Served { done, away, stopped };

// The source's session with the copy on its connection: the whole state,
// then each step of the script from `next` on (counted there as it runs),
// each followed by a checkpoint. A copy that diverges clears `ok`.
Served serveCopy(Example const& example, mirror::Source& source, std::size_t& next, Pace& pace, bool& ok) {
  auto const checkpoint = [&](std::string const& after) {
    if (source.inStep()) return Served::done;
    if (mirror::stopRequested()) return Served::stopped;
    if (!source.connection()->isOpen()) return Served::away;
    std::cout << "source: the copy DIVERGED after " << after << '\n';
    ok = false;
    return Served::done;
  };
  std::cout << "source: published the topology and the engine\n" << std::flush;
  if (Served const served = checkpoint("the whole state"); served != Served::done) return served;
  while (next < script().size()) {
    if (!pace.wait(*source.connection(), next + 1)) return mirror::stopRequested() ? Served::stopped : Served::away;
    Step const& step = script()[next++];
    std::cout << "source: step " << next << ": " << step.what << '\n' << std::flush;
    step.change(example);
    if (Served const served = checkpoint(step.what); served != Served::done) return served;
  }
  return Served::done;
}

void summary(mirror::Source const& source, bool ok) {
  std::cout << "source: " << counted(source.checkpoints(), "checkpoint") << ", " << (ok ? "all in step" : "DIVERGED")
            << '\n'
            << std::flush;
}

// The whole run: the copy in a child process over a socket pair; the source
// says goodbye after the script.
int mirrorInChild(Example const& example, Pace pace) {
  std::cout << '\n';
  heading("Mirror: a read-only copy in a second process, over a socket pair");
  std::cout << std::flush;
  Zel::Connection::Pair ends = Zel::Connection::socketPair();
  pid_t const child = fork();
  if (child < 0) return setupFailure("cannot start the copy: fork failed");
  if (child == 0) {
    ends.first->close();
    _exit(runCopy(ends.second));
  }
  ends.second->close();
  mirror::Source source(example.topology, example.engine);
  source.connectionIs(ends.first);
  std::size_t next = 0;
  bool ok = true;
  if (serveCopy(example, source, next, pace, ok) == Served::done) {
    source.bye();
  } else {
    std::cout << "source: the copy went away (" << source.connection()->error() << ")\n";
    ok = false;
  }
  summary(source, ok);
  int status = 0;
  bool const copyOk = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok && copyOk ? 0 : 1;
}

// The listening source: serves one copy after another until SIGINT or
// SIGTERM; the script goes on with each new copy where it stopped, and a
// copy that comes after its end gets the whole state and waits.
int serve(Example const& example, Zel::Ptr<Zel::Connection::Listener> listener, std::string const& path, Pace pace) {
  mirror::stopOnSignals();
  std::cout << '\n';
  heading("Mirror: serving read-only copies at " + path + ", one after another");
  mirror::Source source(example.topology, example.engine);
  std::size_t next = 0;
  bool ok = true;
  while (!mirror::stopRequested()) {
    std::cout << "source: waiting for a copy at " << path << '\n' << std::flush;
    Zel::Ptr<Zel::Connection> connection;
    while (!connection && !mirror::stopRequested()) {
      mirror::waitFor(nullptr, listener->fd());
      connection = listener->accept();
    }
    if (!connection) break;
    source.connectionIs(connection);
    Served served = serveCopy(example, source, next, pace, ok);
    if (served == Served::done) {
      std::cout << "source: the script is done; the copy waits for changes until it goes away\n" << std::flush;
      served = mirror::pumpUntil(*connection, mirror::stopRequested) ? Served::stopped : Served::away;
    }
    if (served == Served::stopped) break;
    std::cout << "source: the copy went away (" << connection->error() << ")\n";
  }
  if (source.connection() && source.connection()->isOpen()) source.bye();
  listener = nullptr;  // removes the socket
  std::cout << "source: stopped by a signal; " << path << " removed\n";
  summary(source, ok);
  return ok ? 0 : 1;
}

int usage() {
  std::cerr << "usage: ferrow-example [--pace second|line] [--listen PATH]\n"
               "       ferrow-example --connect PATH\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> listen, connect;
  Pace::Kind pace = Pace::none;
  for (int i = 1; i < argc; ++i) {
    std::string_view const arg = argv[i];
    if (i + 1 == argc) return usage();
    std::string const value = argv[++i];
    if (arg == "--listen" && !listen)
      listen = value;
    else if (arg == "--connect" && !connect)
      connect = value;
    else if (arg == "--pace" && pace == Pace::none && (value == "second" || value == "line"))
      pace = value == "second" ? Pace::second : Pace::line;
    else
      return usage();
  }
  if (connect && (listen || pace != Pace::none)) return usage();

  try {
    if (connect) {
      Zel::Ptr<Zel::Connection> connection;
      try {
        connection = Zel::Connection::unixConnection(*connect);
      } catch (Zel::Exception const& error) {
        return setupFailure("no source to connect to at " + *connect + " (" + error.what() +
                            "); start one with ferrow-example --listen " + *connect);
      }
      return runCopy(connection, *connect);
    }
    Zel::Ptr<Zel::Connection::Listener> listener;
    if (listen) {
      try {
        listener = Zel::Connection::Listener::unixListener(*listen);
      } catch (Zel::Exception const& error) {
        bool const inUse = says(error.what(), "Address already in use");
        return setupFailure("cannot listen at " + *listen + " (" + error.what() + "); " +
                            (inUse ? "if no source runs there any more, remove " + *listen : "choose another path"));
      }
    }

    heading("Building the model, with one device watched");
    Example const example = build();
    std::cout << '\n';
    heading("The topology and the engine");
    printTopology(*example.topology);
    printEngine(*example.engine);
    std::cout << '\n';
    heading("Which accelerator block drives each bus");
    printLookups(*example.topology);
    if (!listener) return mirrorInChild(example, Pace(pace));
    return serve(example, listener, *listen, Pace(pace));
  } catch (Zel::Exception const& error) {
    return setupFailure(error.what());
  }
}

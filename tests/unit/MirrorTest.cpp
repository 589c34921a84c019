// The mirror's two ends in two processes over a socket pair: a copy killed
// in the middle of a session leaves the source working, and a new copy
// connected afterwards converges.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "Cell/CellId.h"
#include "Ferrow/FindBusMaster.h"
#include "examples/mirror.h"

namespace {

using namespace Hardware;

// A node whose block drives one bus; each step adds a device with a setting
// and changes the engine.
struct Model {
  Model() {
    auto const node = topology->nodeIs("host", Cell::cellId());
    bus = node->smbusIs("smb0");
    bus->smbusIdIs(node->accelBlockIs(OlvaneGlobalAccelId(3, 1), 0x1000), 0x10);
    engine->agentIdIs(1);
  }
  void step(int n) const {
    bus->deviceIs("dev" + std::to_string(n), static_cast<unsigned char>(n))->readDelayIs(delay10ms);
    engine->readyIs(n % 2 == 1);
  }
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  Zel::Ptr<SmbusEngine> engine = SmbusEngine::SmbusEngineIs("engine0");
  Zel::Ptr<Smbus> bus;
};

// A copy in a child process on one end of a new socket pair; the source
// keeps the other end. The child exits 0 when its session ended with a
// goodbye and every checkpoint in step.
struct CopyProcess {
  CopyProcess() {
    Zel::Connection::Pair ends = Zel::Connection::socketPair();
    pid = fork();
    if (pid == 0) {
      ends.first->close();
      mirror::Copy copy(ends.second, nullptr);
      _exit(copy.run() ? 0 : 1);
    }
    ends.second->close();
    sourceEnd = ends.first;
  }
  // The exit status, or 128 plus the signal that ended the process.
  int status() const {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid = -1;
  Zel::Ptr<Zel::Connection> sourceEnd;
};

TEST(Mirror, CopyKilledMidSessionLeavesTheSourceWorkingAndANewCopyConverges) {
  Model const model;
  mirror::Source source(model.topology, model.engine);

  CopyProcess const first;
  ASSERT_GT(first.pid, 0);
  source.connectionIs(first.sourceEnd);
  model.step(1);
  EXPECT_TRUE(source.inStep());

  ASSERT_EQ(kill(first.pid, SIGKILL), 0);
  EXPECT_EQ(first.status(), 128 + SIGKILL);
  // The source goes on changing, and its next checkpoint finds the copy
  // gone: the connection closes with its reason, the process is not
  // signalled and the model still answers lookups.
  for (int n = 2; n <= 4; ++n) model.step(n);
  EXPECT_FALSE(source.inStep());
  EXPECT_FALSE(source.connection()->isOpen());
  EXPECT_FALSE(source.connection()->error().empty());
  OlvaneAccelId accelId;
  SmbusId smbusId;
  OlvaneAgentId agentId;
  EXPECT_TRUE(findBusMaster(&accelId, &smbusId, &agentId, Smbus::PtrConst(model.bus)));
  EXPECT_EQ(smbusId, SmbusId(0x10));
  EXPECT_TRUE(model.bus->device("dev4"));

  // A new copy is published the whole state and follows further changes.
  CopyProcess const second;
  ASSERT_GT(second.pid, 0);
  source.connectionIs(second.sourceEnd);
  EXPECT_TRUE(source.inStep());
  model.step(5);
  EXPECT_TRUE(source.inStep());
  EXPECT_TRUE(source.connection()->isOpen()) << source.connection()->error();
  source.bye();
  EXPECT_EQ(second.status(), 0);
}

}  // namespace

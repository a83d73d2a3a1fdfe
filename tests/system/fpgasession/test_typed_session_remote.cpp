// The typed session on "vel://127.0.0.1:PORT/VEL0" through a real tavelserver:
// the same open, run and close as locally, and the data operations, over the
// remote session.
#include <cstring>

#include "tests/system/fpgasession/tTypedDataSuite.h"
#include "tests/system/remote/tServerProcess.h"

namespace tavel_system {
namespace {

// A handle from the session-handle library bound to a typed session on the
// server's VEL0; null when any step fails.
IFpgaSession* openThroughServer(const systemtest::tServer& server, uint32_t& handle) {
  IFpgaSession* session = nullptr;
  if (server.port() == 0 || tavelsession_initialize() != 0 ||
      tavelsession_GetSessionHandle(&handle) != 0 ||
      TaVelSrv_open_IFpgaSession(server.resource("VEL0").c_str(), handle, &session) != 0)
    return nullptr;
  return session;
}

TEST(TypedSessionRemote, OpenRunAndCloseThroughTheServer) {
  systemtest::tServer server;
  uint32_t handle = 0;
  IFpgaSession* session = openThroughServer(server, handle);
  ASSERT_NE(nullptr, session) << "no typed session through the server";

  tStatus status;
  session->open(bitfileFile(boardRecipe()).c_str(), kSignature, 0x20000000u, status);
  EXPECT_EQ(0, status.code);
  int32_t word = 0;
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_RUNNING},
            TaVelSrv_device_peek32(handle, kViControl, &word) & 3);
  EXPECT_EQ(0, word);
  uint8_t alreadyRunning = 0;
  session->run(0, &alreadyRunning, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, alreadyRunning);
  session->abort(status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_STATE_IDLE},
            TaVelSrv_device_peek32(handle, kViControl, &word) & 3);
  session->close(0, status);
  EXPECT_EQ(0, status.code);
  TaVelSrv_device_close(handle, &word);
  EXPECT_EQ(0, word);
}

constexpr int32_t kNotAvailable = -63193;

// The data operations through the server: its board runs a loopback program
// and raises interrupt 1 whenever the program starts.
TEST(TypedSessionRemote, DataOperationsThroughTheServer) {
  char path[] = "/tmp/tavel-remote-board-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_LE(0, fd);
  const std::string config = "[VEL0]\nloopback = 6:7 12:13\nirqOnRun = 0x1\n";
  ASSERT_EQ(static_cast<ssize_t>(config.size()), write(fd, config.data(), config.size()));
  close(fd);
  systemtest::tServer server({std::string("TAVEL_DEVENUM_CONFIG=") + path});
  uint32_t handle = 0;
  IFpgaSession* session = openThroughServer(server, handle);
  ASSERT_NE(nullptr, session) << "no typed session through the server";
  tStatus status;
  session->open(fixture::sessionBitfile(dataRecipe()).c_str(), kSignature, 0x60000000u, status);
  ASSERT_EQ(0, status.code);

  // Typed registers.
  session->writeI8(kScratchRegister, -2, 0, status);
  EXPECT_EQ(0xFFFEu, session->readU32(kScratchRegister, 0, status));
  session->writeU32(kScratchRegister, 0x1FF, 0, status);
  EXPECT_EQ(-1, session->readI8(kScratchRegister, 0, status));
  session->writeU64(kScratchRegister, 0x0102030405060708ull, 0, status);
  EXPECT_EQ(0x01020304u, session->readU32(kScratchRegister, 0, status)) << "high word first";
  EXPECT_EQ(0x0102030405060708ull, session->readU64(kScratchRegister, 0, status));
  EXPECT_EQ(0, status.code);

  // FIFOs through the board's loopback.
  const uint32_t words[3] = {7, 8, 9};
  const int16_t halves[2] = {-3, 4};
  uint32_t wordsBack[3] = {0};
  int16_t halvesBack[2] = {0};
  uint8_t timedOut = 0;
  uint64_t remaining = 0;
  session->writeFifoU32(toTarget(3), words, 3, 1000, &timedOut, &remaining, status);
  session->readFifoU32(toHost(3), wordsBack, 3, kForever, &timedOut, &remaining, status);
  session->writeFifoI16(toTarget(6), halves, 2, 1000, &timedOut, &remaining, status);
  session->readFifoI16(toHost(6), halvesBack, 2, 1000, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, timedOut);
  EXPECT_EQ(0, memcmp(words, wordsBack, sizeof words));
  EXPECT_EQ(0, memcmp(halves, halvesBack, sizeof halves));
  session->readFifoU32(toHost(3), wordsBack, 1, 10, &timedOut, &remaining, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(1, timedOut);

  // Interrupts: the one the program raised, acknowledged, then a time-out.
  timedOut = 1;
  EXPECT_EQ(0x1u, session->waitOnIrqs(0x3, kForever, &timedOut, status));
  EXPECT_EQ(0, timedOut);
  session->acknowledgeIrqs(0x1, status);
  EXPECT_EQ(0u, session->waitOnIrqs(0x1, 5, &timedOut, status));
  EXPECT_EQ(1, timedOut);
  EXPECT_EQ(0, status.code);

  // What a remote session cannot carry.
  uint32_t* region = nullptr;
  uint64_t acquired = 0;
  tStatus acquire, invoke;
  session->acquireFifoReadElementsU32(toHost(3), &region, 1, 10, &timedOut, &acquired, &remaining,
                                      acquire);
  EXPECT_EQ(kNotAvailable, acquire.code);
  EXPECT_EQ(nullptr, region);
  const uint32_t value = 1;
  session->invoke(0, 1, &value, 4, nullptr, 0, invoke);
  EXPECT_EQ(kNotAvailable, invoke.code);

  session->close(0, status);
  int32_t word = 0;
  TaVelSrv_device_close(handle, &word);
  EXPECT_EQ(0, word);
  unlink(path);
}

}  // namespace
}  // namespace tavel_system

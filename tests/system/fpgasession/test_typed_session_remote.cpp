// The typed session on "vel://127.0.0.1:PORT/VEL0" through a real tavelserver:
// the same open, run and close as locally, over the remote session.
#include "tests/system/fpgasession/tTypedSessionSuite.h"
#include "tests/system/remote/tServerProcess.h"

namespace tavel_system {
namespace {

TEST(TypedSessionRemote, OpenRunAndCloseThroughTheServer) {
  systemtest::tServer server;
  ASSERT_NE(0, server.port()) << "the server did not start";
  ASSERT_EQ(0, tavelsession_initialize());
  uint32_t handle = 0;
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
  IFpgaSession* session = nullptr;
  ASSERT_EQ(0, TaVelSrv_open_IFpgaSession(server.resource("VEL0").c_str(), handle, &session));
  ASSERT_NE(nullptr, session);

  tStatus status;
  session->open(bitfileFile(boardSpec()).c_str(), kSignature, 0x20000000u, status);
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

}  // namespace
}  // namespace tavel_system

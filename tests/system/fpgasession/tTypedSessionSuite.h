// The typed session through libtavelsrv.so against simulated board VEL0: a
// handle from the session-handle library, bitfiles from the generator, and
// the board's call log as the proof of what reached the device.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/tavelsession.h"
#include "tests/fixtures/session_bitfile.h"
#include "tests/system/device/tBoardControl.h"

namespace tavel_system {

// Every register of the generated bitfiles lies above this base.
constexpr uint32_t kBase = 4096;
constexpr uint32_t kViControl = kBase + 16;
constexpr uint32_t kScratchRegister = kBase + 0x200;
constexpr const char* kSignature = "0123456789ABCDEF0123456789ABCDEF";

inline fixture::tSessionBitfileRecipe boardRecipe() {
  fixture::tSessionBitfileRecipe recipe;
  recipe.targetClass = "SimTarget-100";
  recipe.baseAddressOnDevice = std::to_string(kBase);
  recipe.signature = kSignature;
  return recipe;
}

// Generated bitfiles as files of a scratch folder of the test process.
inline std::string bitfileFile(const fixture::tSessionBitfileRecipe& recipe) {
  static std::string folder;
  static int serial = 0;
  if (folder.empty()) {
    char pattern[] = "/tmp/tavel-typed-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp";
  }
  std::string path = folder + "/b" + std::to_string(serial++) + ".tvbit";
  std::ofstream(path) << fixture::sessionBitfile(recipe);
  return path;
}

struct tLogged {
  uint32_t operation;
  uint32_t argument;
  uint64_t value;
  uint32_t timeout;
};

class tTypedSessionSuite : public tBoardSuite {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, tavelsession_initialize());
    ASSERT_EQ(0, gSim->clearFaults(0));
    ASSERT_EQ(0, gSim->setControl(0, TAVELDEVENUM_SIM_STATE_IDLE, 0));
    ASSERT_EQ(0, gSim->setRunTiming(0, 0, 0));
    ASSERT_EQ(0, gSim->setChildDelay(0, 0));
    // Nothing loaded: the next open downloads.
    ASSERT_EQ(0, gSim->setAttribute(0, 48, 0));
    ASSERT_EQ(0, gSim->setAttribute(0, 82, 0));
    ASSERT_EQ(0, gSim->clearLog(0));
    deviceSessions_ = gSim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS);
    ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
  }
  void TearDown() override {
    releaseSession(session);
    int32_t status = 0;
    TaVelSrv_device_close(handle, &status);
    if (status != 0) (void)tavelsession_ReleaseSessionHandle(handle);
    EXPECT_EQ(deviceSessions_, gSim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
  }

  // The typed session of the suite's handle, not yet opened with a bitfile.
  IFpgaSession* typed() {
    EXPECT_EQ(0, TaVelSrv_open_IFpgaSession("VEL0", handle, &session));
    return session;
  }
  // Opens the typed session with a bitfile; returns the open's code.
  int32_t openWith(const fixture::tSessionBitfileRecipe& recipe, uint32_t attribute = 0,
                   const char* signature = kSignature) {
    if (!session && !typed()) return -1;
    tStatus status;
    session->open(bitfileFile(recipe).c_str(), signature, attribute, status);
    return status.code;
  }
  void dropSession() {
    releaseSession(session);
    session = nullptr;
  }

  std::vector<tLogged> log() const {
    uint32_t n = gSim->readLog(0, nullptr, 0);
    std::vector<taveldevenum_sim_log_record> records(n);
    gSim->readLog(0, records.data(), n);
    std::vector<tLogged> out;
    for (const auto& r : records) out.push_back({r.operation, r.argument, r.value, r.timeout});
    return out;
  }
  size_t count(uint32_t operation, uint32_t argument, uint64_t value) const {
    size_t n = 0;
    for (const tLogged& r : log())
      n += r.operation == operation && r.argument == argument && r.value == value;
    return n;
  }
  // The run write of the control register reached the board.
  size_t runs() const { return count(TAVELDEVENUM_SIM_OP_POKE32, kViControl, 2); }
  uint32_t controlState() const {
    uint32_t word = 0;
    gSim->readRegisters(0, kViControl, &word, 4);
    return word & 3;
  }
  uint32_t numeric(uint32_t number) const {
    uint32_t value = 0;
    gSim->getAttribute(0, number, &value);
    return value;
  }
  std::string text(uint32_t number) const {
    std::vector<char> buffer(1 << 16, '\0');
    gSim->getStringAttribute(0, number, buffer.data(), static_cast<uint32_t>(buffer.size()),
                             nullptr);
    return buffer.data();
  }

  uint32_t handle = 0;
  IFpgaSession* session = nullptr;

 private:
  uint32_t deviceSessions_ = 0;
};

}  // namespace tavel_system

// The typed session's data operations against simulated boards VEL0 (mapped
// register window) and VEL1 (every access through the session), with a
// bitfile that declares a FIFO pair for each of the eleven value types.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/system/fpgasession/tTypedSessionSuite.h"

namespace tavel_system {

constexpr uint32_t kSlowRegister = kBase + 0x300;  // AccessMayTimeout
constexpr uint32_t kInterruptStatus = kBase + 100;
constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr uint32_t kValueTypes = 11;
constexpr const char* kSixteenBitTarget = "Drosk-110";

// FIFO 2i is the host-to-target FIFO of value type i, 2i + 1 its way back.
inline uint32_t toTarget(uint32_t type) { return 2 * type; }
inline uint32_t toHost(uint32_t type) { return 2 * type + 1; }

inline fixture::tSessionBitfileRecipe dataRecipe(const std::string& target = "SimTarget-100") {
  fixture::tSessionBitfileRecipe recipe = boardRecipe();
  recipe.targetClass = target;
  recipe.registers.push_back({"Slow", std::to_string(kSlowRegister), "true"});
  recipe.registers.push_back({"Scratch", std::to_string(kScratchRegister)});
  const char* subTypes[kValueTypes] = {"Boolean", "U8",  "U16", "U32", "U64", "I8",
                                       "I16",     "I32", "I64", "SGL", "DBL"};
  const char* widths[kValueTypes] = {"8", "8", "16", "32", "64", "8", "16", "32", "64", "32", "64"};
  for (uint32_t i = 0; i < kValueTypes; ++i) {
    for (uint32_t n : {toTarget(i), toHost(i)}) {
      fixture::tSessionChannel c;
      c.name = std::string(subTypes[i]) + (n == toTarget(i) ? "Out" : "In");
      c.implementation = n == toTarget(i) ? "taFpgaHostToTarget" : "taFpgaTargetToHost";
      c.number = std::to_string(n);
      c.elements = "63";
      c.subType = subTypes[i];
      c.wordLength = widths[i];
      c.baseAddress = std::to_string(3000 + 10 * n);
      recipe.channels.push_back(c);
    }
  }
  return recipe;
}

// The typed session on board number device_, opened with the data bitfile.
class tTypedDataSuite : public tBoardSuite {
 protected:
  void SetUp() override { startOn(0); }
  void TearDown() override {
    releaseSession(session);
    session = nullptr;
    int32_t status = 0;
    if (handle) TaVelSrv_device_close(handle, &status);
    if (handle && status != 0) (void)tavelsession_ReleaseSessionHandle(handle);
    gSim->setLoopback(device_, 0xFFFFFFFFu, 0xFFFFFFFFu);
    gSim->logReads(device_, 0);
    gSim->setStringAttribute(device_, 4, "SimTarget-100");
  }

  void startOn(uint32_t device, const std::string& target = "SimTarget-100") {
    device_ = device;
    ASSERT_EQ(0, tavelsession_initialize());
    ASSERT_EQ(0, gSim->clearFaults(device));
    ASSERT_EQ(0, gSim->setControl(device, TAVELDEVENUM_SIM_STATE_IDLE, 0));
    ASSERT_EQ(0, gSim->setAttribute(device, 48, 0));
    ASSERT_EQ(0, gSim->setStringAttribute(device, 4, target.c_str()));
    ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
    const std::string resource = "VEL" + std::to_string(device);
    ASSERT_EQ(0, TaVelSrv_open_IFpgaSession(resource.c_str(), handle, &session));
    tStatus status;
    session->open(bitfileFile(dataRecipe(target)).c_str(), kSignature, 0, status);
    ASSERT_EQ(0, status.code);
    for (uint32_t i = 0; i < kValueTypes; ++i)
      ASSERT_EQ(0, gSim->setLoopback(device, toTarget(i), toHost(i)));
    ASSERT_EQ(0, gSim->clearLog(device));
  }
  // Reopens on another board, or with the 16-bit bus of another target.
  void restartOn(uint32_t device, const std::string& target) {
    TearDown();
    handle = 0;
    startOn(device, target);
  }

  uint32_t word(uint32_t offset) const {
    uint32_t value = 0;
    gSim->readRegisters(device_, offset, &value, 4);
    return value;
  }
  void setWord(uint32_t offset, uint32_t value) const {
    gSim->writeRegisters(device_, offset, &value, 4);
  }
  std::vector<tLogged> log() const {
    uint32_t n = gSim->readLog(device_, nullptr, 0);
    std::vector<taveldevenum_sim_log_record> records(n);
    gSim->readLog(device_, records.data(), n);
    std::vector<tLogged> out;
    for (const auto& r : records) out.push_back({r.operation, r.argument, r.value, r.timeout});
    return out;
  }
  // The time-outs the board was given by calls of operation, in order.
  std::vector<uint32_t> timeouts(uint32_t operation) const {
    std::vector<uint32_t> out;
    for (const tLogged& r : log())
      if (r.operation == operation) out.push_back(r.timeout);
    return out;
  }
  size_t calls(uint32_t operation) const { return timeouts(operation).size(); }

  uint32_t device_ = 0;
  uint32_t handle = 0;
  IFpgaSession* session = nullptr;
};

// Milliseconds since start.
inline long long elapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace tavel_system

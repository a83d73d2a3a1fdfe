// An in-process server whose handlers the tests steer through the request
// bytes, and a few client helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/tarpc/tarpc.h"

namespace tarpctest {

// First four bytes of a request that asks for something other than the echo.
constexpr uint32_t kOpSleep = 0x504C4553;  // "SLEP", then u32 milliseconds
// Sent low byte first, so the letters appear in reading order on the wire.
constexpr uint32_t kOpGate = 0x45544147;   // "GATE": waits until the test opens the gate
// "ZCHK": the status says whether the reply area came zeroed (0) or not (1),
// and the reply is filled with 0xAB.
constexpr uint32_t kOpZeroCheck = 0x4B48435A;

// Builds the value from single bytes, so neither the alignment of p nor the host's byte order
// matters. Bytes 2C 01 00 00 give 300. The casts come before the shifts because a top byte of 0x80
// or more would not fit a signed int after shifting by 24.
inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The result has 8 bytes even without an argument, because onCall reads an operation only from
// requests at least that long.
inline std::vector<uint8_t> opRequest(uint32_t op, uint32_t argument = 0) {
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(op >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(argument >> (8 * i));
  return bytes;
}

// Byte i of the echo reply to a request.
inline uint8_t echoByte(const std::vector<uint8_t>& request, size_t i) {
  // An empty request takes the other formula, which avoids a remainder by zero. The request
  // repeats when the reply is longer: for the single byte 0x10, reply byte 2 is 0xEF + 2 = 0xF1.
  return request.empty() ? uint8_t(i * 7) : uint8_t(~request[i % request.size()] + i);
}

// A sent status of 0 comes back as 0xA5A5A5A5, so a status that was never passed through the
// handler stands out. Applying it twice gives the first value back.
inline uint32_t echoStatus(uint32_t status) { return status ^ 0xA5A5A5A5u; }

struct tTestContext {
  int serial;
};

class tTestServer {
 public:
  // Peers from trustedAddress are trusted; without it, none is.
  explicit tTestServer(const tRpcServerConfig& config = tRpcServerConfig(),
                       const char* trustedAddress = nullptr)
      : trustedAddress_(trustedAddress ? trustedAddress : "") {
    EXPECT_EQ(tarpcServerCreate(&config, &server_), kRpcOk);
    tRpcHandlers handlers;
    handlers.user = this;
    if (trustedAddress) handlers.trusted = &tTestServer::onTrusted;
    handlers.open = &tTestServer::onOpen;
    handlers.close = &tTestServer::onClose;
    handlers.call = &tTestServer::onCall;
    handlers.rundown = &tTestServer::onRundown;
    EXPECT_EQ(tarpcServerRegisterHandlers(server_, handlers), kRpcOk);
    EXPECT_EQ(tarpcServerListen(server_, "127.0.0.1", 0, &port_), kRpcOk);
  }
  ~tTestServer() {
    openGate();
    tarpcServerFree(&server_);
    std::lock_guard<std::mutex> hold(mutex_);
    for (tTestContext* c : live_) delete c;
  }

  uint16_t port() const { return port_; }
  std::string binding() const {
    return std::string(TARPC_INTERFACE_UUID "@ncacn_ip_tcp:127.0.0.1[") + std::to_string(port_) +
           "]";
  }

  // The gate is not closed again, so later gate calls pass straight through.
  void openGate() {
    std::lock_guard<std::mutex> hold(mutex_);
    gateOpen_ = true;
    changed_.notify_all();
  }
  // Waits until n calls sit at the gate.
  bool awaitGated(int n) {
    // gated_ counts arrivals and does not go down when calls leave, so n is a total since the
    // server was made. The result is false after ten seconds.
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return gated_ >= n; });
  }
  bool awaitRundowns(int n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return rundowns_ >= n; });
  }
  int rundowns() {
    std::lock_guard<std::mutex> hold(mutex_);
    return rundowns_;
  }
  int closes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return closes_;
  }
  std::string lastPeer() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lastPeer_;
  }
  std::string lastOptions() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lastOptions_;
  }

 private:
  static int onTrusted(void* user, const tRpcPeer& peer) {
    return static_cast<tTestServer*>(user)->trustedAddress_ == peer.address;
  }
  // Options "null" make no context; "idle=N" sets an idle time-out of N ms.
  static void* onOpen(void* user, const tRpcPeer& peer, const uint8_t* options, uint32_t length,
                      uint32_t* status, uint32_t* idleTimeoutMs) {
    tTestServer& self = *static_cast<tTestServer*>(user);
    std::string text(reinterpret_cast<const char*>(options), length);
    *status = echoStatus(*status);
    std::lock_guard<std::mutex> hold(self.mutex_);
    self.lastPeer_ = peer.address;
    self.lastOptions_ = text;
    if (text == "null") return nullptr;
    if (text.rfind("idle=", 0) == 0) *idleTimeoutMs = uint32_t(std::stoul(text.substr(5)));
    tTestContext* context = new tTestContext{++self.serial_};
    self.live_.push_back(context);
    return context;
  }
  static void onClose(void* user, const tRpcPeer&, void* context, uint32_t* status) {
    tTestServer& self = *static_cast<tTestServer*>(user);
    *status = echoStatus(*status);
    self.forget(static_cast<tTestContext*>(context), &self.closes_);
  }
  static void onCall(void* user, const tRpcPeer&, void*, const uint8_t* request, uint32_t length,
                     uint8_t* reply, uint32_t replyLength, uint32_t* status) {
    tTestServer& self = *static_cast<tTestServer*>(user);
    const uint32_t op = length >= 8 ? load32(request) : 0;
    if (op == kOpSleep) {
      std::this_thread::sleep_for(std::chrono::milliseconds(load32(request + 4)));
    } else if (op == kOpGate) {
      std::unique_lock<std::mutex> hold(self.mutex_);
      ++self.gated_;
      self.changed_.notify_all();
      self.changed_.wait(hold, [&] { return self.gateOpen_; });
    }
    if (op == kOpZeroCheck) {
      *status = 0;
      for (uint32_t i = 0; i < replyLength; ++i) *status |= reply[i] != 0;
      memset(reply, 0xAB, replyLength);
      return;
    }
    std::vector<uint8_t> in(request, request + length);
    for (uint32_t i = 0; i < replyLength; ++i) reply[i] = echoByte(in, i);
    *status = echoStatus(*status);
  }
  static void onRundown(void* user, void* context) {
    tTestServer& self = *static_cast<tTestServer*>(user);
    self.forget(static_cast<tTestContext*>(context), &self.rundowns_);
  }

  // Takes the context out of live_ before deleting it, so the destructor cannot delete it a second
  // time. The counter must be a member guarded by mutex_, since it is raised under that lock.
  void forget(tTestContext* context, int* counter) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < live_.size(); ++i) {
      if (live_[i] == context) {
        live_.erase(live_.begin() + long(i));
        break;
      }
    }
    delete context;
    ++*counter;
    changed_.notify_all();
  }

  const std::string trustedAddress_;
  tRpcServer* server_ = nullptr;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Owns the contexts that the server has been given and not yet returned through a close or a
  // rundown.
  std::vector<tTestContext*> live_;
  int serial_ = 0;
  int gated_ = 0;
  bool gateOpen_ = false;
  int rundowns_ = 0;
  int closes_ = 0;
  std::string lastPeer_;
  std::string lastOptions_;
};

// A binding with an open context, freed at the end of the scope.
class tTestClient {
 public:
  // A failed open is kept in openCode_ instead of failing the test here, so tests can also expect
  // a refusal.
  explicit tTestClient(const std::string& stringBinding, const std::string& options = "x",
                       uint32_t comTimeoutMs = 5000) {
    EXPECT_EQ(tarpcBindingFromStringBinding(stringBinding.c_str(), &binding_), kRpcOk);
    EXPECT_EQ(tarpcBindingSetComTimeout(binding_, comTimeoutMs), kRpcOk);
    uint32_t status = 0;
    openCode_ = tarpcCall(binding_, kRpcOpenContext, &context_, options.data(),
                          uint32_t(options.size()), nullptr, 0, &status);
  }
  ~tTestClient() { tarpcBindingFree(&binding_); }

  tRpcCode openCode() const { return openCode_; }
  tRpcBinding* binding() { return binding_; }
  // A reference, so a test can hand the handle itself to tarpcCall or change it.
  tRpcContextHandle& context() { return context_; }

  tRpcCode call(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                uint32_t* status) {
    // The size of reply is the capacity asked for, so the caller must size the vector before
    // calling.
    return tarpcCall(binding_, kRpcCall, &context_, request.data(), uint32_t(request.size()),
                     reply.data(), uint32_t(reply.size()), status);
  }

 private:
  tRpcBinding* binding_ = nullptr;
  tRpcContextHandle context_{};
  tRpcCode openCode_ = kRpcOk;
};

}  // namespace tarpctest

// Received request bytes into the serving chain of a host: the unflatten
// filter, the layers of older clients, the host transport end and a host that
// touches what it is given.
#include <cstring>

#include "TaVelSrv/remote/tHostTransportEnd.h"
#include "TaVelSrv/remote/tRemoteChains.h"

namespace {

// Reads every byte of every text and writes every byte of every buffer, so the
// sanitizer sees any size that reaches past what arrived.
class tTouchingHost : public iHost {
 public:
  u8 sink = 0;
  void touch(const char* text) {
    for (const char* p = text; *p; ++p) sink ^= static_cast<u8>(*p);
  }
  void fill(char* buffer, u32 size, u32* required) {
    if (required) *required = 7;
    if (buffer && size) memset(buffer, 'A', size);
  }

  void getString(u32, char* buffer, u32 size, u32* required, tStatus&) override {
    fill(buffer, size, required);
  }
  u32 get32(u32 attribute, tStatus&) override { return attribute; }
  void setString(u32, const char* text, tStatus&) override { touch(text); }
  void set32(u32, u32, tStatus&) override {}
  void getResourceString(const char* filter, char* buffer, u32 size, u32* required,
                         tStatus&) override {
    touch(filter);
    fill(buffer, size, required);
  }
  void resolveAlias(const char* text, char* buffer, u32 size, u32* required, u32,
                    tStatus&) override {
    touch(text);
    fill(buffer, size, required);
  }
  char* renameAlias(const char*, const char*, u32, tStatus&) override { return nullptr; }
  void registerNotificationHandler(tHostNotificationHandler, void*, u8, tStatus&) override {}
};

// This version and two that bring translation layers under the filter.
constexpr u32 kClientVersions[] = {kVersionThisLibrary, 0x0E000000u, 0x02400000u};

}  // namespace

// The first two bytes choose the reply capacity, the third the client's
// version; the rest is the request.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  const u32 replySize = kIndirectReplySize + (u32(data[0]) | u32(data[1]) << 8) % 4096;
  const u32 version = kClientVersions[data[2] % 3];
  const u32 requestSize = static_cast<u32>(size - 3);
  // Exact-size copies, so a read one byte past the end is caught.
  u8* request = new u8[requestSize ? requestSize : 1];
  if (requestSize) memcpy(request, data + 3, requestSize);
  u8* reply = new u8[replySize];
  tStatus status;
  tTransport* chain =
      makeServedHostChain(new tHostTransportEnd(new tTouchingHost(), status), version, status);
  if (chain) chain->transact(request, requestSize, reply, replySize, status);
  delete chain;
  delete[] request;
  delete[] reply;
  return 0;
}

#include "TaVelSrv/remote/tTransportRpc.h"

#include <cstring>

#include "TaVelSrv/remote/tSharedRpcBindings.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "outside/tarpc/tarpc.h"

struct tTransportRpc::tConnection {
  tRpcBinding* binding;
  // Stays null until the open call succeeds, which is how disconnect knows whether there is a
  // context to close.
  tRpcContextHandle context;
};

namespace {

constexpr char kProtocolSequence[] = "ncacn_ip_tcp";

// The server's answer merges by the usual rule: it never hides an error here.
void takeStatusWord(u32 word, tStatus& status) {
  // The word is the bit pattern of a signed code: 0xFFFF34DB becomes -52005. Zero leaves the
  // status as it was.
  const i32 code = static_cast<i32>(word);
  if (code != 0) TAVEL_SET_STATUS(status, code);
}

bool holdsNul(const tString& text) { return memchr(text.cStr(), 0, text.size()) != nullptr; }

}  // namespace

tString tTransportRpc::makeOptionText(const tString& name, u32 rpcSessionTimeoutSeconds,
                                      u32 clientVersion) {
  static const char kTimeoutKey[] = "RpcSessionTimeout=";
  static const char kVersionKey[] = "VelClientVersion=";
  // Room for the 20 digits of the largest 64-bit number and its NUL; used for both numbers in
  // turn.
  char digits[21];
  tString text(name);
  text.pushBack('\0');
  text.appendText(kTimeoutKey);
  formatDecimal(digits, rpcSessionTimeoutSeconds);
  text.appendText(digits);
  text.pushBack('\0');
  text.appendText(kVersionKey);
  formatDecimal(digits, clientVersion);
  text.appendText(digits);
  return text;
}

tTransportRpc::tTransportRpc(iConnectionSettings& settings, const tString& host,
                             const tString& endpoint, const tString& name, u32 clientVersion,
                             tStatus& status)
    : connection_(nullptr) {
  if (status.isError()) return;
  connection_ = static_cast<tConnection*>(allocateWithStatus(sizeof(tConnection), status));
  if (!connection_) return;
  connection_->binding = nullptr;
  memset(&connection_->context, 0, sizeof connection_->context);
  const u32 sessionTimeout = settings.rpcSessionTimeoutSeconds(status);
  if (status.isError()) return;
  const tString options = makeOptionText(name, sessionTimeout, clientVersion);
  if (options.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  makeBinding(settings, host, endpoint, status);
  connect(options, status);
}

tTransportRpc::~tTransportRpc() {
  disconnect();
  void* memory = connection_;
  freeOwnedBuffer(&memory);
}

void tTransportRpc::makeBinding(iConnectionSettings& settings, const tString& host,
                                const tString& endpoint, tStatus& status) {
  if (status.isError()) return;
  const u32 timeoutSeconds = settings.rpcTimeoutSeconds(status);
  if (status.isError()) return;
  // A C string would silently name a shorter host or port.
  if (holdsNul(host) || holdsNul(endpoint)) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  char* text = nullptr;
  if (tarpcStringBindingCompose(TARPC_INTERFACE_UUID, kProtocolSequence, host.cStr(),
                                endpoint.empty() ? nullptr : endpoint.cStr(), &text) != kRpcOk) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  tRpcBinding* binding = tSharedRpcBindings::acquire(text, status);
  tarpcStringFree(&text);
  if (!binding) return;
  u64 timeoutMs = u64(timeoutSeconds) * 1000;
  if (timeoutMs > 0xFFFFFFFFu) timeoutMs = 0xFFFFFFFFu;
  (void)tarpcBindingSetComTimeout(binding, static_cast<u32>(timeoutMs));
  connection_->binding = binding;
}

void tTransportRpc::connect(const tString& options, tStatus& status) {
  if (status.isError()) return;
  // The length counts the NULs between the options, so the server gets the whole text and not just
  // the name.
  const u32 length = checkedSizeToU32(options.size(), status);
  if (status.isError()) return;
  u32 word = static_cast<u32>(status.code);
  tRpcContextHandle context = {};
  const tRpcCode result = tarpcCall(connection_->binding, kRpcOpenContext, &context, options.cStr(),
                                    length, nullptr, 0, &word);
  if (result != kRpcOk) {
    TAVEL_SET_STATUS(status,
                     result == kRpcNoEndpoint ? kStatusRpcNoEndpoint : kStatusRpcOpenFailed);
    return;
  }
  // Kept before the server's word is looked at, so that a context returned together with an error
  // word is still closed by the destructor.
  connection_->context = context;
  takeStatusWord(word, status);
}

void tTransportRpc::disconnect() {
  if (!connection_) return;
  // The close call travels over the binding, so it must come before the release.
  if (!isNullContext(connection_->context)) {
    u32 word = 0;
    (void)tarpcCall(connection_->binding, kRpcCloseContext, &connection_->context, nullptr, 0,
                    nullptr, 0, &word);
  }
  tSharedRpcBindings::release(connection_->binding);
  connection_->binding = nullptr;
}

void tTransportRpc::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                             tStatus& status) {
  const tTransportPiece sent = {const_cast<void*>(request), requestSize};
  const tTransportPiece received = {reply, replySize};
  transactGathered(&sent, 1, &received, 1, status);
}

void tTransportRpc::transactGathered(const tTransportPiece* request, u32 requestCount,
                                     const tTransportPiece* reply, u32 replyCount,
                                     tStatus& status) {
  static_assert(kMaxTransportPieces <= kRpcMaxPieces, "the runtime carries every piece");
  if (status.isError()) return;
  // The piece arrays below have a fixed size, so larger counts are turned away before they are
  // filled.
  if (!connection_ || requestCount > kMaxTransportPieces || replyCount > kMaxTransportPieces) {
    TAVEL_SET_STATUS(status, kStatusRpcCallFailed);
    return;
  }
  tRpcPiece sent[kMaxTransportPieces];
  tRpcPiece received[kMaxTransportPieces];
  for (u32 i = 0; i < requestCount; ++i) sent[i] = {request[i].data, request[i].size};
  for (u32 i = 0; i < replyCount; ++i) received[i] = {reply[i].data, reply[i].size};
  // Goes out holding the caller's present code and comes back holding the server's.
  u32 word = static_cast<u32>(status.code);
  if (tarpcCallGathered(connection_->binding, kRpcCall, &connection_->context, sent, requestCount,
                        received, replyCount, &word) != kRpcOk) {
    TAVEL_SET_STATUS(status, kStatusRpcCallFailed);
    return;
  }
  takeStatusWord(word, status);
}

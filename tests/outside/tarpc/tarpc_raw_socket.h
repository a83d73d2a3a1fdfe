// Plain sockets for tests that play a hostile or silent peer by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "outside/tarpc/tRpcWire.h"

namespace tarpctest {

class tRawSocket {
 public:
  tRawSocket() = default;
  explicit tRawSocket(int fd) : fd_(fd) {}
  ~tRawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  tRawSocket(const tRawSocket&) = delete;
  tRawSocket& operator=(const tRawSocket&) = delete;

  int fd() const { return fd_; }

  bool connectTo(uint16_t port) { return connectFrom(port, nullptr); }
  // From a loopback source address of our choosing ("127.0.0.2" is another
  // peer to the server), with a receive buffer of receiveBuffer bytes when
  // not 0, so that a slow reader holds back the sender soon.
  bool connectFrom(uint16_t port, const char* source, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (source) {
      inet_pton(AF_INET, source, &address.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    }
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  // Listens on an ephemeral loopback port.
  uint16_t listenAny() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  int acceptOne() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

  bool sendAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // Exactly n bytes within timeoutMs, else false.
  bool receive(std::vector<uint8_t>& bytes, size_t n, int timeoutMs = 5000) {
    bytes.resize(n);
    size_t done = 0;
    while (done < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      const ssize_t got = recv(fd_, bytes.data() + done, n - done, 0);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }
  // True once the peer has closed (end of stream or reset) within timeoutMs.
  bool closedByPeer(int timeoutMs = 5000) {
    uint8_t sink[512];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      const ssize_t got = recv(fd_, sink, sizeof(sink), 0);
      if (got <= 0) return true;
    }
  }

 private:
  int fd_ = -1;
};

inline std::vector<uint8_t> frameHeader(uint32_t bodyLength, uint8_t type, uint64_t callId) {
  std::vector<uint8_t> bytes(kFrameHeaderSize);
  encodeHeader(bytes.data(), {bodyLength, type, callId});
  return bytes;
}

inline std::vector<uint8_t> bindFrame(uint16_t major = kRpcInterfaceMajor,
                                      uint16_t minor = kRpcInterfaceMinor, bool ourUuid = true) {
  std::vector<uint8_t> bytes = frameHeader(kBindBodySize, kFrameBind, 0);
  tBindBody body{};
  interfaceUuid(body.interfaceUuid);
  if (!ourUuid) body.interfaceUuid[15] ^= 1;
  body.major = major;
  body.minor = minor;
  bytes.resize(kFrameHeaderSize + kBindBodySize);
  encodeBind(bytes.data() + kFrameHeaderSize, body);
  return bytes;
}

inline std::vector<uint8_t> bindAckFrame(tRpcCode result) {
  std::vector<uint8_t> bytes = frameHeader(kBindAckBodySize, kFrameBindAck, 0);
  bytes.resize(kFrameHeaderSize + kBindAckBodySize);
  encodeBindAck(bytes.data() + kFrameHeaderSize, {result, kRpcDefaultMaxFrameBytes});
  return bytes;
}

// silenceMs 0: the peer waits without a bound, so the server sends no
// keep-alives for the call.
inline std::vector<uint8_t> requestFrame(uint64_t callId, uint32_t procedure,
                                         const tRpcContextHandle& context,
                                         const std::vector<uint8_t>& payload,
                                         uint32_t replyCapacity = 0, uint32_t silenceMs = 1000) {
  std::vector<uint8_t> bytes =
      frameHeader(kRequestFixedSize + uint32_t(payload.size()), kFrameRequest, callId);
  tRequestFixed fixed{procedure, 0, silenceMs, replyCapacity, context, uint32_t(payload.size())};
  bytes.resize(kFrameHeaderSize + kRequestFixedSize);
  encodeRequestFixed(bytes.data() + kFrameHeaderSize, fixed);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// The fixed part of a call frame announcing requestLength bytes and a reply
// of replyCapacity, without the request bytes: the rest is the test's to send
// or not.
inline std::vector<uint8_t> callStart(uint64_t callId, const tRpcContextHandle& context,
                                      uint32_t requestLength, uint32_t replyCapacity) {
  std::vector<uint8_t> bytes =
      frameHeader(kRequestFixedSize + requestLength, kFrameRequest, callId);
  tRequestFixed fixed{kRpcCall, 0, 1000, replyCapacity, context, requestLength};
  bytes.resize(kFrameHeaderSize + kRequestFixedSize);
  encodeRequestFixed(bytes.data() + kFrameHeaderSize, fixed);
  return bytes;
}

// Binds the interface; the bind answer's result, or kRpcProtocolError when
// none came.
inline tRpcCode bindOn(tRawSocket& peer, int timeoutMs = 5000) {
  if (!peer.sendAll(bindFrame())) return kRpcConnectionLost;
  std::vector<uint8_t> ack;
  if (!peer.receive(ack, kFrameHeaderSize + kBindAckBodySize, timeoutMs)) return kRpcProtocolError;
  tBindAckBody body;
  decodeBindAck(ack.data() + kFrameHeaderSize, body);
  return body.result;
}

// Reads the fixed part of one response and, when given, its reply bytes.
inline bool readResponse(tRawSocket& peer, tResponseFixed& fixed,
                         std::vector<uint8_t>* reply = nullptr) {
  std::vector<uint8_t> answer;
  tFrameHeader header;
  if (!peer.receive(answer, kFrameHeaderSize + kResponseFixedSize) ||
      decodeHeader(answer.data(), kRpcDefaultMaxFrameBytes, header) != kRpcOk ||
      decodeResponseFixed(answer.data() + kFrameHeaderSize, header.bodyLength, fixed) != kRpcOk) {
    return false;
  }
  if (!reply) return fixed.replyLength == 0;
  return peer.receive(*reply, fixed.replyLength);
}

// Binds and opens a context with the option bytes; the null context when
// either fails.
inline tRpcContextHandle bindAndOpen(tRawSocket& peer, const std::vector<uint8_t>& options) {
  tResponseFixed opened{};
  if (bindOn(peer) != kRpcOk ||
      !peer.sendAll(requestFrame(1, kRpcOpenContext, tRpcContextHandle{}, options)) ||
      !readResponse(peer, opened) || opened.result != kRpcOk) {
    return tRpcContextHandle{};
  }
  return opened.context;
}

}  // namespace tarpctest

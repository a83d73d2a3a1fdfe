// Fixtures of the remote road: a device fake with real registers and FIFOs,
// transports that copy, capture or fail, and the whole chain in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TaVelSrv/remote/tDeviceTransportEnd.h"
#include "TaVelSrv/remote/tFpgaSessionIndirect.h"
#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tTransportFilterFlatten15.h"
#include "TaVelSrv/remote/tTransportFilterUnflatten15.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace remotetest {

typedef std::vector<u8> tBytes;

// A small device: numeric and text attributes, 256 bytes of registers, one
// byte queue per FIFO channel, interrupts that are pending until waited for.
// Every operation appends what it saw to log, so two fakes that were driven
// alike end with equal logs.
class tFakeDevice : public tFpgaSession {
 public:
  // Attributes that a test has not filled in read as 0 without an error, whereas a missing text is
  // an error.
  std::map<u32, u32> numbers;
  std::map<u32, std::string> texts;
  u8 registers[256] = {};
  std::map<u32, tBytes> fifos;
  // One bit per interrupt; irqWait clears the bits it reports, so each is delivered once.
  u32 pendingIrqs = 0;
  std::vector<std::string> log;
  u32 byteOrderQueries = 0;
  // Optional counter owned by the test, which must outlive the device. It shows whether the chain
  // deleted the device, and how often.
  int* destroyed = nullptr;

  ~tFakeDevice() override {
    if (destroyed) ++*destroyed;
  }

  void note(const std::string& line) { log.push_back(line); }
  // The end may touch the limit: 4 bytes at offset 252 end at 256 and pass, at 253 they end at 257
  // and set -63036. The sum is taken in 64 bits, so a large 32-bit offset cannot wrap round into
  // the range.
  bool inRange(u64 offset, u64 bytes, tStatus& status) {
    if (offset + bytes <= sizeof registers) return true;
    TAVEL_SET_STATUS(status, -63036);
    return false;
  }

  void getString(u32 attribute, char* buffer, u32 bufferSize, u32* needed,
                 tStatus& status) override {
    if (status.isError()) return;
    auto it = texts.find(attribute);
    if (it == texts.end()) {
      TAVEL_SET_STATUS(status, -52006);
      return;
    }
    // Reported before the buffer is looked at, so a null or short buffer still learns the length.
    // The terminator is not counted: a text of 5 characters reports 5 and needs a buffer of 6.
    if (needed) *needed = static_cast<u32>(it->second.size());
    if (!buffer) return;
    if (it->second.size() >= bufferSize) {
      TAVEL_SET_STATUS(status, kStatusBufferTooSmall);
      return;
    }
    memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  }
  u32 get32(u32 attribute, tStatus& status) override {
    if (status.isError()) return 0;
    // Counted apart from the log, so a test can check how often attribute 16 is asked for without
    // the logs of two fakes becoming different.
    if (attribute == 16) ++byteOrderQueries;
    auto it = numbers.find(attribute);
    return it == numbers.end() ? 0 : it->second;
  }
  void setString(u32 attribute, const char* text, tStatus& status) override {
    if (status.isError()) return;
    texts[attribute] = text;
  }
  void set32(u32 attribute, u32 value, tStatus& status) override {
    if (status.isError()) return;
    numbers[attribute] = value;
  }
  void download(const u8* bits, u32 bitsLength, const char* xml, u32 xmlLength, u32 flags,
                tStatus& status) override {
    if (status.isError()) return;
    // Both areas are taken by their lengths, so zero bytes inside them are kept and no terminator
    // is needed.
    note("download " + std::string(reinterpret_cast<const char*>(bits), bitsLength) + "|" +
         std::string(xml, xmlLength) + "|" + std::to_string(flags));
  }
  void reset(tStatus& status) override {
    if (!status.isError()) note("reset");
  }
  void configAddFifoInputEx(u32 number, u32 base, u32 depth, const tFifoElementType* type,
                            u32 version, tStatus& status) override {
    if (status.isError()) return;
    // All fields of the element type are logged, so one lost or swapped on the way shows as a
    // different line. The output variant leaves out the field called third.
    note("in " + std::to_string(number) + " " + std::to_string(base) + " " + std::to_string(depth) +
         " " + std::to_string(type->typeCode) + "/" + std::to_string(type->widthBits) + "/" +
         std::to_string(type->third) + " " + std::to_string(version));
  }
  void configAddFifoOutputEx(u32 number, u32 base, u32 depth, const tFifoElementType* type,
                             u32 version, tStatus& status) override {
    if (status.isError()) return;
    note("out " + std::to_string(number) + " " + std::to_string(base) + " " +
         std::to_string(depth) + " " + std::to_string(type->typeCode) + "/" +
         std::to_string(type->widthBits) + " " + std::to_string(version));
  }
  void configSet(u32 value, tStatus& status) override {
    if (!status.isError()) note("configSet " + std::to_string(value));
  }
  void eventEnable(u32 event, tStatus& status) override {
    if (!status.isError()) note("eventEnable " + std::to_string(event));
  }
  void eventDisable(u32 event, tStatus& status) override {
    if (!status.isError()) note("eventDisable " + std::to_string(event));
  }
  void eventWait(u32 event, u32 timeout, tStatus& status) override {
    if (status.isError()) return;
    note("eventWait " + std::to_string(event) + " " + std::to_string(timeout));
    // A time-out of 0 lets a test provoke an error on demand. The call is logged before that, so
    // the log shows that it arrived.
    if (timeout == 0) TAVEL_SET_STATUS(status, -52007);
  }
  void fifoConfig(u32 channel, u64 depth, u64* actual, u64* second, tStatus& status) override {
    if (status.isError()) return;
    note("fifoConfig " + std::to_string(channel) + " " + std::to_string(depth));
    // The results are derived from the arguments, so a mix-up shows: depth 8 on channel 2 gives 16
    // and 9. Either pointer may be null.
    if (actual) *actual = depth * 2;
    if (second) *second = channel + 7;
  }
  void fifoStart(u32 channel, tStatus& status) override {
    if (!status.isError()) note("fifoStart " + std::to_string(channel));
  }
  void fifoStop(u32 channel, tStatus& status) override {
    if (!status.isError()) note("fifoStop " + std::to_string(channel));
  }
  // Hands out what the queue holds; fewer than asked is the FIFO time-out.
  void fifoRead(u32 channel, void* buffer, u32 count, const tFifoElementType* type, u32, u32* read,
                u32* remaining, tStatus& status) override {
    if (status.isError()) return;
    // Indexing creates an empty queue for an unknown channel, so reading from one times out
    // instead of failing in another way.
    tBytes& q = fifos[channel];
    const u32 size = fifoElementSize(type->typeCode);
    // The queue counts bytes, the caller counts elements. With 10 bytes queued, elements of 4
    // bytes and a count of 3, two elements are available: 8 bytes are copied, 2 bytes stay,
    // remaining is 0 and the time-out is set.
    const u32 available = static_cast<u32>(q.size() / size);
    const u32 n = available < count ? available : count;
    // With nothing to copy, the queue's data pointer and the caller's buffer may both be null,
    // which memcpy does not allow.
    if (n) memcpy(buffer, q.data(), u64(n) * size);
    q.erase(q.begin(), q.begin() + u64(n) * size);
    if (read) *read = n;
    if (remaining) *remaining = static_cast<u32>(q.size() / size);
    // Set last, so the elements that were there and both counts reach the caller together with the
    // time-out.
    if (n < count) TAVEL_SET_STATUS(status, kStatusFifoTimedOut);
  }
  void fifoWrite(u32 channel, const void* buffer, u32 count, const tFifoElementType* type, u32,
                 u32* remaining, tStatus& status) override {
    if (status.isError()) return;
    const u8* bytes = static_cast<const u8*>(buffer);
    tBytes& q = fifos[channel];
    // A count of 0 leaves the buffer untouched, so it may be null then.
    if (count) q.insert(q.end(), bytes, bytes + u64(count) * fifoElementSize(type->typeCode));
    // A fixed formula and not the state of the queue: writing 10 elements always reports 990.
    // Tests can predict it without knowing earlier writes.
    if (remaining) *remaining = 1000 - count;
  }
  void fifoAcquireElements(u32 channel, void** elements, u64 count, const tFifoElementType*,
                           bool forWrite, u32, u32* acquired, u32* remaining,
                           tStatus& status) override {
    // All three result pointers are written without a check and must not be null, unlike the
    // optional ones of fifoRead. The elements point into registers, so they stay valid only while
    // the device lives, and the full count is granted whatever its size.
    if (status.isError()) return;
    note("acquire " + std::to_string(channel) + " " + std::to_string(count) + " " +
         std::to_string(forWrite));
    *elements = registers;
    *acquired = static_cast<u32>(count);
    *remaining = 3;
  }
  void fifoReleaseElements(u32 channel, u64 count, tStatus& status) override {
    if (!status.isError()) note("release " + std::to_string(channel) + " " + std::to_string(count));
  }
  void fifoStopAll(tStatus& status) override {
    if (!status.isError()) note("fifoStopAll");
  }
  void reserved20(u64, u64, u64, tStatus& status) override {
    // Logged even when the status already holds an error, unlike the calls above. The same goes
    // for invoke0 and invoke1.
    note("reserved20");
    (void)status;
  }
  void readBlock(u32 offset, u32 count, void* buffer, u32 flags, tStatus& status) override {
    if (status.isError()) return;
    // The low four bits of flags are the element size in bytes: 3 elements with flags 0x14 move 12
    // bytes. Widening count first keeps the product from overflowing 32 bits.
    const u64 bytes = u64(count) * (flags & 15);
    if (inRange(offset, bytes, status)) memcpy(buffer, registers + offset, bytes);
  }
  void writeBlock(u32 offset, u32 count, const void* buffer, u32 flags, tStatus& status) override {
    if (status.isError()) return;
    const u64 bytes = u64(count) * (flags & 15);
    if (inRange(offset, bytes, status)) memcpy(registers + offset, buffer, bytes);
  }
  // memcpy lets the offset be unaligned, and the bytes are taken in the order of this machine. An
  // earlier error or an offset out of range gives 0.
  template <class T>
  T peek(u32 offset, tStatus& status) {
    T value = 0;
    if (!status.isError() && inRange(offset, sizeof value, status))
      memcpy(&value, registers + offset, sizeof value);
    return value;
  }
  // Writes the whole value or nothing: a value that would cross the end of the registers sets the
  // error and changes no byte.
  template <class T>
  void poke(u32 offset, T value, tStatus& status) {
    if (!status.isError() && inRange(offset, sizeof value, status))
      memcpy(registers + offset, &value, sizeof value);
  }
  // Virtual functions cannot be templates, so each width gets its own override that forwards to
  // the shared code.
  u64 peek64(u32 offset, tStatus& status) override { return peek<u64>(offset, status); }
  u32 peek32(u32 offset, tStatus& status) override { return peek<u32>(offset, status); }
  u16 peek16(u32 offset, tStatus& status) override { return peek<u16>(offset, status); }
  u8 peek8(u32 offset, tStatus& status) override { return peek<u8>(offset, status); }
  void poke64(u32 offset, u64 value, tStatus& status) override { poke(offset, value, status); }
  void poke32(u32 offset, u32 value, tStatus& status) override { poke(offset, value, status); }
  void poke16(u32 offset, u16 value, tStatus& status) override { poke(offset, value, status); }
  void poke8(u32 offset, u8 value, tStatus& status) override { poke(offset, value, status); }
  u32 getRegisterWindowSize(tStatus& status) override {
    return status.isError() ? 0 : sizeof registers;
  }
  u64 mapRegisterWindow(u32 size, tStatus& status) override {
    if (status.isError()) return 0;
    note("map " + std::to_string(size));
    // The address of the array as a number, valid only as long as the device exists. The size is
    // logged and otherwise ignored.
    return addressOf(registers);
  }
  void irqReserve(tStatus& status) override {
    if (!status.isError()) note("irqReserve");
  }
  void irqUnreserve(tStatus& status) override {
    if (!status.isError()) note("irqUnreserve");
  }
  u32 irqWait(u32 irqs, u32, tStatus& status) override {
    if (status.isError()) return 0;
    // Only interrupts both asked for and pending are reported: asking for 6 with 3 pending returns
    // 2 and leaves 1. If none match, the result is 0 with a warning, and nothing waits for the
    // time-out.
    const u32 asserted = irqs & pendingIrqs;
    pendingIrqs &= ~asserted;
    if (!asserted) TAVEL_SET_STATUS(status, kWarningIrqTimedOut);
    return asserted;
  }
  void invoke0(u64, u64, u64*, u64*, tStatus&) override { note("invoke0"); }
  void invoke1(u32, tStatus&) override { note("invoke1"); }
};

// Moves bytes the way a wire does: the far side gets its own copies of exactly
// the sizes given, so nothing is shared by pointer. Keeps the last request.
class tLoopbackTransport : public tTransport {
 public:
  // Takes over the far transport and deletes it in the destructor. lastRequest is optional, stays
  // with the caller and must outlive the transport.
  explicit tLoopbackTransport(tTransport* far, tBytes* lastRequest = nullptr)
      : far_(far), lastRequest_(lastRequest) {}
  ~tLoopbackTransport() override { delete far_; }
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override {
    if (status.isError()) return;
    const u8* bytes = static_cast<const u8*>(request);
    // The far side works on this copy, so a pointer into the sender's memory or a size that is too
    // small shows up instead of working by accident.
    tBytes received(bytes, bytes + requestSize);
    if (lastRequest_) *lastRequest_ = received;
    // Zeroed, as the runtime hands every reply area over.
    tBytes answer(replySize, 0);
    tStatus far;  // the code travels beside the bytes
    // An earlier warning travels to the far side, as errors have already returned above.
    far.code = status.code;
    far_->transact(received.data(), requestSize, answer.data(), replySize, far);
    // Copied back even when the far side failed, because a call can return partial results along
    // with its error.
    memcpy(reply, answer.data(), replySize);
    // Merging instead of assigning keeps the rule that an earlier warning gives way to a new
    // error.
    tStatus::merge(status, far);
  }

 private:
  tTransport* far_;
  tBytes* lastRequest_;
};

// tFpgaSessionIndirect -> flatten -> loopback -> unflatten -> device end -> device.
inline tFpgaSessionIndirect* makeChain(tFpgaSession* device, tBytes* wire = nullptr) {
  // The chain is built from the device outwards, because each constructor takes the hop behind it.
  // All of them share one status, so the single check at the end covers the whole chain.
  tStatus status;
  auto* end = new tDeviceTransportEnd(device, status);
  auto* unflatten =
      new tTransportFilterUnflatten15(end, kIndirectRequestSize, kIndirectReplySize, status);
  // Sits between flatten and unflatten, so wire receives the flattened bytes and not the record
  // that the session built.
  auto* loop = new tLoopbackTransport(unflatten, wire);
  auto* flatten = new tTransportFilterFlatten15(loop, status);
  auto* session = new tFpgaSessionIndirect(flatten, status);
  EXPECT_EQ(0, status.code);
  return session;
}

// Below a session: keeps the request record, answers with a reply of its own.
class tCaptureTransport : public tTransport {
 public:
  // One decoded record per call, in call order; replyCapacities grows in step, so the same index
  // in both belongs to the same call.
  std::vector<tIndirectRequest> requests;
  std::vector<u32> replyCapacities;
  // Values for the next replies, to be set before the session is used. Its replyBlob is ignored,
  // since the one the session asked for takes its place.
  tIndirectReply answer = {};
  i32 code = 0;
  // Optional hook that writes the variable part of the reply. It gets the session's own buffer and
  // must stay within replySize.
  std::function<void(u8* reply, u32 replySize)> fill;

  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override {
    if (status.isError()) return;
    EXPECT_EQ(kIndirectRequestSize, requestSize);
    EXPECT_EQ(kIndirectReplySize, replySize);
    requests.push_back(tIndirectRequest::decode(static_cast<const u8*>(request)));
    // The reply area arrives with the session's blob pointer and size in it. They must be read
    // before encode() writes over the same bytes.
    const tIndirectReply asked = tIndirectReply::decode(static_cast<const u8*>(reply));
    replyCapacities.push_back(asked.replyBlob.size);
    tIndirectReply out = answer;
    // Puts the session's own pointer and size back, so the reply still points to the buffer that
    // the session supplied.
    out.replyBlob = asked.replyBlob;
    out.encode(static_cast<u8*>(reply));
    if (fill) fill(pointerAt<u8>(asked.replyBlob.pointer), asked.replyBlob.size);
    // Comes last, so a test can pair an error or a warning with a complete reply. A code of 0
    // leaves the status as it came.
    if (code) TAVEL_SET_STATUS(status, code);
  }
};

}  // namespace remotetest

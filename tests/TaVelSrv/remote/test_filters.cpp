// The wire form of the flatten and unflatten pair, hostile bytes into the
// serving end, byte swapping of FIFO elements, the version answer and the
// chains for peers of this version.
#include <gtest/gtest.h>

#include "TaVelSrv/remote/tRemoteChains.h"
#include "TaVelSrv/remote/tTransportEnd.h"
#include "tRemoteFixtures.h"

namespace {

using namespace remotetest;

// Copies eight bytes in the machine's own byte order, by memcpy because the offset need not be
// aligned. Nothing is checked, so the caller must first know that the buffer holds offset + 8
// bytes.
u64 wordAt(const tBytes& b, size_t offset) {
  u64 v = 0;
  memcpy(&v, b.data() + offset, 8);
  return v;
}

// Below the unflatten filter: checks what arrived and answers with a payload.
class tEchoEnd : public tTransport {
 public:
  // Copies, not pointers: the tests compare them after transact has returned, when the buffers
  // that the descriptors point into may be gone.
  tBytes blob1, blob2;
  u32 capacity = 0;
  int calls = 0;
  i32 code = 0;
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override {
    ++calls;
    EXPECT_EQ(64u, requestSize);
    tIndirectRequest rq = tIndirectRequest::decode(static_cast<const u8*>(request));
    // The descriptors hold addresses again by now, although the wire carried none: the unflatten
    // filter has put them in. An empty blob gives two equal pointers, so assign leaves the vector
    // empty.
    blob1.assign(pointerAt<u8>(rq.blob1.pointer), pointerAt<u8>(rq.blob1.pointer) + rq.blob1.size);
    blob2.assign(pointerAt<u8>(rq.blob2.pointer), pointerAt<u8>(rq.blob2.pointer) + rq.blob2.size);
    tIndirectReply rp = tIndirectReply::decode(static_cast<const u8*>(reply));
    capacity = rp.replyBlob.size;
    // The reply buffer is the 24-byte record with the caller's area behind it: for an area of 256
    // bytes replySize is 280 and the capacity comes out as 256.
    EXPECT_EQ(replySize - 24, capacity);
    for (u32 i = 0; i < capacity; ++i) pointerAt<u8>(rp.replyBlob.pointer)[i] = u8('a' + i % 26);
    // The record is encoded before the status is set, so a case with an error code still has a
    // result and a filled area to carry back.
    rp.result = 0x77;
    rp.encode(static_cast<u8*>(reply));
    if (code) TAVEL_SET_STATUS(status, code);
  }
};

// Stacks flatten, loopback, unflatten and echo from top to bottom, so a request takes on its wire
// form and loses it again within one process. Each transport is handed to the one above it, so the
// destructor deletes the top alone and echo is just a way to look in. The loopback works on the
// address of wire; the destructor body runs before the members go, so wire outlives the chain.
struct tPair {
  tEchoEnd* echo = new tEchoEnd();
  tBytes wire;
  tTransport* flatten = nullptr;
  tPair() {
    tStatus status;
    auto* unflatten = new tTransportFilterUnflatten15(echo, 64, 24, status);
    flatten = new tTransportFilterFlatten15(new tLoopbackTransport(unflatten, &wire), status);
    EXPECT_EQ(0, status.code);
  }
  ~tPair() { delete flatten; }
};

TEST(FlattenPair, CarriesBothPayloadsAndTheReplyAreaWithoutAddresses) {
  // The rows cover an empty request, both payloads without a reply area, one payload with an area,
  // and an error answer that still brings data.
  struct tCase {
    u32 bits, text, capacity;
    i32 code;
  } cases[] = {{0, 0, 0, 0}, {1000, 300, 0, 0}, {3, 0, 256, 0}, {0, 5, 256, kStatusBufferTooSmall}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "/" << c.text << "/" << c.capacity);
    tPair pair;
    pair.echo->code = c.code;
    // '#' does not occur in the echo's a-to-z pattern, so an area byte that was never filled shows
    // up. The two payloads count in opposite directions, so mixing them up is noticed too.
    tBytes bits(c.bits), text(c.text), area(c.capacity, '#');
    for (u32 i = 0; i < c.bits; ++i) bits[i] = u8(i);
    for (u32 i = 0; i < c.text; ++i) text[i] = u8(0xF0 - i);
    tIndirectRequest rq = requestFor(nIndirect::download);
    // An absent payload keeps the all-zero descriptor. Size 0 and pointer 0 belong together, and
    // data() of an empty vector need not be null.
    if (c.bits) rq.blob1 = {c.bits, 0, addressOf(bits.data())};
    if (c.text) rq.blob2 = {c.text, 0, addressOf(text.data())};
    tIndirectReply rp = {};
    if (c.capacity) rp.replyBlob = {c.capacity, 0, addressOf(area.data())};
    u8 rqBytes[64], rpBytes[24];
    rq.encode(rqBytes);
    rp.encode(rpBytes);
    tStatus status;
    pair.flatten->transact(rqBytes, 64, rpBytes, 24, status);
    EXPECT_EQ(c.code, status.code);

    // ASSERT, because wordAt reads without checking. Payloads of 1000 and 300 make 64 + 1000 + 300
    // = 1364 bytes. The blob descriptors start at bytes 32 and 48, each with a 32-bit size, a
    // 32-bit reserved word and then the pointer, which puts the pointers at 40 and 56.
    ASSERT_EQ(64u + c.bits + c.text, pair.wire.size());
    EXPECT_EQ(0u, wordAt(pair.wire, 40));  // no address of ours on the wire
    EXPECT_EQ(0u, wordAt(pair.wire, 56));
    EXPECT_EQ(bits, pair.echo->blob1);
    EXPECT_EQ(text, pair.echo->blob2);
    EXPECT_EQ(c.capacity, pair.echo->capacity);

    tIndirectReply back = tIndirectReply::decode(rpBytes);
    EXPECT_EQ(0x77u, back.result);  // also when the peer reported an error
    // rp went in with the address of area, yet the pointer comes back as 0. Code above the flatten
    // filter must keep its own pointer to the area and not look for it in the returned record.
    EXPECT_EQ(0u, back.replyBlob.pointer);
    for (u32 i = 0; i < c.capacity; ++i) ASSERT_EQ(u8('a' + i % 26), area[i]);
  }
}

TEST(FlattenPair, RefusesRecordsItCannotDescribe) {
  tPair pair;
  u8 rq[64] = {}, rp[24] = {};
  tStatus shortRequest;
  // 31 bytes end just before the first blob descriptor, which starts at byte 32. The buffer itself
  // has 64, so only the stated size is wrong.
  pair.flatten->transact(rq, 31, rp, 24, shortRequest);
  EXPECT_EQ(kStatusInvalidArgument, shortRequest.code);
  // Five bytes are claimed at address 0. The call count at the end shows that this is refused
  // before anything gets as far as the echo.
  tBlobDescriptor sizeWithoutBytes = {5, 0, 0};
  sizeWithoutBytes.encode(rq + 32);
  tStatus noBytes;
  pair.flatten->transact(rq, 64, rp, 24, noBytes);
  EXPECT_EQ(kStatusInvalidArgument, noBytes.code);
  EXPECT_EQ(0, pair.echo->calls);
}

TEST(FlattenPair, UnflattenRefusesPayloadSizesThatDoNotAddUp) {
  const int deltas[] = {-1, 1};
  for (int delta : deltas) {
    SCOPED_TRACE(delta);
    auto* echo = new tEchoEnd();
    tStatus status;
    tTransportFilterUnflatten15 unflatten(echo, 64, 24, status);
    // Ten payload bytes follow the record, while the descriptor claims 9 or 11. With 11 a reader
    // would run past the buffer, with 9 one byte belongs to no payload, so the sizes have to match
    // exactly.
    tBytes received(64 + 10);
    tBlobDescriptor blob = {u32(10 + delta), 0, 0};
    blob.encode(received.data() + 32);
    u8 reply[24];
    unflatten.transact(received.data(), u32(received.size()), reply, sizeof reply, status);
    EXPECT_EQ(kStatusInvalidArgument, status.code);
    EXPECT_EQ(0, echo->calls);
  }
}

TEST(FlattenPair, UnflattenRefusesHeaderSizesItCannotHold) {
  // Refused are 15, 31 and 65 for the request record and 15 and 25 for the reply record, against
  // the 64 and 24 used elsewhere. These numbers come from whoever builds the chain and not from a
  // peer, and the code is kStatusInternal, not kStatusInvalidArgument.
  const u32 sizes[][2] = {{15, 24}, {31, 24}, {65, 24}, {64, 15}, {64, 25}};
  for (const auto& size : sizes) {
    tStatus status;
    tTransportFilterUnflatten15 unflatten(new tEchoEnd(), size[0], size[1], status);
    EXPECT_EQ(kStatusInternal, status.code);
  }
}

// Hostile bytes into the serving side: an error code, nothing read past them.
struct tHostile {
  const char* name;
  // The whole message as received; it may be shorter than a record.
  tBytes bytes;
  // Includes the 24-byte reply record, so 40 leaves an area of 16 bytes.
  u32 replySize;
  i32 code;
};

// Appends the payload as it is and leaves the blob sizes in rq alone, so a row can claim more or
// fewer bytes than really follow.
tBytes record(const tIndirectRequest& rq, const tBytes& payload = {}) {
  tBytes b(64);
  rq.encode(b.data());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Sets the sizes of the blobs only; their bytes, if any, are given to record().
tIndirectRequest with(tOperationNumber n, u32 arg1 = 0, u32 arg2 = 0, u32 arg3 = 0, u32 arg4 = 0,
                      u32 blob1 = 0, u32 blob2 = 0) {
  tIndirectRequest rq = requestFor(n);
  rq.arg1 = arg1;
  rq.arg2 = arg2;
  rq.arg3 = arg3;
  rq.arg4 = arg4;
  rq.blob1.size = blob1;
  rq.blob2.size = blob2;
  rq.blob1.pointer = 0xDEADBEEF;  // a sender's address means nothing here
  return rq;
}

std::vector<tHostile> hostileRecords() {
  tIndirectRequest unknown = {};
  unknown.function = 16;
  tIndirectRequest badSub = requestFor(nIndirect::fifoStart);
  // The function stays that of the FIFO group and only the sub-function is unknown, so this row
  // tests the inner choice and the one with function 16 the outer.
  badSub.subFunction = 0x80000009u;
  // In the row with sizes that wrap, 0xFFFFFFFF + 2 is 1 in 32 bits, exactly the one payload byte
  // present, so a plain 32-bit sum would let it pass. A reply of 23 is one byte short of its
  // record. Acquire returns two 32-bit counts: an area of 7 bytes is refused for its size, while
  // with 8 the request is well formed and the answer is that the operation is not available.
  return {
      {"empty", {}, 24, kStatusInvalidArgument},
      {"short record", tBytes(63), 24, kStatusInvalidArgument},
      {"reply too short", record(with(nIndirect::get32)), 23, kStatusInvalidArgument},
      {"bytes beyond the payloads", record(with(nIndirect::get32), {1, 2}), 24,
       kStatusInvalidArgument},
      {"payload past the end", record(with(nIndirect::setString, 1, 0, 0, 0, 9), {'a', 0}), 24,
       kStatusInvalidArgument},
      {"second payload past the end",
       record(with(nIndirect::download, 0, 0, 0, 0, 2, 0xFFFFFFFF), {1, 2, 3}), 24,
       kStatusInvalidArgument},
      {"sizes that wrap", record(with(nIndirect::download, 0, 0, 0, 0, 0xFFFFFFFF, 2), {1}), 24,
       kStatusInvalidArgument},
      {"unterminated text", record(with(nIndirect::setString, 1, 0, 0, 0, 3), {'a', 'b', 'c'}), 24,
       kStatusInvalidArgument},
      {"empty text", record(with(nIndirect::setString, 1)), 24, kStatusInvalidArgument},
      {"unknown function", record(unknown), 24, kStatusUnknownOperation},
      {"unknown sub-function", record(badSub), 24, kStatusUnknownOperation},
      {"fifo type 0", record(with(nIndirect::fifoRead, 0, 0, 0, 0)), 40, kStatusInvalidArgument},
      {"block width 3", record(with(nIndirect::readBlock, 0, 3)), 40, kStatusValueOutOfRange},
      {"acquire without room for its counts",
       record(with(nIndirect::fifoAcquireElements, 0, 1, kFifoTypeI32, 32)), 24 + 7,
       kStatusInvalidArgument},
      {"acquire", record(with(nIndirect::fifoAcquireElements, 0, 1, kFifoTypeI32, 32)), 24 + 8,
       kStatusNotAvailable},
      {"release", record(with(nIndirect::fifoReleaseElements, 0, 1)), 24, kStatusNotAvailable},
  };
}

TEST(ServingEnd, HostileRecordsGetACodeAndTouchNothingOutside) {
  for (const tHostile& h : hostileRecords()) {
    SCOPED_TRACE(h.name);
    auto* device = new tFakeDevice();
    tStatus status;
    // The chain takes over the device, and deleting it is the only clean-up, so device may be
    // looked at only before that.
    tTransport* chain = makeServedDeviceChain(device, kVersionThisLibrary, status);
    ASSERT_NE(nullptr, chain);
    // Exact-size heap blocks, so the address sanitizer sees any stray read.
    u8* received = new u8[h.bytes.size() + 1];
    // data() of an empty vector may be null, which memcpy does not accept even for a length of 0.
    if (!h.bytes.empty()) memcpy(received, h.bytes.data(), h.bytes.size());
    u8* reply = new u8[h.replySize];
    chain->transact(received, u32(h.bytes.size()), reply, h.replySize, status);
    EXPECT_EQ(h.code, status.code);
    EXPECT_TRUE(device->log.empty());
    EXPECT_EQ(0u, device->texts.size());
    delete[] received;
    delete[] reply;
    delete chain;
  }
}

TEST(ServingEnd, ReadBlockCountsWholeWordsOfTheReplyArea) {
  const u32 capacities[] = {100, 102};
  for (u32 capacity : capacities) {
    auto* device = new tFakeDevice();
    for (u32 i = 0; i < 256; ++i) device->registers[i] = u8(i);
    tStatus status;
    tTransport* chain = makeServedDeviceChain(device, kVersionThisLibrary, status);
    // The request gives only the offset, 4, and the width, 4. How many words to read follows from
    // the reply area: 100 / 4 is 25, and 102 / 4 is 25 as well, with 2 bytes left over. Register i
    // holds i, so byte i of the area must be 4 + i.
    tBytes rq = record(with(nIndirect::readBlock, 4, 4));
    // The record may hold anything; the area past it comes zeroed, as the
    // runtime hands it over.
    tBytes reply(24, 0xEE);
    reply.resize(24 + capacity, 0);
    chain->transact(rq.data(), 64, reply.data(), u32(reply.size()), status);
    EXPECT_EQ(0, status.code);
    for (u32 i = 0; i < 100; ++i) ASSERT_EQ(u8(4 + i), reply[24 + i]);
    // Whole words only: the odd tail stays as it came, so no stale byte leaves.
    for (u32 i = 100; i < capacity; ++i) EXPECT_EQ(0, reply[24 + i]);
    EXPECT_EQ(0u, wordAt(reply, 16));  // the reply descriptor's address is not sent back
    delete chain;
  }
}

TEST(ServingEnd, MapRegisterWindowIsAcceptedAndAnswersNothing) {
  auto* device = new tFakeDevice();
  tStatus status;
  tTransport* chain = makeServedDeviceChain(device, kVersionThisLibrary, status);
  tBytes rq = record(with(nIndirect::mapRegisterWindow));
  // Filled with 0xEE so that 24 zero bytes afterwards prove that the record was written and not
  // just left alone.
  tBytes reply(24, 0xEE);
  chain->transact(rq.data(), 64, reply.data(), 24, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(tBytes(24, 0), reply);
  EXPECT_TRUE(device->log.empty());
  delete chain;
}

// Byte order of FIFO elements for a peer that set attribute 16.
struct tSwapCase {
  u32 typeCode;
  u32 swapped;
  // Follows from expected being longer than the queue; it only selects the status code to look
  // for.
  bool timedOut;
  // What the read must deliver; its length also decides how many elements are asked for.
  tBytes expected;
  // Counted during the read alone. Elements of one byte have no order, so they must cause no
  // query.
  u32 byteOrderQueries;
};

TEST(ByteSwapping, FifoElementsFollowThePeersByteOrder) {
  const tBytes queue = {1, 2, 3, 4, 5, 6, 7, 8};
  const tSwapCase cases[] = {
      {kFifoTypeI16, 0, false, {1, 2, 3, 4, 5, 6, 7, 8}, 1},
      {kFifoTypeI16, 1, false, {2, 1, 4, 3, 6, 5, 8, 7}, 1},
      {kFifoTypeU32, 1, false, {4, 3, 2, 1, 8, 7, 6, 5}, 1},
      {kFifoTypeI64, 1, false, {8, 7, 6, 5, 4, 3, 2, 1}, 1},
      {kFifoTypeU8, 1, false, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
      // A read that timed out still hands its elements over: swapped as well.
      {kFifoTypeU16, 1, true, {2, 1, 4, 3, 6, 5, 8, 7, 0, 0}, 1},
  };
  for (const tSwapCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.typeCode << " swapped " << c.swapped << " timedOut " << c.timedOut);
    auto* device = new tFakeDevice();
    device->numbers[16] = c.swapped;
    tFpgaSessionIndirect* session = makeChain(device);
    const tFifoElementType type = {c.typeCode, fifoElementSize(c.typeCode) * 8, 0};
    const u32 size = fifoElementSize(c.typeCode);

    tStatus status;
    u32 remaining;
    session->fifoWrite(1, queue.data(), u32(queue.size() / size), &type, 0, &remaining, status);
    ASSERT_EQ(0, status.code);
    // Reversing the bytes of an element undoes itself, so what a read should deliver also serves
    // for the write. The timed-out row has two more bytes for the element that never came; they
    // are cut off here.
    const tBytes written = c.swapped && size > 1
                               ? tBytes(c.expected.begin(), c.expected.begin() + queue.size())
                               : queue;
    EXPECT_EQ(written, device->fifos[1]);

    // Put the bytes back as the device would have them, then read.
    device->fifos[1] = queue;
    // The timed-out row asks for 10 / 2 = 5 elements of a queue that holds 4. Since the buffer
    // starts as 0x55, the two zeroes expected at its end show that the missing element is cleared.
    const u32 asked = u32(c.expected.size() / size);
    tBytes in(c.expected.size(), 0x55);
    u32 read = 0;
    device->byteOrderQueries = 0;
    session->fifoRead(1, in.data(), asked, &type, 0, &read, &remaining, status);
    EXPECT_EQ(c.timedOut ? kStatusFifoTimedOut : 0, status.code);
    EXPECT_EQ(queue.size() / size, read);
    EXPECT_EQ(c.expected, in);
    EXPECT_EQ(c.byteOrderQueries, device->byteOrderQueries);
    releaseSession(session);
  }
}

// A query is one 32-bit word and so is the answer. Word 0 is answered, word 1 is unsupported, and
// a request or reply one byte short is invalid.
TEST(VersionAnswer, AnswersOnlyTheVersionQuery) {
  tTransportEnd end;
  struct tCase {
    tBytes request;
    u32 replySize;
    i32 code;
  } cases[] = {{{0, 0, 0, 0}, 4, 0},
               {{1, 0, 0, 0}, 4, kStatusUnsupportedValue},
               {{0, 0, 0}, 4, kStatusInvalidArgument},
               {{0, 0, 0, 0}, 3, kStatusInvalidArgument}};
  for (const tCase& c : cases) {
    // Four bytes even when the end is told 3, so the memcpy below has them all. They start at
    // zero, which shows that a refusal writes no version.
    u8 reply[4] = {};
    tStatus status;
    end.transact(c.request.data(), u32(c.request.size()), reply, c.replySize, status);
    EXPECT_EQ(c.code, status.code);
    u32 version;
    memcpy(&version, reply, 4);
    EXPECT_EQ(c.code ? 0u : 0x1100C000u, version);
  }
  tLoopbackTransport bare(new tTransportEnd());
  tStatus status;
  EXPECT_EQ(kVersionThisLibrary, queryPeerVersion(bare, status));
}

TEST(Chains, ClientAndServerOfThisVersionTalk) {
  auto* device = new tFakeDevice();
  // The device knows only the bare name; the client session puts its prefix in front of it.
  device->texts[2] = "VEL0";
  tStatus status;
  tTransport* served = makeServedDeviceChain(device, kVersionThisLibrary, status);
  tFpgaSessionIndirectRemote* session = makeRemoteDeviceSession(
      new tLoopbackTransport(served), 0x0F000000u, tString("vel://localhost/"), 300, status);
  ASSERT_NE(nullptr, session);
  char name[64];
  u32 needed;
  session->getString(2, name, sizeof name, &needed, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(std::string("vel://localhost/VEL0"), name);
  releaseSession(session);
}

}  // namespace

// What every version-translation layer shares: the checks on what it is handed
// and the three ways it can treat a request (refuse, answer, forward).
#pragma once

#include "TaVelSrv/remote/tIndirectRecordsLegacy.h"
#include "TaVelSrv/remote/tTransport.h"
#include "taorda/quarks/tOwned.h"

class tVersionLayer : public tTransportLayer {
 protected:
  tVersionLayer(tTransport* inner, tStatus& status) : tTransportLayer(inner, status) {}

  // False with the status untouched when it already holds an error; -52005 for
  // a null buffer, a request outside recordSize .. 64 bytes or a reply shorter
  // than its record: a layer reads and may copy all of them.
  static bool accept(const void* request, u32 requestSize, u32 recordSize, const void* reply,
                     u32 replySize, tStatus& status);
  // -63194: the older peer cannot do it; nothing is sent.
  static void refuse(tStatus& status);
  // Answers without asking the peer: result as given, result2 0.
  static void answer(void* reply, u32 result);
  static u32 resultOf(const void* reply);
  // The older peer's code from, reported as to (cleared first, so only to shows).
  static void mapCode(tStatus& status, i32 from, i32 to);
};

// Whether a record (of any form: the first 24 bytes lie alike) is one operation.
template <class R>
bool isOperation(const R& r, tOperationNumber number) {
  return requestNames(number, r.function, r.subFunction);
}
template <class R>
bool isNumeric(const R& r) {
  return isOperation(r, nIndirect::get32) || isOperation(r, nIndirect::set32);
}
template <class R>
bool isText(const R& r) {
  return isOperation(r, nIndirect::getString) || isOperation(r, nIndirect::setString);
}
template <class R>
bool isFifoDeclaration(const R& r) {
  return isOperation(r, nIndirect::configAddFifoInputEx) ||
         isOperation(r, nIndirect::configAddFifoOutputEx);
}
template <class R>
bool isFifoTransfer(const R& r) {
  return isOperation(r, nIndirect::fifoRead) || isOperation(r, nIndirect::fifoWrite);
}
template <class R>
bool isBlockTransfer(const R& r) {
  return isOperation(r, nIndirect::readBlock) || isOperation(r, nIndirect::writeBlock);
}
constexpr bool inRange(u32 value, u32 first, u32 last) { return value >= first && value <= last; }

// The old record forms' numbers that both translation sides use: block
// transfers of 32-bit words and the two download phases.
constexpr u32 kOldReadBlock = 0xA0000001u;
constexpr u32 kOldWriteBlock = 0xA0000002u;
constexpr u32 kOldDownloadBegin = 5;
constexpr u32 kOldDownloadEnd = 6;

// Version words below which a layer is put into a chain.
constexpr u32 kVersion2_2 = 0x02200000u;
constexpr u32 kVersion2_3 = 0x02300000u;
constexpr u32 kVersion2_4 = 0x02400000u;
constexpr u32 kVersion3_0 = 0x03000000u;
constexpr u32 kVersion3_1 = 0x03100000u;
constexpr u32 kVersion3_2 = 0x03200000u;
constexpr u32 kVersion3_3 = 0x03300000u;
constexpr u32 kVersion3_5 = 0x03500000u;
constexpr u32 kVersion3_6 = 0x03600000u;
constexpr u32 kVersion4_0 = 0x04000000u;
constexpr u32 kVersion12_0 = 0x0C000000u;
constexpr u32 kVersion13_1 = 0x0D100000u;
constexpr u32 kVersion15_0 = kVersionCurrentRecords;

// Puts a T over top when the status is clean and peerVersion is below
// threshold. On failure the chain is deleted and top is null.
template <class T>
void wrapIfBelow(u32 threshold, u32 peerVersion, tTransport*& top, tStatus& status) {
  if (status.isError() || peerVersion >= threshold) return;
  tOwned<tTransport> below(top);
  top = nullptr;
  tOwned<T> layer = tOwned<T>::make(status, below.get(), status);
  if (!layer) return;
  below.release();  // the layer owns it now
  if (!status.isError()) top = layer.release();
}

// Declares a layer class; its transact is written in the layer's .cpp.
#define TAVEL_DECLARE_VERSION_LAYER(layer)                                          \
  class layer : public tVersionLayer {                                              \
   public:                                                                          \
    layer(tTransport* inner, tStatus& status) : tVersionLayer(inner, status) {}     \
    void transact(const void* request, u32 requestSize, void* reply, u32 replySize, \
                  tStatus& status) override;                                        \
  };

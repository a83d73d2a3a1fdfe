// What the flatten and unflatten filters of both wire forms share: the 15.0
// form carries two request payloads, the older one a single payload. The
// descriptors are the last bytes of the request record.
#pragma once

#include "TaVelSrv/remote/tTransport.h"

class tFlattenFilterBase : public tTransportLayer {
 public:
  // The record goes out followed by its payloads, with the descriptors'
  // addresses zeroed; the answer is split into the caller's reply record and
  // receiving buffer, whose address is zeroed again in the record handed back.
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override;

 protected:
  // Takes inner over (the RPC transport); null reports -52005.
  tFlattenFilterBase(tTransport* inner, u32 descriptors, tStatus& status);

 private:
  u32 descriptors_;
};

class tUnflattenFilterBase : public tTransportLayer {
 public:
  // received is not written: the record is rewritten in a copy of its own.
  // reply must come zeroed past its record (the runtime hands every reply area
  // over so); the record is zeroed here before the chain below runs, and the
  // reply descriptor's address is zeroed again before the answer leaves.
  void transact(const void* received, u32 receivedSize, void* reply, u32 replySize,
                tStatus& status) override;

 protected:
  // How the bytes after the record are shared out among the payloads.
  enum class tPayloads {
    kAsDescribed,  // each takes its descriptor's size; together exactly what arrived
    kAllToOne,     // the one payload is everything after the record
  };
  // Takes inner over; null reports -52005. requestHeaderSize is the record size
  // the chain below expects: it must hold the descriptors and fit the largest
  // record; replyHeaderSize at least one descriptor (16 to 24); else -52003.
  tUnflattenFilterBase(tTransport* inner, u32 descriptors, tPayloads payloads,
                       u32 requestHeaderSize, u32 replyHeaderSize, tStatus& status);

 private:
  u32 descriptors_;
  tPayloads payloads_;
  u32 requestHeaderSize_;
  u32 replyHeaderSize_;
};

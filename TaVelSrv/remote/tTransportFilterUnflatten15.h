// Server side: points the descriptors of a received request into the bytes
// that arrived after its fixed record and offers the rest of the receiving
// buffer for the reply payload.
#pragma once

#include "TaVelSrv/remote/tTransportFilterBase.h"

// Each of the two payloads takes its descriptor's size; together they must be
// exactly the bytes after the record.
class tTransportFilterUnflatten15 : public tUnflattenFilterBase {
 public:
  // Takes inner over; null reports -52005. requestHeaderSize is the record size
  // the chain below expects; it must hold the two descriptors and fit the
  // largest record (32 to 64), replyHeaderSize at least one descriptor (16 to
  // 24); else -52003.
  tTransportFilterUnflatten15(tTransport* inner, u32 requestHeaderSize, u32 replyHeaderSize,
                              tStatus& status);
};

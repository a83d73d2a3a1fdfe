/*
 * Serves host requests by decoding each record, calling the owned host object and packing the
 * outcome into the reply. A helper object checks and holds the record pair for the length of one
 * call, and lends the area into which the host writes reply text directly. The dispatch looks at
 * the function number alone and ignores the sub-function.
 */
#include "TaVelSrv/remote/tHostTransportEnd.h"

#include "TaVelSrv/remote/tTransportEnd.h"

tHostTransportEnd::tHostTransportEnd(iHost* host, tStatus& status) : host_(host) {
  if (!host_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

tHostTransportEnd::~tHostTransportEnd() { delete host_; }

void tHostTransportEnd::transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                                 tStatus& status) {
  if (!request || !reply) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError() || !host_) return;
  tServedRequest served(request, requestSize, reply, replySize, status);
  if (status.isError()) return;
  const tIndirectRequest& rq = served.request();
  tIndirectReply& rp = served.reply();
  char* area = reinterpret_cast<char*>(served.area());
  switch (rq.function) {
    case nIndirect::get32.function:
      rp.result = host_->get32(rq.arg1, status);
      break;
    case nIndirect::set32.function:
      host_->set32(rq.arg1, rq.arg2, status);
      break;
    case nIndirect::getString.function:
      host_->getString(rq.arg1, area, served.capacity(), &rp.result, status);
      break;
    case nIndirect::setString.function:
      // A null from served.text means the payload was refused, so the host is not called and the
      // status carries the reason.
      if (const char* text = served.text(rq.blob1, status)) host_->setString(rq.arg1, text, status);
      break;
    case kHostFunctionResourceString:
      if (const char* filter = served.text(rq.blob1, status))
        host_->getResourceString(filter, area, served.capacity(), &rp.result, status);
      break;
    case kHostFunctionResolveAlias:
      if (const char* text = served.text(rq.blob1, status))
        host_->resolveAlias(text, area, served.capacity(), &rp.result, rq.arg1, status);
      break;
    default:
      TAVEL_SET_STATUS(status, kStatusUnknownOperation);
      break;
  }
  // Reached after host errors and unknown functions as well, but not after the early returns
  // above, where no usable record pair exists.
  served.finish();
}

/*
 * Turns calls on the host settings into request records and sends them down a transport chain that
 * this object owns. Each operation fills a zeroed record, makes one round trip and takes its
 * answer from the reply record. Operations that return text share one helper, which offers the
 * caller's buffer as the destination of the reply payload. An error already in the status keeps
 * the request from being sent.
 */
#include "TaVelSrv/remote/tHostIndirect.h"

#include <cstring>

#include "TaVelSrv/remote/tHostTransportEnd.h"

tHostIndirect::tHostIndirect(tTransport* transport, tStatus& status) : transport_(transport) {
  if (!transport_) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

tHostIndirect::~tHostIndirect() { delete transport_; }

void tHostIndirect::exchange(const tIndirectRequest& request, tIndirectReply& reply,
                             tStatus& status) {
  // Without a transport the reply keeps the caller's initial values; the constructor has already
  // reported that case.
  if (transport_) exchangeRecords(*transport_, request, reply, status);
}

void tHostIndirect::readText(tIndirectRequest& request, char* buffer, u32 bufferSize, u32* required,
                             tStatus& status) {
  tIndirectReply rp = {};
  // The descriptor tells the chain where the text goes and how much fits. With a null buffer it
  // stays zero, so only the length can come back.
  if (buffer) rp.replyBlob = blobOf(buffer, bufferSize);
  exchange(request, rp, status);
  // Stored even after an error; if nothing was sent, this is the 0 from the zeroed reply.
  if (required) *required = rp.result;
  // The peer's bytes are not trusted to end inside the buffer.
  if (buffer && bufferSize && !memchr(buffer, 0, bufferSize)) buffer[bufferSize - 1] = 0;
}

void tHostIndirect::getString(u32 attribute, char* buffer, u32 bufferSize, u32* required,
                              tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::getString);
  rq.arg1 = attribute;
  readText(rq, buffer, bufferSize, required, status);
}

u32 tHostIndirect::get32(u32 attribute, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::get32);
  rq.arg1 = attribute;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
  return status.isError() ? kHostNoValue : rp.result;
}

void tHostIndirect::setString(u32 attribute, const char* text, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::setString);
  rq.arg1 = attribute;
  // A text too long for a 32-bit size puts an error in the status here, and the exchange then
  // sends nothing.
  rq.blob1 = textBlob(text, status);
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tHostIndirect::set32(u32 attribute, u32 value, tStatus& status) {
  tIndirectRequest rq = requestFor(nIndirect::set32);
  rq.arg1 = attribute;
  rq.arg2 = value;
  tIndirectReply rp = {};
  exchange(rq, rp, status);
}

void tHostIndirect::getResourceString(const char* filter, char* buffer, u32 bufferSize,
                                      u32* required, tStatus& status) {
  tIndirectRequest rq = {};
  // Set by hand, because this function number is not in the operation list that requestFor draws
  // on.
  rq.function = kHostFunctionResourceString;
  rq.blob1 = textBlob(filter, status);
  readText(rq, buffer, bufferSize, required, status);
}

void tHostIndirect::resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required,
                                 u32 reverse, tStatus& status) {
  tIndirectRequest rq = {};
  rq.function = kHostFunctionResolveAlias;
  // The serving end reads arg1 back as the reverse argument, so both sides must change together.
  rq.arg1 = reverse;
  rq.blob1 = textBlob(text, status);
  readText(rq, buffer, bufferSize, required, status);
}

char* tHostIndirect::renameAlias(const char*, const char*, u32, tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
  return nullptr;
}

void tHostIndirect::registerNotificationHandler(tHostNotificationHandler, void*, u8,
                                                tStatus& status) {
  TAVEL_SET_STATUS(status, kStatusNotImplemented);
}

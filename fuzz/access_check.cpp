// A device access list and a peer, both any bytes, with name answers that the
// input itself scripts: the check must answer '+' or '-', never '+' with an
// error, and parse failures must carry the list's codes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TaVelSrv/host/tDeviceAccessCheck.h"
#include "tabexa/internal/tNameResolver.h"

namespace {

// The byte that scripts the answers of this run; never asks DNS.
uint8_t gScript = 0;

u8 mix(const char* text) {
  u8 h = gScript;
  for (const char* p = text; *p; ++p) h = static_cast<u8>(h * 31 + static_cast<u8>(*p));
  return h;
}

tNameResult forward(const char* name, tVector<tString>& out) {
  const u8 h = mix(name);
  if (h % 5 == 0) return kNameNotFound;
  if (h % 7 == 0) return kNameTryAgain;
  if (h % 11 == 0) return kNameFailed;
  out.pushBack(tString("10.0.0.5"));
  if (h & 1) out.pushBack(tString("192.168.1.9"));
  return kNameFound;
}

tNameResult reverse(const char* address, tString& name) {
  const u8 h = mix(address);
  if (h % 3 == 0) return kNameNotFound;
  if (h % 13 == 0) return kNameTryAgain;
  if (h % 17 == 0) return kNameOtherError;
  name = tString(h & 2 ? "pc1.lab" : "PC2.Example.");
  return kNameFound;
}

const tNameResolverHooks kHooks = {forward, reverse};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setNameResolverHooks(&kHooks);
  if (size < 1) return 0;
  gScript = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const char* end = text + size - 1;
  // The peer is the first line, the list the rest.
  const char* newline = static_cast<const char*>(memchr(text, '\n', size - 1));
  const char* listStart = newline ? newline + 1 : end;
  tString peer(text, newline ? newline : end);
  tString list(listStart, end);
  tStatus status;
  tDeviceAccessCheck* check = tDeviceAccessCheck::create(list, status);
  if (!check) {
    if (status.code != kStatusInvalidAccessEntry && status.code != kStatusInternal) abort();
    return 0;
  }
  tStatus checking;
  const char answer = check->check(peer.cStr(), checking);
  if (answer != '+' && answer != '-') abort();
  if (answer == '+' && checking.isError()) abort();
  delete check;
  return 0;
}

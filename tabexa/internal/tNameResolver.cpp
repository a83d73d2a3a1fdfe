/*
 * Looks up IPv4 addresses for a name and a name for an address, through replaceable hooks or the
 * system resolver. Each lookup loads the hooks pointer once and falls back to the system when the
 * hook for its direction is not set. The system paths translate resolver codes into tNameResult
 * and check separately for failed string or list allocations.
 */
#include "tabexa/internal/tNameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace {

// Holds only the pointer, so the hooks must stay valid while lookups can use them.
std::atomic<const tNameResolverHooks*> gHooks{nullptr};

tNameResult fromGaiError(int code) {
  switch (code) {
    case 0:
      return kNameFound;
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Guarded because these codes are not defined on every platform.
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kNameNotFound;
    case EAI_AGAIN:
      return kNameTryAgain;
    case EAI_FAIL:
      return kNameFailed;
    case EAI_MEMORY:
      return kNameNoMemory;
    default:
      return kNameOtherError;
  }
}

// Appends to out without clearing it, and entries already there also count as duplicates.
tNameResult systemForward(const char* name, tVector<tString>& out) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* results = nullptr;
  const int code = getaddrinfo(name, nullptr, &hints, &results);
  if (code != 0) return fromGaiError(code);
  tNameResult result = kNameFound;
  for (addrinfo* at = results; at; at = at->ai_next) {
    if (at->ai_family != AF_INET || at->ai_addrlen < sizeof(sockaddr_in)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    // getaddrinfo answers each address once per socket type.
    bool seen = false;
    for (const tString& known : out) seen = seen || strcmp(known.cStr(), text) == 0;
    if (!seen) out.pushBack(tString(text));
  }
  freeaddrinfo(results);
  // Checked after the results are freed, so running out of memory does not leak them. The list and
  // each string can fail separately.
  if (out.allocFailed) result = kNameNoMemory;
  for (const tString& known : out)
    if (known.allocFailed) result = kNameNoMemory;
  return result;
}

tNameResult systemReverse(const char* address, tString& name) {
  sockaddr_in socketAddress = {};
  socketAddress.sin_family = AF_INET;
  if (inet_pton(AF_INET, address, &socketAddress.sin_addr) != 1) return kNameOtherError;
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes a missing name an error; without it the numeric address would come back as
  // the name.
  const int code = getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress),
                               sizeof socketAddress, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (code != 0) return fromGaiError(code);
  name = tString(host);
  return name.allocFailed ? kNameNoMemory : kNameFound;
}

bool isDottedIpv4(const char* address) {
  in_addr parsed;
  return address && inet_pton(AF_INET, address, &parsed) == 1;
}

}  // namespace

tNameResult lookupIpv4Addresses(const char* name, tVector<tString>& out) {
  if (!name) return kNameOtherError;
  const tNameResolverHooks* hooks = gHooks.load();
  if (hooks && hooks->forward) return hooks->forward(name, out);
  return systemForward(name, out);
}

tNameResult lookupIpv4Name(const char* address, tString& name) {
  // Checked before the hooks, so a reverse hook receives only four-part dotted addresses.
  if (!isDottedIpv4(address)) return kNameOtherError;
  const tNameResolverHooks* hooks = gHooks.load();
  if (hooks && hooks->reverse) return hooks->reverse(address, name);
  return systemReverse(address, name);
}

bool isNumericIpv4Text(const char* text) {
  in_addr parsed;
  // inet_aton also takes short and hexadecimal forms: "127.1" passes here but not in isDottedIpv4.
  return text && inet_aton(text, &parsed) != 0;
}

// Passing null restores the system resolver; a lookup that has already loaded the old pointer
// finishes with it.
void setNameResolverHooks(const tNameResolverHooks* hooks) { gHooks.store(hooks); }

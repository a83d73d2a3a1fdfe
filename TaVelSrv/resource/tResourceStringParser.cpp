#include "TaVelSrv/resource/tResourceStringParser.h"

#include <cstring>
#include <new>

#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/names/tNameRules.h"
#include "tamur/tByteSearch.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr char kVelScheme[] = "vel";
constexpr char kVisaScheme[] = "visa";
constexpr char kSchemeSeparator[] = "://";
// More digits than this cannot be a number up to 65535 written without
// leading zeros; stopping here keeps the value from overflowing.
constexpr u64 kMaxDeviceDigits = 5;

// Checks the length first, so nothing at or past end is read. This is a prefix test: a longer text
// such as "HOSTS" matches "HOST".
bool startsWithNoCase(const char* at, const char* end, const char* word) {
  const u64 n = strlen(word);
  return static_cast<u64>(end - at) >= n && strnicmpAscii(at, word, n) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Counterpart of the placement new in resolveAlias: the destructor runs by hand and then the
// memory is released. Destroying a parser destroys its nested one too.
void destroyParser(tResourceStringParser* parser) {
  if (!parser) return;
  parser->~tResourceStringParser();
  void* memory = parser;
  freeOwnedBuffer(&memory);
}

}  // namespace

tResourceStringParser::tResourceStringParser(iAliasHostOpener* aliasHosts)
    : kind(kNoName), remote(0), index(kNoIndex), alias(nullptr), aliasHosts_(aliasHosts) {}

tResourceStringParser::~tResourceStringParser() { destroyParser(alias); }

void tResourceStringParser::reset() {
  kind = kNoName;
  remote = 0;
  scheme.assign(nullptr, nullptr);
  host.assign(nullptr, nullptr);
  port.assign(nullptr, nullptr);
  device.assign(nullptr, nullptr);
  index = kNoIndex;
  destroyParser(alias);
  // destroyParser gets a copy of the pointer and cannot clear it; left set, it would be freed
  // again by the destructor.
  alias = nullptr;
}

bool tResourceStringParser::anyAllocFailed() const {
  return scheme.allocFailed || host.allocFailed || port.allocFailed || device.allocFailed;
}

void tResourceStringParser::parse(const tString& text, u8 resolveAliases, tStatus& status) {
  reset();
  if (status.isError()) return;
  const char* at = text.cStr();
  const char* end = at + text.size();
  at = parsePrefix(at, end, status);
  if (!at) return;
  if (at != end) {
    // Text from the first ':' on is ignored, so "VEL0:x" names VEL0.
    const char* nameEnd = findByte(at, end, ':');
    u8 notAnAlias = 0;
    if (resolveAliases && resolveAlias(at, nameEnd, &notAnAlias, status)) return;
    if (status.isError()) return;
    classifyName(at, nameEnd, notAnAlias, status);
  }
  if (!status.isError() && anyAllocFailed()) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

const char* tResourceStringParser::parsePrefix(const char* at, const char* end, tStatus& status) {
  const char* schemeName;
  if (startsWithNoCase(at, end, kVelScheme) &&
      startsWithNoCase(at + strlen(kVelScheme), end, kSchemeSeparator)) {
    schemeName = kVelScheme;
  } else if (startsWithNoCase(at, end, kVisaScheme) &&
             startsWithNoCase(at + strlen(kVisaScheme), end, kSchemeSeparator)) {
    schemeName = kVisaScheme;
  } else {
    return at;
  }
  scheme.appendText(schemeName);
  at += strlen(schemeName) + strlen(kSchemeSeparator);
  const char* separator = at;
  while (separator != end && *separator != ':' && *separator != '/') ++separator;
  if (at == end || separator == end || separator == at) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return nullptr;
  }
  host.assign(at, separator);
  at = separator;
  const char* slash = findByte(at, end, '/');
  if (slash == end) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return nullptr;
  }
  if (*at == ':') {
    // A port past 65535 names no endpoint: the resource is what is wrong.
    u32 value = 0;
    for (const char* digit = at + 1; digit != slash; ++digit) {
      if (isDigit(*digit)) value = value * 10 + static_cast<u32>(*digit - '0');
      if (!isDigit(*digit) || value > kMaxServerPort) {
        TAVEL_SET_STATUS(status, kStatusInvalidResource);
        return nullptr;
      }
    }
    port.assign(at + 1, slash);
  }
  remote = 1;
  return slash + 1;
}

bool tResourceStringParser::resolveAlias(const char* name, const char* nameEnd, u8* notAnAlias,
                                         tStatus& status) {
  if (!aliasHosts_) return false;
  // The host is asked with a C string: a NUL inside would cut the name short
  // and resolve another one. No alias holds a NUL, so the host would refuse it.
  if (memchr(name, 0, static_cast<u64>(nameEnd - name))) {
    *notAnAlias = 1;
    return false;
  }
  tString nameText(name, nameEnd);
  tString prefix = getUrlPrefix();
  if (nameText.allocFailed || prefix.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return false;
  }
  tStatus opened;
  iAliasHost* aliasHost = aliasHosts_->openAliasHost(prefix.cStr(), opened);
  if (opened.code == kStatusPeerTooOld) {
    delete aliasHost;
    return false;
  }
  if (!opened.isError() && !aliasHost) TAVEL_SET_STATUS(opened, kStatusInternal);
  tStatus::merge(status, opened);
  if (status.isError()) {
    delete aliasHost;
    return false;
  }
  tStatus resolved;
  const char* aliasName = nameText.cStr();
  char* text = fetchGrowingText(
      kAliasBufferCapacity,
      [aliasHost, aliasName](char* buffer, u32 bufferSize, u32* needed, tStatus& attempt) {
        aliasHost->resolveAlias(aliasName, buffer, bufferSize, needed, 0, attempt);
      },
      resolved);
  delete aliasHost;
  if (resolved.code == kStatusNoSuchAlias) return false;
  if (resolved.code == kStatusInvalidAliasName) {
    *notAnAlias = 1;
    return false;
  }
  tStatus::merge(status, resolved);
  // Whatever the buffer holds after a failed resolution is no resource.
  if (status.isError() || !text) {
    TaVelSrv_freeString(text);
    return false;
  }
  void* memory = allocateWithStatus(sizeof(tResourceStringParser), status);
  if (memory) {
    alias = new (memory) tResourceStringParser(aliasHosts_);
    tString resolvedText(text);
    if (resolvedText.allocFailed)
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    else
      alias->parse(resolvedText, 0, status);
  }
  TaVelSrv_freeString(text);
  return true;
}

void tResourceStringParser::classifyName(const char* name, const char* nameEnd, u8 notAnAlias,
                                         tStatus& status) {
  if (startsWithNoCase(name, nameEnd, "HOST")) {
    kind = kHost;
    device.appendText("HOST");
    return;
  }
  if (startsWithNoCase(name, nameEnd, "NULL")) {
    kind = kNull;
    device.appendText("NULL");
    return;
  }
  if (!startsWithNoCase(name, nameEnd, "VEL")) {
    TAVEL_SET_STATUS(status, notAnAlias ? kStatusInvalidAliasName : kStatusInvalidResource);
    return;
  }
  const char* digits = name + 3;
  const char* digitsEnd = nameEnd;
  // A bare "VEL" means device 0 and is stored as "VEL0".
  if (digits == digitsEnd) {
    digits = "0";
    digitsEnd = digits + 1;
  }
  for (const char* at = digits; at != digitsEnd; ++at) {
    if (!isDigit(*at)) {
      TAVEL_SET_STATUS(status, kStatusInvalidResource);
      return;
    }
  }
  const u64 count = static_cast<u64>(digitsEnd - digits);
  if (count > kMaxDeviceDigits) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return;
  }
  u32 value = 0;
  for (const char* at = digits; at != digitsEnd; ++at)
    value = value * 10 + static_cast<u32>(*at - '0');
  char written[21];
  // Writing the value back and comparing refuses leading zeros: "VEL007" gives 7, written as one
  // digit against three. "VEL65536" passes that test but is over kMaxDeviceNumber.
  const char* writtenEnd = formatDecimal(written, value);
  if (value > kMaxDeviceNumber || static_cast<u64>(writtenEnd - written) != count ||
      memcmp(written, digits, count) != 0) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return;
  }
  kind = kNumberedDevice;
  device.appendText("VEL");
  device.append(digits, digitsEnd);
  index = value;
}

const tResourceStringParser& tResourceStringParser::innermost() const {
  const tResourceStringParser* at = this;
  while (at->alias) at = at->alias;
  return *at;
}

const tResourceStringParser& tResourceStringParser::firstRemoteBelow() const {
  for (const tResourceStringParser* at = alias; at; at = at->alias)
    if (at->remote) return *at;
  return innermost();
}

u32 tResourceStringParser::getKind() const { return innermost().kind; }
const tString& tResourceStringParser::getDevice() const { return innermost().device; }
u32 tResourceStringParser::getIndex() const { return innermost().index; }
i32 tResourceStringParser::isRemote() const { return static_cast<i32>(firstRemoteBelow().remote); }
const tString& tResourceStringParser::getHost() const { return firstRemoteBelow().host; }
const tString& tResourceStringParser::getPort() const { return firstRemoteBelow().port; }

tString tResourceStringParser::getUrlPrefix() const {
  if (!remote) return alias ? alias->getUrlPrefix() : tString("");
  tString prefix(kVelScheme);
  prefix.appendText(kSchemeSeparator);
  prefix.append(host.cStr(), host.cStr() + host.size());
  if (!port.empty()) {
    prefix.pushBack(':');
    prefix.append(port.cStr(), port.cStr() + port.size());
  }
  prefix.pushBack('/');
  return prefix;
}

tString tResourceStringParser::getCanonicalResourceString() const {
  tString canonical = getUrlPrefix();
  const tString& name = getDevice();
  canonical.append(name.cStr(), name.cStr() + name.size());
  return canonical;
}

void normalizeResourceName(tString& name, u8 allowEmpty, tStatus& status) {
  if (name.empty() && !allowEmpty) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return;
  }
  tStatus own;
  tResourceStringParser parsed;
  parsed.parse(name, 0, own);
  if (!own.isError() && parsed.getKind() != tResourceStringParser::kNumberedDevice)
    TAVEL_SET_STATUS(own, kStatusInvalidResource);
  tString canonical;
  if (!own.isError()) {
    canonical = parsed.getCanonicalResourceString();
    if (canonical.allocFailed) TAVEL_SET_STATUS(own, kStatusOutOfMemory);
  }
  tStatus::merge(status, own);
  if (!status.isError()) name = static_cast<tString&&>(canonical);
}

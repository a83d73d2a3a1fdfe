/*
 * Cuts one entry at its first '=' and checks both halves, name before value, so a bad name is the
 * error reported when both are wrong.
 */
#include "TaVelSrv/host/tNameValue.h"

#include <cstring>

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/resource/tResourceStringParser.h"

void splitNameValue(const tString& text, tString& name, tString& value, u8 allowEmptyName,
                    u8 internal, tStatus& status) {
  if (status.isError()) return;
  const char* begin = text.cStr();
  const char* end = begin + text.size();
  // Only the first '=' divides: "a=b=c" gives the name "a" and the value "b=c".
  const char* equals = static_cast<const char*>(memchr(begin, '=', text.size()));
  if (!equals) {
    const i32 code =
        internal ? static_cast<i32>(kStatusInternal) : static_cast<i32>(kStatusInvalidResource);
    TAVEL_SET_STATUS(status, code);
    return;
  }
  name.assign(begin, equals);
  value.assign(equals + 1, end);
  if (name.allocFailed || value.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  validateAliasName(name, allowEmptyName, status);
  if (status.isError()) return;
  normalizeResourceName(value, allowEmptyName, status);
}

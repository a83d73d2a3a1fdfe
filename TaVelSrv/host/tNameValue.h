// One "alias=resource" entry of the host's alias texts.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

// name before the first '=', value after it, nothing trimmed. No '=' (or an
// empty text): -63192, or -52003 when internal. The name must be an alias
// (-63180); the value a numbered device, which takes its canonical form
// (-63192).
void splitNameValue(const tString& text, tString& name, tString& value, u8 allowEmptyName,
                    u8 internal, tStatus& status);

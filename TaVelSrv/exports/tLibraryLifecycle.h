// Creation of the process-wide objects when the library is attached, and their
// destruction in reverse when it is detached.
#pragma once

#include "taorda/protons/tStatus.h"

// Creates every singleton in order; a failed step destroys the ones before it.
void processAttach(tStatus& status);
// Destroys whatever exists, in reverse order.
void processDetach();

// Folds an error description of the file services into a status record.
#pragma once

#include "tabexa/internal/tJsonStatus.h"
#include "taorda/protons/tStatus.h"

// Takes json's code with the component, file and line its text names; nothing
// when json holds no code or status holds an error already. Always true.
bool foldJsonStatus(const tJsonStatus& json, tStatus& status);

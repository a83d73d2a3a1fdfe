#include "TaVelSrv/exports/tEntryStatus.h"

void setLibraryAttachCode(i32 code) { gLibraryAttachCode.store(code); }

void tEntryStatus::reportAttachFailure() { TAVEL_SET_STATUS(status(), libraryAttachCode()); }

#include "TaVelSrv/exports/tEntryStatus.h"

void tEntryStatus::reportAttachFailure() { TAVEL_SET_STATUS(status(), libraryAttachCode()); }

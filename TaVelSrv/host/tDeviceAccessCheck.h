// The device access list as a peer check: which remote peers get full access.
#pragma once

#include "tavelsrv/iAccessChecker.h"
#include "TaVelSrv/settings/tDeviceAccessList.h"
#include "taorda/quarks/tOwned.h"

class tDeviceAccessCheck : public iAccessChecker {
 public:
  // Null with the status set when the text does not parse (-63182) or memory
  // runs out.
  [[nodiscard]] static tDeviceAccessCheck* create(const tString& text, tStatus& status);

  // '+' only when the last matching entry grants it and no error was met: any
  // code in the status (on entry or from a lookup) answers '-'.
  char check(const char* peer, tStatus& status) override;

  const tDeviceAccessList& list() const { return list_; }

 private:
  friend class tOwned<tDeviceAccessCheck>;
  tDeviceAccessCheck(const tString& text, tStatus& status) : list_(text, status) {}

  tDeviceAccessList list_;
};

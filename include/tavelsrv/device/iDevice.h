// One local device as the device-enumeration library describes it.
#pragma once

#include "tavelsrv/tStatus.h"

class IFpgaSession;

// Implemented by the device library; the enumerator owns every device, so
// nobody deletes one through this interface.
class iDevice {
 public:
  // Keeps its slot; not called.
  virtual void reserved0() {}
  // Ids 1 and 2; id 2 is the persistent token kept with aliases.
  virtual const char* getString(u32 id) = 0;
  // Keep their slots; not called.
  virtual void reserved2() {}
  virtual void reserved3() {}
  // n of the resource name "VEL" followed by n.
  virtual u32 number() = 0;
  virtual bool isPresent() = 0;
  // A second name that aliases may match.
  virtual const char* secondaryName() = 0;
  // The alias the device keeps itself, or null when it keeps none.
  virtual const char* alias() = 0;
  // previousHolder may be null; the device that held the alias before goes there.
  virtual void setAlias(const char* alias, u32 flags, iDevice** previousHolder,
                        tStatus& status) = 0;
  // The caller owns the answer and gives it back with its release.
  virtual IFpgaSession* openFpgaSession(u32 reserved, tStatus& status) = 0;

 protected:
  ~iDevice() = default;
};

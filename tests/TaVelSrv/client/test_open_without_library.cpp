// Opens through the session table when the device library cannot be used.
#include <gtest/gtest.h>

#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "support/tTestLibrary.h"
#include "tavelsrv/device/tFpgaSession.h"

namespace {

// A device open needs the library and fails without it, while the "NULL" resource opens all the
// same. Both happen in one pass, so the second open also shows that the failed first one did no
// lasting harm.
TEST(OpenWithoutDeviceLibrary, ADeviceGives52005AndNullStillOpens) {
  nTAVELSRV200::iClientManager* manager = nullptr;
  const char* libraries[] = {"/nonexistent/libtaveldevenum.so", BROKEN_DEVENUM_PATH};
  for (const char* library : libraries) {
    tStatus status;
    // Setting a path loads nothing: even a path with no file behind it gives 0 here, and the fault
    // surfaces only at the open below.
    tDeviceList::setLibraryPath(library, status);
    ASSERT_EQ(0, status.code);
    // The host settings need the device library too: names are not aliases here.
    tNoAliasHosts noAliases;
    tLibrarySeams seams;
    // The seams hold a bare pointer, so noAliases is declared before the library and outlives it.
    seams.aliasHosts = &noAliases;
    tTestLibrary built(seams);
    ASSERT_EQ(0, built.status().code);
    tFpgaSessionTable* table = &built->sessionTable();

    tStatus device;
    EXPECT_EQ(0u, table->open(tString("VEL0"), 1, 0, device));
    EXPECT_EQ(-52005, device.code) << library;

    manager = nTAVELSRV200::iClientManager::getInstance();
    tStatus null;
    tFpgaSession* session = manager->openSession("NULL", 1, 0, null);
    EXPECT_EQ(0, null.code);
    EXPECT_NE(nullptr, session);
    // Has to come before the end of the pass, where the library the session was opened through is
    // destroyed.
    releaseSession(session);
  }
}

TEST(ClientManagerInstance, IsCreatedOnceAndGoneAfterDestroy) {
  EXPECT_EQ(nullptr, nTAVELSRV200::iClientManager::getInstance());
  {
    tTestLibrary library;
    ASSERT_EQ(0, library.status().code);
    EXPECT_NE(nullptr, nTAVELSRV200::iClientManager::getInstance());
    tStatus status;
    // A second attach while the library of this scope is still alive is refused with -63151.
    tLibraryRoot::attach(tLibrarySeams(), status);
    EXPECT_EQ(-63151, status.code);
  }
  EXPECT_EQ(nullptr, nTAVELSRV200::iClientManager::getInstance());
}

}  // namespace

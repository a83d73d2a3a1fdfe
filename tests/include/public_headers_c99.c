/* The C headers compile as strict C99 and declare what a C caller links. */
#include <tavelsrv/tavelsrv.h>
#include <tavelsrv/tavelsrv_fpga.h>

int main(void) {
  int32_t (*open)(TaVelSrvKV_handle, TaVelSrvKV_handle, uint32_t*) = TaVelSrv_fpga_Open;
  uint32_t (*index)(const char*) = TaVelSrv_broker_GetResourceIndex;
  return open && index ? 0 : 1;
}

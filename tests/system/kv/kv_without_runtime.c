/* A program that calls the host-environment family without being the host
 * environment: it carries none of the run-time's names and loads no run-time
 * module, so the library's first call of a run-time function ends it.
 *
 * usage: kv_without_runtime none | own-module
 *   none        no module to use at all
 *   own-module  names itself as the module, which lacks the functions */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <tavelsrv/tavelsrv.h>
#include <tavelsrv/tavelsrvkv.h>

int main(int argc, char** argv) {
  int32_t block[2] = {0, 0};
  void* pointer = block;
  uint32_t remaining = 0;
  if (argc != 2) return 2;
  if (strcmp(argv[1], "own-module") == 0) SetKVRTModule(dlopen(NULL, RTLD_LAZY));
  /* The read sizes its array through the run time before anything else. */
  TaVelSrvKV_device_fifoRead(0, 0, 0, 0, 1, &pointer, &remaining);
  printf("the call came back\n");
  return 0;
}

// Compiles on its own: the header includes what it needs.
#include "tavelsrv/tavelsrv_fpga.h"

/* A walk over a simulated board through the exported C functions: attributes,
 * registers, blocks, a bitfile download and a stepwise one, FIFOs and an
 * interrupt, on "VEL0", then the "NULL" device, then an alias for VEL0 set
 * through the host settings and the board opened by it.
 * Given a server's address, the walk also goes over the wire and reads one of
 * that server's host settings.
 *
 * The simulated board's own controls (its loopback program and its interrupt
 * line) are reached through the device library that TaVelSrv loaded. */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tavelsrv/tavelsrv.h>

static int failures = 0;

static void check(const char* what, int32_t status) {
  const char* name = tavelsrv_status_code_name(status);
  printf("  %-44s %s (%d%s%s)\n", what, status < 0 ? "FAILED" : "ok", (int)status, name ? " " : "",
         name ? name : "");
  if (status < 0) ++failures;
}

typedef int32_t (*loopback_fn)(uint32_t device, uint32_t from, uint32_t to);
typedef int32_t (*raise_irq_fn)(uint32_t device, uint32_t irqs);

/* Our own small bitfile for the simulated board's target. Its bitstream is
 * the base64 text of "TaVel demo bitstream". */
static const char kDemoBitfile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Bitfile>\n"
    " <BitfileVersion>4.0</BitfileVersion>\n"
    " <BitstreamEncoding>base64</BitstreamEncoding>\n"
    " <SignatureRegister>0123456789ABCDEF0123456789ABCDEF</SignatureRegister>\n"
    " <SignatureGuids></SignatureGuids>\n"
    " <SignatureNames>demo</SignatureNames>\n"
    " <TimeStamp>2026-12-26 12:00:00</TimeStamp>\n"
    " <CompilationStatus></CompilationStatus>\n"
    " <BitstreamVersion>4</BitstreamVersion>\n"
    " <VI>\n"
    "  <Name>demo.vi</Name>\n"
    "  <RegisterList></RegisterList>\n"
    "  <Icon><ImageType>0</ImageType><ImageDepth>8</ImageDepth><Image></Image><Mask></Mask>"
    "<Colors></Colors><Rectangle><Left>0</Left><Top>0</Top><Right>32</Right><Bottom>32</Bottom>"
    "</Rectangle></Icon>\n"
    " </VI>\n"
    " <Project>\n"
    "  <TargetClass>SimTarget-100</TargetClass>\n"
    "  <AutoRunWhenDownloaded>false</AutoRunWhenDownloaded>\n"
    "  <CompilationResultsTree><CompilationResults></CompilationResults></CompilationResultsTree>\n"
    " </Project>\n"
    " <ClientData></ClientData>\n"
    " <Bitstream>\n"
    "VGFWZWwgZGVtbyBiaXRzdHJlYW0=\n"
    " </Bitstream>\n"
    "</Bitfile>\n";

/* The bitfile downloaded whole, then a bitstream downloaded step by step. */
static void walkDownloads(uint32_t session) {
  static const unsigned char raw[4] = {0xDE, 0x5A, 0x00, 0x01};
  int32_t status = 0;
  printf("downloads\n");
  TaVelSrv_device_downloadBitfile(session, kDemoBitfile, NULL, &status);
  check("bitfile checked, decoded and downloaded", status);
  status = 0;
  TaVelSrv_device_downloadBegin(session, &status);
  TaVelSrv_device_download(session, raw, sizeof raw, 0, &status);
  TaVelSrv_device_downloadEnd(session, &status);
  check("stepwise download of 4 bytes", status);
}

/* The walk over one board; the board's own controls are only in reach when
 * the board is in this process (a remote board belongs to the server's). */
static void walkBoard(const char* resource, loopback_fn setLoopback, raise_irq_fn raiseIrq) {
  int32_t status = 0;
  printf("== %s\n", resource);
  uint32_t session = TaVelSrv_device_open(resource, &status);
  printf("open %s: handle 0x%08" PRIx32 "\n", resource, session);
  check("open", status);
  if (status < 0) return;

  printf("attributes\n");
  status = 0;
  char* name = TaVelSrv_device_getString(session, 2, &status);
  printf("  resource name: %s\n", name ? name : "(none)");
  TaVelSrv_freeString(name);
  status = 0;
  uint32_t device = TaVelSrv_device_get32(session, 2, &status);
  printf("  device id: 0x%" PRIx32 "\n", device);
  check("getString and get32", status);

  printf("registers\n");
  status = 0;
  TaVelSrv_device_poke32(session, 0x100, 0xC0FFEE42u, &status);
  TaVelSrv_device_poke16(session, 0x104, 0xBEEF, &status);
  TaVelSrv_device_poke8(session, 0x106, 0x7F, &status);
  TaVelSrv_device_poke64(session, 0x108, 0x0123456789ABCDEFull, &status);
  printf("  peek32 0x100 = 0x%08" PRIx32 "\n", TaVelSrv_device_peek32(session, 0x100, &status));
  printf("  peek16 0x104 = 0x%04x\n", TaVelSrv_device_peek16(session, 0x104, &status));
  printf("  peek8  0x106 = 0x%02x\n", TaVelSrv_device_peek8(session, 0x106, &status));
  printf("  peek64 0x108 = 0x%016" PRIx64 "\n", TaVelSrv_device_peek64(session, 0x108, &status));
  check("poke and peek of every width", status);

  uint32_t block[8], back[8];
  for (int i = 0; i < 8; ++i) block[i] = 0x1000u + (uint32_t)i;
  status = 0;
  TaVelSrv_device_writeBlock(session, 0x400, 8, block, 4, &status);
  TaVelSrv_device_readBlock(session, 0x400, 8, back, 4, &status);
  check("block of 8 words written and read back", status);
  if (memcmp(block, back, sizeof block) != 0) {
    printf("  block differs\n");
    ++failures;
  }

  walkDownloads(session);

  printf("FIFOs\n");
  status = 0;
  TaVelSrv_device_configAddFifoInputEx(session, 0, 0x1000, 64, 1, &status);
  TaVelSrv_device_configAddFifoOutputEx(session, 1, 0x1100, 64, 1, &status);
  TaVelSrv_device_configSet(session, 0, &status);
  TaVelSrv_device_fifoConfig(session, 0, 32, &status);
  TaVelSrv_device_fifoConfig(session, 1, 32, &status);
  TaVelSrv_device_fifoStart(session, 0, &status);
  TaVelSrv_device_fifoStart(session, 1, &status);
  check("two FIFOs configured and started", status);
  uint32_t sent[4] = {11, 22, 33, 44}, received[4] = {0};
  uint32_t remaining = 0, got = 0;
  status = 0;
  if (setLoopback) {
    setLoopback(0, 1, 0);
    TaVelSrv_device_fifoWrite(session, 1, sent, 4, 1000, &remaining, &status);
    TaVelSrv_device_fifoRead(session, 0, received, 4, 1000, &got, &remaining, &status);
    printf("  wrote 11 22 33 44 to FIFO 1, read back %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32
           " from FIFO 0\n",
           received[0], received[1], received[2], received[3]);
    check("loopback through the board", status);
    if (memcmp(sent, received, sizeof sent) != 0) ++failures;
  } else {
    TaVelSrv_device_fifoWrite(session, 1, sent, 4, 1000, &remaining, &status);
    printf("  wrote 11 22 33 44 to FIFO 1, room left for %" PRIu32 " elements\n", remaining);
    check("FIFO write", status);
  }
  status = 0;
  TaVelSrv_device_fifoStopAll(session, &status);

  printf("interrupts\n");
  status = 0;
  uint64_t context = 0;
  TaVelSrv_device_set32(session, 35, 1, &status);
  TaVelSrv_device_irqReserve(session, &context, &status);
  if (raiseIrq) raiseIrq(0, 0x2);
  uint32_t asserted =
      TaVelSrv_device_irqWait(session, context, 0x3, raiseIrq ? 2000 : 100, &status);
  printf("  waited for 0x3, asserted 0x%" PRIx32 "%s\n", asserted,
         status == 63073 ? " (timed out: nobody raised it)" : "");
  check(raiseIrq ? "interrupt raised and waited for" : "interrupt wait", status);
  TaVelSrv_device_irqUnreserve(session, context, &status);

  status = 0;
  TaVelSrv_device_close(session, &status);
  check("close", status);
}

int main(int argc, char** argv) {
  printf("TaVelSrv demo\n");
  /* Opening the local board loads the device library; its test controls are
   * then reached in the same loaded copy. */
  int32_t status = 0;
  TaVelSrv_device_close(TaVelSrv_device_open("VEL0", &status), &status);
  void* board = dlopen("libtaveldevenum.so", RTLD_NOW | RTLD_NOLOAD);
  loopback_fn setLoopback =
      board ? (loopback_fn)dlsym(board, "taveldevenum_sim_setLoopback") : NULL;
  raise_irq_fn raiseIrq = board ? (raise_irq_fn)dlsym(board, "taveldevenum_sim_raiseIrq") : NULL;

  walkBoard("VEL0", setLoopback, raiseIrq);
  /* A server on this machine: the same walk over the wire. */
  if (argc > 1) {
    char remote[256];
    snprintf(remote, sizeof remote, "%s/VEL0", argv[1]);
    walkBoard(remote, NULL, NULL);

    char host[256];
    snprintf(host, sizeof host, "%s/", argv[1]);
    printf("host settings of %s\n", host);
    status = 0;
    uint32_t timeout = TaVelSrv_host_get32(host, 3, &status);
    printf("  RPC time-out there: %" PRIu32 " s\n", timeout);
    check("remote host setting read", status);
  }

  printf("the NULL device\n");
  status = 0;
  uint32_t none = TaVelSrv_device_open("NULL", &status);
  check("open NULL", status);
  int32_t call = 0;
  TaVelSrv_device_get32(none, 2, &call);
  const char* name = tavelsrv_status_code_name(call);
  printf("  get32 on NULL reports %d %s\n", (int)call, name ? name : "");
  status = 0;
  TaVelSrv_device_close(none, &status);

  printf("aliases\n");
  status = 0;
  TaVelSrv_host_setAlias(NULL, "demo-board", "VEL0", &status);
  char* resolved = TaVelSrv_host_resolveAlias(NULL, "demo-board", 0, &status);
  printf("  demo-board stands for %s\n", resolved ? resolved : "(none)");
  TaVelSrv_freeString(resolved);
  check("alias demo-board set for VEL0", status);
  status = 0;
  uint32_t byAlias = TaVelSrv_device_open("demo-board", &status);
  printf("  opened by alias: device id 0x%" PRIx32 "\n",
         TaVelSrv_device_get32(byAlias, 2, &status));
  TaVelSrv_device_close(byAlias, &status);
  check("open by alias", status);
  status = 0;
  TaVelSrv_host_setAlias(NULL, "", "VEL0", &status);
  check("alias removed again", status);

  if (board) dlclose(board);
  printf("%s\n", failures ? "demo FAILED" : "demo done");
  return failures ? 1 : 0;
}

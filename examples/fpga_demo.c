/* The fpga family as the host environment Korvu uses it: this program links
 * our stand-in of the environment's run-time module (libkvrt.so), where the
 * library finds the environment's array, handle and clean-up functions. On
 * the simulated board "VEL0" it downloads our bitfile in steps, reads and
 * writes registers on the fast path, configures the bitfile's DMA channels and
 * moves data through two of them, checking what comes back.
 *
 * usage: fpga_demo <bitstream> <document> <dma-channels>
 * (written from our bitfile by fpga_inputs) */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tavelsrv/tavelsrv.h>
#include <tavelsrv/tavelsrv_fpga.h>

#include "outside/kvrt/kvrt.h"

static int failures = 0;

static void check(const char* what, int32_t status) {
  const char* name = tavelsrv_status_code_name(status);
  printf("  %-52s %s (%d%s%s)\n", what, status < 0 ? "FAILED" : "ok", (int)status, name ? " " : "",
         name ? name : "");
  if (status < 0) ++failures;
}

static void expect(const char* what, int ok) {
  printf("  %-52s %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

static char* readFile(const char* path, uint32_t* length) {
  FILE* file = fopen(path, "rb");
  char* bytes = NULL;
  if (file && fseek(file, 0, SEEK_END) == 0) {
    long size = ftell(file);
    bytes = size >= 0 ? malloc((size_t)size + 1) : NULL;
    rewind(file);
    if (bytes && fread(bytes, 1, (size_t)size, file) != (size_t)size) {
      free(bytes);
      bytes = NULL;
    }
    *length = (uint32_t)size;
  }
  if (file) fclose(file);
  return bytes;
}

/* A counted string of the environment holding a file's bytes. */
static void** fileString(const char* path) {
  uint32_t length = 0;
  char* bytes = readFile(path, &length);
  void** handle = bytes ? kvrt_test_newString(bytes, length) : NULL;
  free(bytes);
  return handle;
}

static int32_t count(void** handle) {
  int32_t n;
  memcpy(&n, *handle, sizeof n);
  return n;
}

int main(int argc, char** argv) {
  typedef int32_t (*loopback_fn)(uint32_t, uint32_t, uint32_t);
  void** resource = kvrt_test_newString("VEL0", 4);
  void** target = kvrt_test_newString("SimTarget-100", 13);
  void** lines = kvrt_test_newArray(8, 0);
  void** bitstream;
  void** document;
  char* channelList;
  void* channelBlock;
  void** channels = &channelBlock;
  uint32_t channelBytes = 0;
  void** personality = kvrt_test_newString("FPGAInterface\n", 14);
  uint32_t session = 0, ok = 0, value = 0, word = 0, remaining = 0, i;
  int32_t pairs, n;
  void* board;
  loopback_fn setLoopback;

  if (argc != 4) {
    printf("usage: %s <bitstream> <document> <dma-channels>\n", argv[0]);
    return 2;
  }
  printf("TaVelSrv fpga family demo\n");
  bitstream = fileString(argv[1]);
  document = fileString(argv[2]);
  channelList = readFile(argv[3], &channelBytes);
  channelBlock = channelList;
  expect("our bitfile's bitstream and DMA channels",
         bitstream && document && channelList && channelBytes >= 4);
  if (!bitstream || !document || !channelList || channelBytes < 4) return 1;

  check("fpga_Open VEL0", TaVelSrv_fpga_Open(resource, target, &session));
  printf("  session 0x%08" PRIx32 ", registered for the environment's clean-up: %d\n", session,
         (int)kvrt_test_registrations());

  printf("stepwise download\n");
  check("IsItOKToDownload", TaVelSrv_fpga_IsItOKToDownload(session, &ok, lines));
  printf("  download permitted: %" PRIu32 ", personality lines: %d\n", ok, (int)count(lines));
  check("PrepareForDownload", TaVelSrv_fpga_PrepareForDownload(session, &value, lines));
  check("Private_Download with the document",
        TaVelSrv_Private_Download(session, bitstream, document));
  printf("  %d bitstream bytes and a %d-byte document handed to the board\n", (int)count(bitstream),
         (int)count(document));
  check("CleanUpAfterDownload, keeping the session",
        TaVelSrv_fpga_CleanUpAfterDownload(session, 1, personality));

  printf("registers on the fast path\n");
  check("Write32 0x200 = 0xCAFEF00D", TaVelSrv_fpga_Write32(session, 0x200, 0xCAFEF00Du));
  check("Read32 0x200", TaVelSrv_fpga_Read32(session, 0x200, &word));
  printf("  read back 0x%08" PRIx32 "\n", word);
  expect("the value came back", word == 0xCAFEF00Du);

  printf("DMA\n");
  /* The list is a block {count; 24-byte records} behind a handle. */
  check("DMA reconfiguration from the bitfile's channels",
        TaVelSrv_fpga_DMAReconfigureDriverWithScalarType(session, channels));
  pairs = count(channels) / 2;
  printf("  %d channels declared\n", (int)count(channels));
  /* Channels 14 and 15 of our bitfile are the U32 pair. */
  board = dlopen("libtaveldevenum.so", RTLD_NOW | RTLD_NOLOAD);
  *(void**)&setLoopback = board ? dlsym(board, "taveldevenum_sim_setLoopback") : NULL;
  expect("the board's loopback program", setLoopback && pairs > 7);
  if (setLoopback && pairs > 7) {
    void** out = kvrt_test_newArray(7, 16);
    void** in = kvrt_test_newArray(7, 0);
    uint32_t* sent = (uint32_t*)((char*)*out + 4);
    setLoopback(0, 14, 15);
    for (i = 0; i < 16; ++i) sent[i] = 0xDA7A0000u + i * i;
    check("DMAConfigure and DMAStart of 14 and 15",
          TaVelSrv_fpga_DMAConfigure(session, 14, 64) |
              TaVelSrv_fpga_DMAConfigure(session, 15, 64) | TaVelSrv_fpga_DMAStart(session, 14) |
              TaVelSrv_fpga_DMAStart(session, 15));
    check("DMAWriteWithScalarType 16 U32 to 14",
          TaVelSrv_fpga_DMAWriteWithScalarType(session, 14, out, 7, 32, 1000, &remaining));
    check("DMAReadWithScalarType 16 U32 from 15",
          TaVelSrv_fpga_DMAReadWithScalarType(session, 15, 16, 7, 32, 1000, in, &remaining));
    n = count(in);
    expect("16 elements back, each as sent",
           n == 16 && memcmp((char*)*in + 4, sent, 16 * sizeof(uint32_t)) == 0);
    printf("  first 0x%08" PRIx32 ", last 0x%08" PRIx32 "\n", ((uint32_t*)((char*)*in + 4))[0],
           ((uint32_t*)((char*)*in + 4))[n > 0 ? n - 1 : 0]);
    kvrt_test_freeHandle(out);
    kvrt_test_freeHandle(in);
  }
  if (board) dlclose(board);

  check("fpga_Close with reset", TaVelSrv_fpga_Close(session, 1));
  kvrt_test_freeHandle(resource);
  kvrt_test_freeHandle(target);
  kvrt_test_freeHandle(lines);
  kvrt_test_freeHandle(bitstream);
  kvrt_test_freeHandle(document);
  free(channelList);
  kvrt_test_freeHandle(personality);
  printf("%s\n", failures ? "fpga demo FAILED" : "fpga demo done");
  return failures ? 1 : 0;
}

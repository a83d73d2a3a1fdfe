/* A C program acting as the host environment: its run-time is our stand-in
 * (libkvrt.so, linked in as a real environment's run-time would be loaded),
 * its texts and arrays are that run-time's handles, and it calls the KV and
 * KVRef families of libtavelsrv.so through the public headers. At the end
 * the environment cleans up from a thread of its own, as it may at any time,
 * and everything the library registered must be gone. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tavelsrv/tavelsrvkv.h>

#include "kvrt.h"
#include "tWalkChecks.h"

/* Walks one board session through registers, blocks and FIFOs, then a reference to the same board,
   then the host calls, and compares results both with what was written and with what the board
   itself reports through the functions in board. The order in main matters: walkReference starts
   channel 0 without configuring it and so builds on walkFifos, and the registration count must go
   from 1 to 3 and, after the clean-up thread, to 0. The walks free the handles they make, because
   main ends by checking that none is alive. The exit code follows the count of failures. */
typedef int32_t (*feedFifoFn)(uint32_t, uint32_t, const void*, uint32_t);
typedef int32_t (*drainFifoFn)(uint32_t, uint32_t, void*, uint32_t, uint32_t*);
typedef int32_t (*readRegistersFn)(uint32_t, uint32_t, void*, uint32_t);
typedef uint32_t (*liveObjectsFn)(uint32_t);

/* Filled once by reachBoard, before the first walk. The pointers arrive as void*, so the compiler
   cannot compare the typedefs with the library: a changed signature there must be changed here by
   hand. */
static struct {
  void* library;
  feedFifoFn feedFifo;
  drainFifoFn drainFifo;
  readRegistersFn readRegisters;
  liveObjectsFn liveObjects;
} board;

/* Returns 1 when the library and all four functions were found, so the walks call through board
   without testing pointers. The lookups store through a void** view because ISO C has no
   conversion from an object pointer to a function pointer. */
static int reachBoard(void) {
  board.library = loadedBoardLibrary();
  if (!board.library) return 0;
  *(void**)&board.feedFifo = boardControl(board.library, "taveldevenum_sim_feedFifo");
  *(void**)&board.drainFifo = boardControl(board.library, "taveldevenum_sim_drainFifo");
  *(void**)&board.readRegisters = boardControl(board.library, "taveldevenum_sim_readRegisters");
  *(void**)&board.liveObjects = boardControl(board.library, "taveldevenum_sim_liveObjects");
  return board.feedFifo && board.drainFifo && board.readRegisters && board.liveObjects;
}

/* The length and bytes of a counted-string handle. */
static int32_t textLength(void** handle) { return *(int32_t*)*handle; }
/* The text begins after the 4-byte length and needs no NUL, so pass these bytes on together with
   textLength, not to strlen or printf. */
static const char* textBytes(void** handle) { return (const char*)*handle + 4; }
/* Compares lengths before bytes, so memcmp stays inside the handle's block and a longer text with
   the same beginning does not match. For "kvboard" the block must hold 7, then those seven bytes. */
static int hasText(void** handle, const char* expected) {
  return handle && *handle && textLength(handle) == (int32_t)strlen(expected) &&
         memcmp(textBytes(handle), expected, strlen(expected)) == 0;
}
static int32_t arrayCount(void** handle) { return *(int32_t*)*handle; }
/* Elements follow the 4-byte count, but 8-byte ones start at offset 8 to stay aligned: eight of
   them take bytes 8 to 71, with 4 to 7 as padding. */
static unsigned char* arrayElements(void** handle, uint32_t width) {
  return (unsigned char*)*handle + (width == 8 ? 8 : 4);
}

static void walkSession(uint32_t h) {
  uint32_t value = 0;
  uint64_t wide = 0;
  uint16_t half = 0;
  uint8_t byte = 0;
  void** text = kvrt_test_newString("from the environment", 20);
  void** out = kvrt_test_newString("", 0);

  checkCode(0, TaVelSrvKV_device_set32(h, 100, 0x5A5A1234u), "KV set32");
  checkCode(0, TaVelSrvKV_device_get32(h, 100, &value), "KV get32");
  check(value == 0x5A5A1234u, "KV get32 reads back set32");
  /* A null result pointer has to come back as a status code, not as a crash of the host process. */
  checkCode(-52005, TaVelSrvKV_device_get32(h, 100, NULL), "KV get32 without a value pointer");
  checkCode(0, TaVelSrvKV_device_setString(h, 1, text), "KV setString");
  checkCode(0, TaVelSrvKV_device_getString(h, 1, out), "KV getString");
  /* out was made with length 0, so the library has to grow it. hasText follows the handle afresh,
     so the block may have moved during the call. */
  check(hasText(out, "from the environment"), "KV getString into a host string");

  /* The four addresses abut: 8, 4, 2 and 1 bytes fill 0x200 to 0x20E, each aligned to its width.
     Reading starts after the last poke, so a poke that spoiled a lower neighbour shows. */
  checkCode(0, TaVelSrvKV_device_poke64(h, 0x200, 0x0123456789ABCDEFull), "KV poke64");
  checkCode(0, TaVelSrvKV_device_poke32(h, 0x208, 0x11223344u), "KV poke32");
  checkCode(0, TaVelSrvKV_device_poke16(h, 0x20C, 0xBABEu), "KV poke16");
  checkCode(0, TaVelSrvKV_device_poke8(h, 0x20E, 0x7Eu), "KV poke8");
  checkCode(0, TaVelSrvKV_device_peek64(h, 0x200, &wide), "KV peek64");
  checkCode(0, TaVelSrvKV_device_peek32(h, 0x208, &value), "KV peek32");
  checkCode(0, TaVelSrvKV_device_peek16(h, 0x20C, &half), "KV peek16");
  checkCode(0, TaVelSrvKV_device_peek8(h, 0x20E, &byte), "KV peek8");
  check(wide == 0x0123456789ABCDEFull && value == 0x11223344u && half == 0xBABEu && byte == 0x7E,
        "KV peeks read back the pokes");

  checkCode(0, TaVelSrvKV_device_eventEnable(h, 2), "KV eventEnable");
  checkCode(0, TaVelSrvKV_device_eventDisable(h, 2), "KV eventDisable");
  checkCode(0, TaVelSrvKV_device_downloadBegin(h), "KV downloadBegin");
  checkCode(0, TaVelSrvKV_device_downloadEnd(h), "KV downloadEnd");
  /* Neither the event calls nor the download pair may add a second registration for the same
     session; main later counts on exactly one for h. */
  check(kvrt_test_registrations() == 1, "re-arming keeps one registration");

  kvrt_test_freeHandle(text);
  kvrt_test_freeHandle(out);
}

/* Blocks of every element width: written from a host array, read back into
 * one that the library sizes. */
static void walkBlocks(uint32_t h) {
  static const uint32_t widths[4] = {1, 2, 4, 8};
  /* Paired with widths by index: code 5 makes 1-byte elements, 6 makes 2-byte, 7 makes 4-byte and
     8 makes 8-byte ones. Change both tables together. */
  static const int32_t codes[4] = {5, 6, 7, 8};
  unsigned char raw[64];
  int w, i;
  for (w = 0; w < 4; ++w) {
    /* Gives 64, 32, 16 and 8 elements, so each pass moves the same 64 bytes and fits raw. */
    uint32_t count = 64 / widths[w];
    /* The passes use 0x1000, 0x1100, 0x1200 and 0x1300, so no block overlaps one written earlier. */
    uint32_t offset = 0x1000 + 0x100 * (uint32_t)w;
    void** in = kvrt_test_newArray(codes[w], count);
    void** back = kvrt_test_newArray(codes[w], 0);
    char what[80];
    /* Each pass gets its own byte values: 3 to 66 in the first, 195 to 255 and then 0, 1, 2 in the
       last, where the cast wraps 256 to 0. Data left from another pass therefore cannot match. */
    for (i = 0; i < 64; ++i) arrayElements(in, widths[w])[i] = (unsigned char)(w * 64 + i + 3);
    sprintf(what, "KV block of %u-byte elements", (unsigned)widths[w]);
    /* No count is passed: the array's own header carries it. The read below does name a count,
       since back starts with no elements. */
    checkCode(0, TaVelSrvKV_device_writeBlock(h, offset, in, widths[w]), what);
    checkCode(0, TaVelSrvKV_device_readBlock(h, offset, count, back, widths[w]), what);
    check(arrayCount(back) == (int32_t)count, "the read block's count");
    check(memcmp(arrayElements(in, widths[w]), arrayElements(back, widths[w]), 64) == 0,
          "the read block's elements");
    /* Asks the board directly, because a write and a read that were wrong in the same way would
       still agree with each other. */
    check(board.readRegisters(0, offset, raw, 64) == 0 &&
              memcmp(raw, arrayElements(in, widths[w]), 64) == 0,
          "the block reached the register file");
    kvrt_test_freeHandle(in);
    kvrt_test_freeHandle(back);
  }
}

/* Channel 0 carries data to the host, channel 1 from it. */
static void walkFifos(uint32_t h) {
  uint32_t words[32], got[32], remaining = 99, drained = 0;
  /* Made with no elements, so fifoRead has to size it; outgoing has its 32 elements from the start
     because its count says how much to send. */
  void** data = kvrt_test_newArray(7, 0);
  void** outgoing = kvrt_test_newArray(7, 32);
  int i;
  for (i = 0; i < 32; ++i) words[i] = 0xC0DE0000u + (uint32_t)i;
  memcpy(arrayElements(outgoing, 4), words, sizeof words);

  /* Input and output are meant from the host's side. Both channels are added before the single
     configSet, and each is configured and started after it; keep this order. */
  checkCode(0, TaVelSrvKV_device_configAddFifoInputEx(h, 0, 0x3000, 64, 1), "KV FIFO 0");
  checkCode(0, TaVelSrvKV_device_configAddFifoOutputEx(h, 1, 0x3100, 64, 1), "KV FIFO 1");
  checkCode(0, TaVelSrvKV_device_configSet(h, 0), "KV configSet");
  checkCode(0, TaVelSrvKV_device_fifoConfig(h, 0, 64), "KV fifoConfig 0");
  checkCode(0, TaVelSrvKV_device_fifoConfig(h, 1, 64), "KV fifoConfig 1");
  checkCode(0, TaVelSrvKV_device_fifoStart(h, 0), "KV fifoStart 0");
  checkCode(0, TaVelSrvKV_device_fifoStart(h, 1), "KV fifoStart 1");

  /* The feed comes after the start and before the host's read, so the 32 words asked for are
     already waiting. */
  check(board.feedFifo(0, 0, words, 32) == 0, "board feeds FIFO 0");
  checkCode(0, TaVelSrvKV_device_fifoRead(h, 0, 1000, 0, 32, data, &remaining), "KV fifoRead");
  check(arrayCount(data) == 32 && memcmp(arrayElements(data, 4), words, sizeof words) == 0,
        "KV fifoRead fills the host array");
  checkCode(0, TaVelSrvKV_device_fifoWrite(h, 1, 1000, 0, outgoing, &remaining), "KV fifoWrite");
  /* The count is tested before the bytes: with fewer than 32 words drained, part of got would be
     uninitialised when compared. */
  check(board.drainFifo(0, 1, got, 32, &drained) == 0 && drained == 32 &&
            memcmp(got, words, sizeof words) == 0,
        "KV fifoWrite reaches the board");
  checkCode(0, TaVelSrvKV_device_fifoStopAll(h), "KV fifoStopAll");
  kvrt_test_freeHandle(data);
  kvrt_test_freeHandle(outgoing);
}

/* Takes the address of the caller's reference pointer, the form the KVRef calls expect. */
static void walkReference(struct tKvReference** ref) {
  uint32_t value = 0, remaining = 0, words[8];
  uint64_t wide = 0;
  void** data = kvrt_test_newArray(7, 0);
  void** block = kvrt_test_newArray(8, 0);
  void** out = kvrt_test_newString("", 0);
  int i;
  /* A pattern different from the one in walkFifos, so words left in channel 0 from there cannot
     pass for these. */
  for (i = 0; i < 8; ++i) words[i] = 0xFEED0000u + (uint32_t)i;

  checkCode(0, TaVelSrvKVRef_device_poke32(ref, 0x240, 0xA1B2C3D4u), "KVRef poke32");
  checkCode(0, TaVelSrvKVRef_device_peek32(ref, 0x240, &value), "KVRef peek32");
  check(value == 0xA1B2C3D4u, "KVRef peek32 reads back the poke");
  checkCode(0, TaVelSrvKVRef_device_poke64(ref, 0x248, 0x1122334455667788ull), "KVRef poke64");
  checkCode(0, TaVelSrvKVRef_device_peek64(ref, 0x248, &wide), "KVRef peek64");
  check(wide == 0x1122334455667788ull, "KVRef peek64 reads back the poke");
  checkCode(0, TaVelSrvKVRef_device_set32(ref, 25, 0), "KVRef set32 of 25 reselects the path");
  checkCode(0, TaVelSrvKVRef_device_peek32(ref, 0x240, &value), "KVRef peek32 after 25");
  check(value == 0xA1B2C3D4u, "the reselected path reads the same register");

  /* Reads back the 64-bit poke made at 0x248 as one 8-byte element, and compares it as raw memory
     with wide. */
  checkCode(0, TaVelSrvKVRef_device_readBlock(ref, 0x248, 1, block, 8), "KVRef readBlock");
  check(arrayCount(block) == 1 && memcmp(arrayElements(block, 8), &wide, 8) == 0,
        "KVRef readBlock sizes through the stored function");
  checkCode(0, TaVelSrvKVRef_device_getString(ref, 2, out), "KVRef getString");
  check(hasText(out, "VEL0"), "KVRef getString of the resource name");

  /* fifoStopAll in walkFifos stopped this channel, so it has to be started again before the board
     feeds it. */
  checkCode(0, TaVelSrvKVRef_device_fifoStart(ref, 0), "KVRef fifoStart");
  check(board.feedFifo(0, 0, words, 8) == 0, "board feeds FIFO 0 again");
  checkCode(0, TaVelSrvKVRef_device_fifoRead(ref, 0, 1000, 0, 8, data, &remaining),
            "KVRef fifoRead");
  check(arrayCount(data) == 8 && memcmp(arrayElements(data, 4), words, sizeof words) == 0,
        "KVRef fifoRead fills the host array");
  kvrt_test_freeHandle(data);
  kvrt_test_freeHandle(block);
  kvrt_test_freeHandle(out);
}

static void walkHost(void) {
  void** local = kvrt_test_newString("", 0);
  void** alias = kvrt_test_newString("kvboard", 7);
  void** resource = kvrt_test_newString("VEL0", 4);
  void** out = kvrt_test_newString("", 0);
  void** name = kvrt_test_newString("", 0);
  uint32_t value = 0;

  checkCode(0, TaVelSrvKV_host_setAlias(local, alias, resource), "KV host setAlias");
  checkCode(0, TaVelSrvKV_host_resolveAlias(local, alias, out, 0), "KV host resolveAlias");
  check(hasText(out, "VEL0"), "the alias resolves to its device");
  /* Index 0 must be the alias set above, and the joined text below must hold nothing else, so this
     walk needs settings without aliases of their own. */
  checkCode(0, TaVelSrvKV_host_getAliases(local, 0, name, out), "KV host getAliases");
  check(hasText(name, "kvboard") && hasText(out, "VEL0"), "the first alias and its device");
  checkCode(0, TaVelSrvKV_host_getString(local, 0, out), "KV host getString");
  check(hasText(out, "kvboard=VEL0"), "all aliases as one text");
  checkCode(0, TaVelSrvKV_host_get32(local, 7, &value), "KV host get32");
  check(value > 0, "the table segment size");
  /* The status is positive: a warning, with the text still delivered, unlike the negative codes,
     where the call is refused. */
  checkCode(63188, TaVelSrvKV_getRsrcString(0, out), "KV getRsrcString answers its warning");
  check(hasText(out, "VEL0"), "the first resource");
  checkCode(-52005, TaVelSrvKV_host_get32(NULL, 7, &value), "a null server handle is refused");

  kvrt_test_freeHandle(local);
  kvrt_test_freeHandle(alias);
  kvrt_test_freeHandle(resource);
  kvrt_test_freeHandle(out);
  kvrt_test_freeHandle(name);
}

/* Thread entry that hands the number of procedures run back through ran. That is a local of main,
   which stays valid because main joins the thread before going on. */
static void* cleanUp(void* ran) {
  *(int32_t*)ran = kvrt_test_runCleanup();
  return NULL;
}

int main(void) {
  void** resource = kvrt_test_newString("VEL0", 4);
  uint32_t h = 0, other = 0, value = 0;
  struct tKvReference* ref = NULL;
  struct tKvReference* stale;
  pthread_t thread;
  int32_t ran = 0;

  checkCode(0, TaVelSrvKV_irqReserve(), "KV irqReserve");
  checkCode(0, TaVelSrvKV_device_open(resource, &h), "KV open VEL0");
  checkCode(0, TaVelSrvKV_irqUnreserve(), "KV irqUnreserve");
  /* h is tested first, so the board is looked up after a successful open. Going on without it
     would call null pointers; the extra failure in the summary matches the exit code of 1. */
  if (!h || !reachBoard()) {
    printf("no board to walk\n%d passed, %d failed\n", passed, failed + 1);
    return 1;
  }
  check(kvrt_test_registrations() == 1, "the open registered its clean-up");
  walkSession(h);
  walkBlocks(h);
  walkFifos(h);

  checkCode(0, TaVelSrvKVRef_device_open(resource, &ref), "KVRef open VEL0");
  check(ref != NULL, "KVRef open hands out a reference");
  /* One registration from the first open plus two from this one: the reference and the session
     behind it. */
  check(kvrt_test_registrations() == 3, "the reference and its session are registered");
  walkReference(&ref);
  walkHost();

  /* This session adds no registration, so the clean-up would not reach it. Without the close it
     would still be alive when the board's sessions are counted. */
  checkCode(0, TaVelSrvKV_getDeviceByRsrcString(resource, &other), "KV getDeviceByRsrcString");
  checkCode(0, TaVelSrvKV_device_close(other), "an unregistered session is closed directly");

  /* Keeps the old address, so the calls after the clean-up get a non-null pointer to a reference
     that is gone. */
  stale = ref;
  pthread_create(&thread, NULL, cleanUp, &ran);
  /* Joining before any check means ran and the registration count are read after the thread has
     finished with them. */
  pthread_join(thread, NULL);
  check(ran == 3, "the environment ran three clean-up procedures");
  check(kvrt_test_registrations() == 0, "no registration is left");
  checkCode(-63195, TaVelSrvKV_device_get32(h, 100, &value), "the KV session is gone");
  checkCode(-63195, TaVelSrvKVRef_device_peek32(&stale, 0x240, &value),
            "a reference freed by the clean-up is refused");
  checkCode(-63195, TaVelSrvKVRef_device_close(&stale), "and cannot be closed again");
  /* Has to come before dlclose, after which the pointers in board may no longer be called. */
  check(board.liveObjects(1) == 0, "no device session is left on the board");

  kvrt_test_freeHandle(resource);
  check(kvrt_test_liveHandles() == 0, "every host handle is freed");
  dlclose(board.library);
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

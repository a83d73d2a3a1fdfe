/* A C program acting as the host environment Korvu: it links our stand-in of
 * the environment's run-time (libkvrt.so), so the fpga family finds "Vintrasp",
 * "Brolvane" and "Kestrip" there, and walks the family on the simulated boards
 * VEL0 (registers mapped) and VEL1 (registers through the session). The
 * second copy of the stand-in, libkvffrt.so, is named by absolute path to the
 * _myCall opens and is loaded by nothing else.
 *
 * usage: fpga_host_walk <bitstream> <document> <dma-channels>
 * (files written by fpga_walk_fixture from our own bitfile) */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tavelsrv/tavelsrv.h>
#include <tavelsrv/tavelsrv_fpga.h>

#include "outside/kvrt/kvrt.h"
#include "tWalkChecks.h"
#include "taveldevenum_sim.h"

#ifndef KVFFRT_PATH
#error "KVFFRT_PATH names the second copy of the stand-in run-time"
#endif

/* ---- the board's controls, through dlsym on the loaded device library ---- */

static struct {
  void* library;
  int32_t (*getAttribute)(uint32_t, uint32_t, uint32_t*);
  int32_t (*setAttribute)(uint32_t, uint32_t, uint32_t);
  int32_t (*setStringAttribute)(uint32_t, uint32_t, const char*);
  int32_t (*getStringAttribute)(uint32_t, uint32_t, char*, uint32_t, uint32_t*);
  int32_t (*readRegisters)(uint32_t, uint32_t, void*, uint32_t);
  int32_t (*getDownload)(uint32_t, uint32_t, void*, uint32_t, uint32_t*);
  uint32_t (*downloadCount)(uint32_t);
  int32_t (*getFifoInfo)(uint32_t, uint32_t, taveldevenum_sim_fifo_info*);
  int32_t (*setLoopback)(uint32_t, uint32_t, uint32_t);
  int32_t (*clearLog)(uint32_t);
  uint32_t (*readLog)(uint32_t, taveldevenum_sim_log_record*, uint32_t);
} board;

#define BOARD_CONTROL(field, name) *(void**)&board.field = boardControl(board.library, name)

static int reachBoard(void) {
  board.library = loadedBoardLibrary();
  if (!board.library) return 0;
  BOARD_CONTROL(getAttribute, "taveldevenum_sim_getAttribute");
  BOARD_CONTROL(setAttribute, "taveldevenum_sim_setAttribute");
  BOARD_CONTROL(setStringAttribute, "taveldevenum_sim_setStringAttribute");
  BOARD_CONTROL(getStringAttribute, "taveldevenum_sim_getStringAttribute");
  BOARD_CONTROL(readRegisters, "taveldevenum_sim_readRegisters");
  BOARD_CONTROL(getDownload, "taveldevenum_sim_getDownload");
  BOARD_CONTROL(downloadCount, "taveldevenum_sim_downloadCount");
  BOARD_CONTROL(getFifoInfo, "taveldevenum_sim_getFifoInfo");
  BOARD_CONTROL(setLoopback, "taveldevenum_sim_setLoopback");
  BOARD_CONTROL(clearLog, "taveldevenum_sim_clearLog");
  BOARD_CONTROL(readLog, "taveldevenum_sim_readLog");
  return board.getAttribute && board.setAttribute && board.setStringAttribute &&
         board.getStringAttribute && board.readRegisters && board.getDownload &&
         board.downloadCount && board.getFifoInfo && board.setLoopback && board.clearLog &&
         board.readLog;
}

static uint32_t boardAttribute(uint32_t device, uint32_t attribute) {
  uint32_t value = 0xDEADu;
  board.getAttribute(device, attribute, &value);
  return value;
}

/* How often the board saw an operation (with an argument, or any when ~0u). */
static uint32_t boardSaw(uint32_t device, uint32_t operation, uint32_t argument) {
  taveldevenum_sim_log_record records[512];
  uint32_t n = board.readLog(device, records, 512), i, seen = 0;
  if (n > 512) n = 512;
  for (i = 0; i < n; ++i)
    seen +=
        records[i].operation == operation && (argument == ~0u || records[i].argument == argument);
  return seen;
}

/* ---- host data ---- */

static void** hostString(const char* text) {
  return kvrt_test_newString(text, (uint32_t)strlen(text));
}

static int32_t blockCount(void** handle) {
  int32_t count;
  memcpy(&count, *handle, sizeof count);
  return count;
}

/* Element i of an array of strings, compared with text. */
static int lineIs(void** lines, int32_t i, const char* text) {
  void** element;
  int32_t length;
  memcpy(&element, (char*)*lines + 8 + 8 * i, sizeof element);
  if (!element || !*element) return 0;
  memcpy(&length, *element, sizeof length);
  return length == (int32_t)strlen(text) && memcmp((char*)*element + 4, text, strlen(text)) == 0;
}

static void* readFile(const char* path, uint32_t* length) {
  FILE* file = fopen(path, "rb");
  long size;
  void* bytes;
  if (!file) return NULL;
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fseek(file, 0, SEEK_SET);
  bytes = malloc((size_t)size + 1);
  if (bytes && fread(bytes, 1, (size_t)size, file) != (size_t)size) {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  *length = (uint32_t)size;
  return bytes;
}

/* A counted string holding a file's bytes. */
static void** hostFile(const char* path) {
  uint32_t length = 0;
  void* bytes = readFile(path, &length);
  void** handle = bytes ? kvrt_test_newString((const char*)bytes, length) : NULL;
  free(bytes);
  return handle;
}

/* ---- the walk ---- */

static const char* const kRuntimeNames[3] = {"Vintrasp", "Brolvane", "Kestrip"};

static uint32_t openBoard(const char* resource) {
  void** name = hostString(resource);
  void** target = hostString("SimTarget-100");
  uint32_t session = 0;
  checkCode(0, TaVelSrv_fpga_Open(name, target, &session), "fpga_Open");
  check(session != 0, "fpga_Open hands out a session");
  kvrt_test_freeHandle(name);
  kvrt_test_freeHandle(target);
  return session;
}

static void walkRefusedOpens(void) {
  void** name = hostString("VEL0");
  void** target = hostString("SimTarget-100");
  void** wrongTarget = hostString("OtherTarget-7");
  const int32_t registered = kvrt_test_registrations();
  uint32_t session = 77;

  checkCode(-52005, TaVelSrv_fpga_OpenEx(name, target, 3, &session), "OpenEx with mode 3");
  check(session == 0, "a refused open leaves 0 in the session");
  session = 77;
  checkCode(-52005,
            TaVelSrv_fpga_Open_myCall(name, target, &session, KVFFRT_PATH, 2, kRuntimeNames),
            "Open_myCall with two names");
  check(session == 0, "too few names leave 0 in the session");
  checkCode(-52005,
            TaVelSrv_fpga_Open_myCall(name, target, &session, "libkvffrt.so", 3, kRuntimeNames),
            "Open_myCall with a relative library path");
  checkCode(-52005, TaVelSrv_fpga_Open_myCall(name, target, &session, KVFFRT_PATH, 3, NULL),
            "Open_myCall without names");
  checkCode(-52005, TaVelSrv_fpga_Open_myCall(name, target, &session, NULL, 3, kRuntimeNames),
            "Open_myCall without a library");
  checkCode(-52005, TaVelSrv_fpga_Open(name, target, NULL), "Open without a session pointer");
  checkCode(-52005, TaVelSrv_fpga_Open(NULL, target, &session), "Open without a resource");
  session = 77;
  checkCode(-61024, TaVelSrv_fpga_Open(name, wrongTarget, &session), "Open for another target");
  check(session == 0, "a failed target check leaves 0 in the session");
  check(kvrt_test_registrations() == registered, "refused opens register nothing");
  check(dlopen(KVFFRT_PATH, RTLD_NOW | RTLD_NOLOAD) == NULL,
        "refused opens leave no library loaded");

  checkCode(0, TaVelSrv_fpga_OpenEx(name, target, 1, &session), "OpenEx with mode 1");
  checkCode(0, TaVelSrv_fpga_Close(session, 0), "close of the mode 1 session");
  checkCode(-63195, TaVelSrv_fpga_Close(session, 0), "a second close");
  kvrt_test_freeHandle(name);
  kvrt_test_freeHandle(target);
  kvrt_test_freeHandle(wrongTarget);
}

static void walkStepwiseDownload(uint32_t session, const char* bitstreamPath,
                                 const char* documentPath) {
  void** lines = kvrt_test_newArray(8, 0);
  void** bitstream = hostFile(bitstreamPath);
  void** document = hostFile(documentPath);
  void** personality = hostString("after;download\n");
  uint32_t ok = 0, value = 0, downloads = board.downloadCount(0), read = 0;
  char text[64];

  check(bitstream && document, "the walk's bitstream and document");
  board.setStringAttribute(0, 1, "first\nsecond;part\nthird\ntrailing");
  checkCode(0, TaVelSrv_fpga_IsItOKToDownload(session, &ok, lines), "IsItOKToDownload");
  check(ok == 1, "the board permits a download");
  check(blockCount(lines) == 3 && lineIs(lines, 0, "first") && lineIs(lines, 1, "second;part") &&
            lineIs(lines, 2, "third"),
        "three personality lines; the text after the last line feed is left out");

  board.setAttribute(0, 58, 0x5A);
  checkCode(0, TaVelSrv_fpga_PrepareForDownload(session, &value, lines), "PrepareForDownload");
  check(value == 0x5A, "PrepareForDownload answers attribute 58");
  check(boardAttribute(0, 23) == 2, "the download phase is 2");
  check(blockCount(lines) == 3, "the lines again");

  checkCode(0, TaVelSrv_fpga_Download(session, bitstream), "Download");
  check(board.downloadCount(0) == downloads + 1, "the board got one download");
  checkCode(0, TaVelSrv_Private_Download(session, bitstream, document), "Private_Download");
  check(board.downloadCount(0) == downloads + 2, "and a second with the document");
  checkCode(-52005, TaVelSrv_fpga_Download(session, NULL), "Download without a bitstream");
  checkCode(-52005, TaVelSrv_Private_Download(session, bitstream, NULL),
            "Private_Download without a document");

  board.clearLog(0);
  checkCode(0, TaVelSrv_fpga_CleanUpAfterDownload(session, 1, personality), "CleanUpAfterDownload");
  check(board.getStringAttribute(0, 1, text, sizeof text, &read) == 0 &&
            strcmp(text, "after;download\n") == 0,
        "the personality is written");
  check(boardAttribute(0, 23) == 4, "the download phase is 4");
  check(boardSaw(0, TAVELDEVENUM_SIM_OP_MAP_WINDOW, ~0u) == 1, "the access path is chosen again");
  checkCode(0, TaVelSrv_fpga_Write32(session, 0x40, 1), "the session stays open");

  kvrt_test_freeHandle(lines);
  kvrt_test_freeHandle(bitstream);
  kvrt_test_freeHandle(document);
  kvrt_test_freeHandle(personality);
}

static void walkConfiguration(uint32_t session) {
  void** plain = hostString("no markup at all");
  char text[512];
  uint32_t read = 0;
  checkCode(0, TaVelSrv_fpga_GetCompilationResults(session, plain),
            "compilation results of plain text");
  check(board.getStringAttribute(0, 3, text, sizeof text, &read) == 0 && text[0] == 0,
        "plain text writes the empty text as attribute 3");
  checkCode(-52005, TaVelSrv_fpga_GetCompilationResults(session, NULL),
            "compilation results without a text");

  checkCode(0, TaVelSrv_fpga_ConfigureRegisterAddresses(session, 0x44, 32, 0x48),
            "ConfigureRegisterAddresses");
  check(
      boardAttribute(0, 37) == 0x44 && boardAttribute(0, 38) == 32 && boardAttribute(0, 39) == 0x48,
      "the register addresses reach attributes 37, 38 and 39");
  checkCode(0, TaVelSrv_fpga_ConfigureBitstreamVersion(session, 5), "ConfigureBitstreamVersion");
  check(boardAttribute(0, 45) == 5, "the bitstream version reaches attribute 45");
  board.clearLog(0);
  checkCode(0, TaVelSrv_fpga_Reset(session), "Reset");
  check(boardSaw(0, TAVELDEVENUM_SIM_OP_RESET, ~0u) == 1, "the board is reset");
  checkCode(0, TaVelSrv_fpga_Write32(session, 0x40, 2), "the window is back after the reset");
  kvrt_test_freeHandle(plain);
}

/* Each open reserves the interrupts once per reservation not taken back; a
 * counter below 0 reserves nothing. */
static void walkReservations(void) {
  uint32_t session;
  checkCode(0, TaVelSrv_fpga_IrqReserve(), "IrqReserve");
  board.clearLog(0);
  session = openBoard("VEL0");
  check(boardSaw(0, TAVELDEVENUM_SIM_OP_IRQ_RESERVE, ~0u) == 1,
        "an open with the counter at 1 reserves once");
  checkCode(0, TaVelSrv_fpga_Close(session, 0), "close");
  checkCode(0, TaVelSrv_fpga_IrqUnreserve(), "IrqUnreserve");
  checkCode(0, TaVelSrv_fpga_IrqUnreserve(), "IrqUnreserve below 0");
  board.clearLog(0);
  session = openBoard("VEL0");
  check(boardSaw(0, TAVELDEVENUM_SIM_OP_IRQ_RESERVE, ~0u) == 0,
        "an open with the counter below 0 reserves nothing");
  checkCode(0, TaVelSrv_fpga_Close(session, 0), "close");
  checkCode(0, TaVelSrv_fpga_IrqReserve(), "IrqReserve back to 0");
}

/* VEL0 maps its window, VEL1 does not: the same calls, with and without
 * session calls. */
static void walkFastPath(uint32_t session, uint32_t device) {
  uint32_t word = 0;
  uint16_t half = 0;
  unsigned char raw[8];
  static const unsigned char expected[8] = {0x44, 0x33, 0x22, 0x11, 0, 0, 0xCD, 0xAB};
  board.clearLog(device);
  checkCode(0, TaVelSrv_fpga_Write32(session, 0x600, 0x11223344u), "Write32");
  checkCode(0, TaVelSrv_fpga_Write16(session, 0x606, 0xABCD), "Write16");
  check(board.readRegisters(device, 0x600, raw, 8) == 0 && memcmp(raw, expected, 8) == 0,
        "the writes reach the registers");
  checkCode(0, TaVelSrv_fpga_Read32(session, 0x602, &word), "Read32");
  check(word == 0x11223344u, "Read32 of an unaligned offset reads the aligned word");
  checkCode(0, TaVelSrv_fpga_Read16(session, 0x606, &half), "Read16");
  check(half == 0xABCD, "Read16");
  check(boardSaw(device, TAVELDEVENUM_SIM_OP_POKE32, ~0u) == (device == 0 ? 0u : 1u),
        device == 0 ? "the mapped window needs no session call" : "VEL1 goes through the session");
}

/* A channel list {count; records} read from the fixture. */
static void walkDma(uint32_t session, const char* channelsPath) {
  uint32_t length = 0, n, i;
  void* block = readFile(channelsPath, &length);
  void* pointer = block;
  void** channels = &pointer;
  int32_t count = 0;
  check(block != NULL && length >= 4, "the walk's DMA channel list");
  if (!block) return;
  memcpy(&count, block, sizeof count);
  checkCode(0, TaVelSrv_fpga_DMAReconfigureDriverWithScalarType(session, channels),
            "DMA reconfiguration from the bitfile's channels");
  /* Records come in pairs: an output to the board, then an input fed by it. */
  for (n = 0; n + 1 < (uint32_t)count; n += 2) {
    uint32_t record[6], back[6], typeCode, bits, elementSize, remaining = 0, hostCode;
    taveldevenum_sim_fifo_info info;
    unsigned char sent[64], got[64];
    void** out;
    void** in;
    char what[96];
    memcpy(record, (char*)block + 4 + 24 * n, 24);
    memcpy(back, (char*)block + 4 + 24 * (n + 1), 24);
    typeCode = record[4];
    bits = record[5];
    elementSize = 1u << ((typeCode - 1) % 4);
    hostCode = 5 + (typeCode - 1) % 4;
    sprintf(what, "FIFO %u and %u of type %u, %u bits", record[2], back[2], typeCode, bits);
    check(board.getFifoInfo(0, record[2], &info) == 0 && info.typeCode == typeCode &&
              info.widthBits == bits && info.hostToTarget == 1,
          what);
    board.setLoopback(0, record[2], back[2]);
    checkCode(0, TaVelSrv_fpga_DMAConfigure(session, record[2], 64), what);
    checkCode(0, TaVelSrv_fpga_DMAConfigure(session, back[2], 64), what);
    checkCode(0, TaVelSrv_fpga_DMAStart(session, record[2]), what);
    checkCode(0, TaVelSrv_fpga_DMAStart(session, back[2]), what);

    for (i = 0; i < sizeof sent; ++i) sent[i] = (unsigned char)(n * 16 + i * 3 + 1);
    out = kvrt_test_newArray((int32_t)hostCode, (uint32_t)(sizeof sent / elementSize));
    memcpy((char*)*out + (elementSize == 8 ? 8 : 4), sent, sizeof sent);
    checkCode(0,
              TaVelSrv_fpga_DMAWriteWithScalarType(session, record[2], out, typeCode, bits, 1000,
                                                   &remaining),
              what);
    in = kvrt_test_newArray((int32_t)hostCode, 0);
    checkCode(
        0,
        TaVelSrv_fpga_DMAReadWithScalarType(session, back[2], (uint32_t)(sizeof sent / elementSize),
                                            typeCode, bits, 1000, in, &remaining),
        what);
    check(blockCount(in) == (int32_t)(sizeof sent / elementSize), what);
    memcpy(got, (char*)*in + (elementSize == 8 ? 8 : 4), sizeof got);
    check(memcmp(sent, got, sizeof sent) == 0, what);
    kvrt_test_freeHandle(out);
    kvrt_test_freeHandle(in);
  }
  checkCode(0, TaVelSrv_fpga_DMAStopAll(session), "DMAStopAll");
  free(block);
}

static void walkInterruptsAndEndpoints(uint32_t session) {
  uint32_t ok = 9, asserted = 9, timedOut = 9, endpoint = 0;
  uint64_t context = 0;
  checkCode(0, TaVelSrv_cfpga_IrqReserve(session, &context), "cfpga_IrqReserve");
  checkCode(0, TaVelSrv_fpga_EnableInterrupts(session, 0x1C), "EnableInterrupts");
  checkCode(0, TaVelSrv_fpga_WaitOnIRQ(session, context, 1, 10, &ok, &asserted, &timedOut),
            "an interrupt wait that times out succeeds");
  check(ok == 0 && timedOut == 1, "and says it timed out");
  checkCode(0, TaVelSrv_cfpga_IrqUnreserve(session, context), "cfpga_IrqUnreserve");

  board.setAttribute(0, 1255, 0xE255);
  checkCode(0, TaVelSrv_fpga_GetP2PEndpoint(session, 255, &endpoint), "P2P endpoint 255");
  check(endpoint == 0xE255, "P2P endpoint 255 reads attribute 1255");
  checkCode(-52005, TaVelSrv_fpga_GetP2PEndpoint(session, 256, &endpoint), "P2P endpoint 256");
}

/* The second copy of the stand-in, reached with dlsym while it is loaded. */
static struct {
  void* library;
  int32_t (*registrations)(void);
  int32_t (*calls)(void);
  int32_t (*runCleanup)(void);
  void** (*newArray)(int32_t, uint32_t);
  int32_t (*freeHandle)(void**);
} own;

static int reachOwnLibrary(void) {
  own.library = dlopen(KVFFRT_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!own.library) return 0;
  *(void**)&own.registrations = boardControl(own.library, "kvrt_test_registrations");
  *(void**)&own.calls = boardControl(own.library, "kvrt_test_calls");
  *(void**)&own.runCleanup = boardControl(own.library, "kvrt_test_runCleanup");
  *(void**)&own.newArray = boardControl(own.library, "kvrt_test_newArray");
  *(void**)&own.freeHandle = boardControl(own.library, "kvrt_test_freeHandle");
  return own.registrations && own.calls && own.runCleanup && own.newArray && own.freeHandle;
}

static void leaveOwnLibrary(void) {
  if (own.library) dlclose(own.library);
  memset(&own, 0, sizeof own);
}

/* The caller's own library: its functions serve the session, and it is
 * unloaded when the session is closed. */
static void walkOwnLibrary(void) {
  void** name = hostString("VEL0");
  void** target = hostString("SimTarget-100");
  void** lines;
  uint32_t session = 0, ok = 0;
  int32_t callsBefore;

  checkCode(0, TaVelSrv_fpga_Open_myCall(name, target, &session, KVFFRT_PATH, 3, kRuntimeNames),
            "Open_myCall with our stand-in by absolute path");
  check(reachOwnLibrary(), "the named library is loaded while the session lives");
  if (!own.library) return;
  check(own.registrations() == 1, "the session registered with that library");
  callsBefore = own.calls();
  lines = own.newArray(8, 0);
  board.setStringAttribute(0, 1, "one\ntwo\n");
  checkCode(0, TaVelSrv_fpga_IsItOKToDownload(session, &ok, lines), "IsItOKToDownload");
  check(own.calls() > callsBefore && blockCount(lines) == 2,
        "its functions are used after the open");
  own.freeHandle(lines);
  leaveOwnLibrary();

  checkCode(0, TaVelSrv_fpga_Close(session, 1), "close of the _myCall session");
  check(dlopen(KVFFRT_PATH, RTLD_NOW | RTLD_NOLOAD) == NULL, "the library is unloaded at close");

  /* The library's own clean-up closes the session from inside the library,
   * which therefore stays loaded until the library of ours is unloaded. */
  checkCode(0,
            TaVelSrv_fpga_Open_myCallEx(name, target, 2, &session, KVFFRT_PATH, 3, kRuntimeNames),
            "Open_myCallEx");
  check(reachOwnLibrary() && own.runCleanup() == 1, "the library's clean-up closes the session");
  leaveOwnLibrary();
  checkCode(-63195, TaVelSrv_fpga_Write32(session, 0, 1), "the session is closed");
  check(reachOwnLibrary(), "the library stays loaded after closing from inside it");
  leaveOwnLibrary();
  kvrt_test_freeHandle(name);
  kvrt_test_freeHandle(target);
}

int main(int argc, char** argv) {
  uint32_t first, second, third;
  if (argc != 4) {
    printf("usage: %s <bitstream> <document> <dma-channels>\n", argv[0]);
    return 2;
  }
  first = openBoard("VEL0");
  check(reachBoard(), "the board's controls");
  if (failed) return 1;

  walkRefusedOpens();
  walkStepwiseDownload(first, argv[1], argv[2]);
  walkConfiguration(first);
  walkFastPath(first, 0);
  second = openBoard("VEL1");
  walkFastPath(second, 1);
  walkDma(first, argv[3]);
  walkInterruptsAndEndpoints(first);
  walkOwnLibrary();
  walkReservations();

  board.clearLog(0);
  checkCode(0, TaVelSrv_fpga_Close(first, 1), "close with reset");
  check(boardSaw(0, TAVELDEVENUM_SIM_OP_SET32, 40) == 1 && boardAttribute(0, 40) == 1,
        "the reset flag is written before the close");
  third = openBoard("VEL0");
  checkCode(0, TaVelSrv_fpga_Close(third, 0), "close without reset");
  check(boardAttribute(0, 40) == 0, "the reset flag is cleared");

  /* The environment cleans up what is left, here VEL1's session. */
  check(kvrt_test_runCleanup() == 1, "the environment's clean-up runs one procedure");
  checkCode(-63195, TaVelSrv_fpga_Write32(second, 0, 1), "its session is closed");
  checkCode(-63195, TaVelSrv_fpga_Close(second, 0), "and a close after it touches nothing");
  check(kvrt_test_registrations() == 0, "nothing stays registered");

  printf("%d checks passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

/* A C caller's walk through the plain device family of libtavelsrv.so, on a
 * simulated board ("VEL0") and on the "NULL" device. Only the public header is
 * used; the board's own controls are reached with dlsym on the device library
 * that the shared library loaded, as any C program would reach them. */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tavelsrv/tavelsrv.h>

#include "tWalkChecks.h"

/* The few board controls this walk needs, as the device library exports them. */
typedef int32_t (*feedFifoFn)(uint32_t, uint32_t, const void*, uint32_t);
typedef int32_t (*drainFifoFn)(uint32_t, uint32_t, void*, uint32_t, uint32_t*);
typedef int32_t (*raiseIrqFn)(uint32_t, uint32_t);
typedef int32_t (*readRegistersFn)(uint32_t, uint32_t, void*, uint32_t);
typedef int32_t (*getAttributeFn)(uint32_t, uint32_t, uint32_t*);
typedef int32_t (*signalEventFn)(uint32_t, uint32_t);
typedef int32_t (*getDownloadFn)(uint32_t, uint32_t, void*, uint32_t, uint32_t*);
typedef int32_t (*getStringAttributeFn)(uint32_t, uint32_t, char*, uint32_t, uint32_t*);

/* Filled once by reachBoard; the walks call through it without testing the pointers. */
static struct {
  void* library;
  feedFifoFn feedFifo;
  drainFifoFn drainFifo;
  raiseIrqFn raiseIrq;
  readRegistersFn readRegisters;
  getAttributeFn getAttribute;
  signalEventFn signalEvent;
  getDownloadFn getDownload;
  getStringAttributeFn getStringAttribute;
} board;

/* ISO C has no conversion from an object pointer to a function pointer. */
static int reachBoard(void) {
  board.library = loadedBoardLibrary();
  if (!board.library) return 0;
  *(void**)&board.feedFifo = boardControl(board.library, "taveldevenum_sim_feedFifo");
  *(void**)&board.drainFifo = boardControl(board.library, "taveldevenum_sim_drainFifo");
  *(void**)&board.raiseIrq = boardControl(board.library, "taveldevenum_sim_raiseIrq");
  *(void**)&board.readRegisters = boardControl(board.library, "taveldevenum_sim_readRegisters");
  *(void**)&board.getAttribute = boardControl(board.library, "taveldevenum_sim_getAttribute");
  *(void**)&board.signalEvent = boardControl(board.library, "taveldevenum_sim_signalEvent");
  *(void**)&board.getDownload = boardControl(board.library, "taveldevenum_sim_getDownload");
  *(void**)&board.getStringAttribute =
      boardControl(board.library, "taveldevenum_sim_getStringAttribute");
  /* One missing control makes the whole walk stop in main, before any of these pointers is called. */
  return board.feedFifo && board.drainFifo && board.raiseIrq && board.readRegisters &&
         board.getAttribute && board.signalEvent && board.getDownload && board.getStringAttribute;
}

/* Writes go through the library and are read back both through it and from the board, so a value
   that the library merely remembered would not pass. */
static void walkAttributes(uint32_t h) {
  int32_t status = 0;
  uint32_t onBoard = 0;
  char* text;

  TaVelSrv_device_set32(h, 100, 0xA5A5F00Du, &status);
  checkCode(0, status, "set32");
  check(TaVelSrv_device_get32(h, 100, &status) == 0xA5A5F00Du, "get32 reads back set32");
  /* Board controls take the board's number, 0 for VEL0, and not the session handle h. */
  check(board.getAttribute(0, 100, &onBoard) == 0 && onBoard == 0xA5A5F00Du,
        "set32 reached the board");
  check(TaVelSrv_device_get32(h, 2, &status) == 0x7A51u, "get32 of the device id");

  TaVelSrv_device_setString(h, 1, "walked from C", &status);
  checkCode(0, status, "setString");
  text = TaVelSrv_device_getString(h, 1, &status);
  check(text && strcmp(text, "walked from C") == 0, "getString reads back setString");
  /* The text returned by getString belongs to the caller and goes back through the library's own
     release function. */
  TaVelSrv_freeString(text);
  text = TaVelSrv_device_getString(h, 2, &status);
  check(text && strcmp(text, "VEL0") == 0, "getString of the resource name");
  TaVelSrv_freeString(text);
  /* A call leaves an error already in the word alone, so this one check covers the calls made
     since setString. */
  checkCode(0, status, "attribute calls");
}

static void walkRegisters(uint32_t h) {
  int32_t status = 0;
  unsigned char raw[16];
  /* Least significant byte first: the 64-bit poke fills bytes 0 to 7, the 32-bit one bytes 8 to
     11, 0xBABE becomes BE BA, and the two single bytes close the row. */
  static const unsigned char expected[16] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,
                                             0x44, 0x33, 0x22, 0x11, 0xBE, 0xBA, 0x7E, 0x00};

  /* The five pokes cover 0x200 to 0x20F without a gap: 8 + 4 + 2 + 1 + 1 = 16 bytes, the size of
     raw. */
  TaVelSrv_device_poke64(h, 0x200, 0x0123456789ABCDEFull, &status);
  TaVelSrv_device_poke32(h, 0x208, 0x11223344u, &status);
  TaVelSrv_device_poke16(h, 0x20C, 0xBABEu, &status);
  TaVelSrv_device_poke8(h, 0x20E, 0x7Eu, &status);
  TaVelSrv_device_poke8(h, 0x20F, 0x00u, &status);
  checkCode(0, status, "pokes of every width");
  check(
      board.readRegisters(0, 0x200, raw, sizeof raw) == 0 && memcmp(raw, expected, sizeof raw) == 0,
      "pokes land little-endian in the register file");

  check(TaVelSrv_device_peek64(h, 0x200, &status) == 0x0123456789ABCDEFull, "peek64");
  check(TaVelSrv_device_peek32(h, 0x208, &status) == 0x11223344u, "peek32");
  check(TaVelSrv_device_peek16(h, 0x20C, &status) == 0xBABEu, "peek16");
  check(TaVelSrv_device_peek8(h, 0x20E, &status) == 0x7Eu, "peek8");
  /* Offset 0x204 is the upper half of the 64-bit value: its bytes 67 45 23 01 read as 0x01234567. */
  check(TaVelSrv_device_peek32(h, 0x204, &status) == 0x01234567u, "peek32 inside a poke64");
  checkCode(0, status, "peeks of every width");
}

/* Moves the same amount, 64 bytes, as 64, 32, 16 and 8 elements, and compares the result with a
   library read and with the board's registers. */
static void walkBlocks(uint32_t h) {
  static const uint32_t widths[4] = {1, 2, 4, 8};
  unsigned char out[64], back[64], raw[64];
  int i, w;
  for (w = 0; w < 4; ++w) {
    int32_t status = 0;
    /* Every width gets its own area, from 0x1000 to 0x1300 in steps of 0x100, so that no pass can
       succeed on data left by the one before. */
    uint32_t offset = 0x1000 + 0x100 * (uint32_t)w;
    uint32_t count = (uint32_t)sizeof out / widths[w];
    char what[64];
    /* The bytes differ from pass to pass: the first holds 1 to 64, the last starts at 193 and its
       final value 256 wraps to 0. */
    for (i = 0; i < (int)sizeof out; ++i) out[i] = (unsigned char)(w * 64 + i + 1);
    /* Zeroed so that a read that stores nothing is noticed. */
    memset(back, 0, sizeof back);
    TaVelSrv_device_writeBlock(h, offset, count, out, widths[w], &status);
    TaVelSrv_device_readBlock(h, offset, count, back, widths[w], &status);
    sprintf(what, "block of %u-byte elements", (unsigned)widths[w]);
    checkCode(0, status, what);
    check(memcmp(out, back, sizeof out) == 0, what);
    check(board.readRegisters(0, offset, raw, sizeof raw) == 0 && memcmp(out, raw, sizeof raw) == 0,
          "block written into the register file");
  }
}

/* Channel 0 carries data to the host, channel 1 from it. */
static void walkFifos(uint32_t h) {
  int32_t status = 0;
  uint32_t toHost[40], fromHost[40], got[40];
  /* remaining starts at 99 so that the 0 expected below must have been stored by fifoRead. */
  uint32_t read = 0, remaining = 99, drained = 0;
  int i;
  for (i = 0; i < 40; ++i) {
    /* The two directions carry different patterns, so data taken from the wrong channel fails the
       comparison. */
    toHost[i] = 0xD0000000u + (uint32_t)i;
    fromHost[i] = 0x0F000000u + (uint32_t)(i * 7);
  }

  /* Order matters: both channels are described, configSet applies the description, and only then
     are they sized and started. Starting an unknown channel is an error. */
  TaVelSrv_device_configAddFifoInputEx(h, 0, 0x3000, 64, 1, &status);
  TaVelSrv_device_configAddFifoOutputEx(h, 1, 0x3100, 64, 1, &status);
  TaVelSrv_device_configSet(h, 0, &status);
  TaVelSrv_device_fifoConfig(h, 0, 64, &status);
  TaVelSrv_device_fifoConfig(h, 1, 64, &status);
  TaVelSrv_device_fifoStart(h, 0, &status);
  TaVelSrv_device_fifoStart(h, 1, &status);
  /* An error from any of the seven calls above is still in the word here. */
  checkCode(0, status, "two FIFOs configured and started");

  check(board.feedFifo(0, 0, toHost, 40) == 0, "board feeds FIFO 0");
  memset(got, 0, sizeof got);
  TaVelSrv_device_fifoRead(h, 0, got, 40, 1000, &read, &remaining, &status);
  checkCode(0, status, "fifoRead");
  check(read == 40 && remaining == 0, "fifoRead counts");
  check(memcmp(toHost, got, sizeof got) == 0, "fifoRead data");

  TaVelSrv_device_fifoWrite(h, 1, fromHost, 40, 1000, &remaining, &status);
  checkCode(0, status, "fifoWrite");
  memset(got, 0, sizeof got);
  check(board.drainFifo(0, 1, got, 40, &drained) == 0 && drained == 40, "board drains FIFO 1");
  check(memcmp(fromHost, got, sizeof got) == 0, "fifoWrite data");

  /* Nothing is waiting now, so a short read times out with the board's code. */
  TaVelSrv_device_fifoRead(h, 0, got, 1, 10, &read, &remaining, &status);
  checkCode(-50400, status, "fifoRead of an empty FIFO times out");

  /* The time-out must be cleared first: with an error in the word, fifoStop would do no work. */
  status = 0;
  TaVelSrv_device_fifoStop(h, 0, &status);
  /* Channel 0 has already been stopped; channel 1 is still running and is stopped here. */
  TaVelSrv_device_fifoStopAll(h, &status);
  checkCode(0, status, "fifoStop and fifoStopAll");
}

static void walkInterrupts(uint32_t h) {
  int32_t status = 0;
  uint64_t context = 0;
  uint32_t asserted;

  TaVelSrv_device_set32(h, 35, 1, &status);
  TaVelSrv_device_irqReserve(h, &context, &status);
  checkCode(0, status, "irqReserve");
  check(context == 1, "irqReserve sets the context");

  /* Nothing has been raised yet, so this wait runs out. That is reported as a positive code, a
     warning. */
  asserted = TaVelSrv_device_irqWait(h, context, 0x4, 10, &status);
  check(asserted == 0, "irqWait without an interrupt asserts nothing");
  checkCode(63073, status, "irqWait time-out warning");

  /* A warning outlives later successful calls, so without this reset the next check for 0 would
     fail. */
  status = 0;
  check(board.raiseIrq(0, 0x6) == 0, "board raises interrupts 1 and 2");
  /* The board raised bits 1 and 2 (0x6) and the mask asks for bits 0 and 2 (0x5); only bit 2 is in
     both, hence 0x4. */
  asserted = TaVelSrv_device_irqWait(h, context, 0x5, 2000, &status);
  checkCode(0, status, "irqWait");
  check(asserted == 0x4, "irqWait answers the asserted bits of its mask");

  TaVelSrv_device_irqUnreserve(h, context, &status);
  checkCode(0, status, "irqUnreserve");
}

static void walkEvents(uint32_t h) {
  int32_t status = 0;
  /* The event is enabled before the board signals it, since a wait on a disabled event is refused. */
  TaVelSrv_device_eventEnable(h, 3, &status);
  check(board.signalEvent(0, 3) == 0, "board signals event 3");
  TaVelSrv_device_eventWait(h, 3, 1000, &status);
  checkCode(0, status, "eventWait of a signalled event");
  /* The wait above used up the only signal, so this one has nothing to find. */
  TaVelSrv_device_eventWait(h, 3, 10, &status);
  checkCode(-52007, status, "eventWait without a signal times out");
  /* The word still holds the time-out, which would keep eventDisable from doing anything. */
  status = 0;
  TaVelSrv_device_eventDisable(h, 3, &status);
  TaVelSrv_device_eventWait(h, 3, 10, &status);
  checkCode(-52010, status, "eventWait on a disabled event");
}

/* The whole text of our bitfile for the board's target, or null. */
static char* readBitfile(void) {
  /* Binary mode keeps the size from ftell equal to the number of bytes that fread delivers. */
  FILE* file = fopen(TAVEL_WALK_BITFILE, "rb");
  char* text = NULL;
  long size;
  if (!file) return NULL;
  /* Seeks to the end for the size and back to the start; an empty file gives null just like a
     missing one. */
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
    /* One byte more than the file, for the terminator that makes it a C string. */
    text = (char*)malloc((size_t)size + 1);
    if (text && fread(text, 1, (size_t)size, file) == (size_t)size) {
      text[size] = 0;
    } else {
      /* Also reached when malloc failed; free accepts null. */
      free(text);
      text = NULL;
    }
  }
  fclose(file);
  /* The caller frees the text. */
  return text;
}

/* The board keeps the decoded bitstream and the document without it. */
static void walkBitfileDownload(uint32_t h) {
  static const unsigned char bits[5] = {0x42, 0x00, 0xFF, 0x10, 0x7E};
  static const char declaration[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
  unsigned char got[8];
  char* document;
  int32_t status = 0;
  uint32_t length = 0;
  char* text = readBitfile();
  check(text != NULL, "our bitfile is readable");
  if (!text) return;

  TaVelSrv_device_downloadBitfile(h, text, NULL, &status);
  checkCode(0, status, "downloadBitfile");
  check(board.getDownload(0, 0, got, sizeof got, &length) == 0 && length == sizeof bits &&
            memcmp(got, bits, sizeof bits) == 0,
        "the board holds the decoded bitstream");
  /* A null buffer of size 0 asks for the length alone. The document must be longer than the XML
     declaration it starts with. */
  check(board.getDownload(0, 1, NULL, 0, &length) == 0 && length > sizeof declaration,
        "the board holds a document");
  document = (char*)malloc(length);
  /* The length counts the terminating zero, so the last byte is tested before the text is
     searched. The Bitstream element must still be there, but empty. */
  check(document && board.getDownload(0, 1, document, length, &length) == 0 &&
            document[length - 1] == 0 &&
            strncmp(document, declaration, sizeof declaration - 1) == 0 &&
            strstr(document, "<Bitstream/>") != NULL && strstr(document, "QgD/EH4=") == NULL,
        "the document is the bitfile without its bitstream");
  free(document);

  /* Spoiling the first character is enough to make the text unusable as a bitfile. */
  text[0] = '!';
  TaVelSrv_device_downloadBitfile(h, text, NULL, &status);
  checkCode(-61070, status, "a text that is not a bitfile is refused");
  free(text);
}

/* A download the caller makes itself, framed by begin and end. */
static void walkStepwiseDownload(uint32_t h) {
  /* These bytes differ from those in walkBitfileDownload, so a bitstream left on the board by that
     walk cannot pass for this one. */
  static const unsigned char bits[5] = {0xB1, 0x75, 0x00, 0x7E, 0x42};
  unsigned char got[8];
  char personality[32];
  int32_t status = 0;
  uint32_t value = 0, length = 0;

  TaVelSrv_device_downloadBegin(h, &status);
  checkCode(0, status, "downloadBegin");
  check(board.getAttribute(0, 23, &value) == 0 && value == 2, "downloadBegin sets phase 2");
  check(board.getAttribute(0, 36, &value) == 0 && value == 0, "downloadBegin clears 36");
  TaVelSrv_device_download(h, bits, sizeof bits, 0, &status);
  checkCode(0, status, "download of a raw bitstream");
  check(board.getDownload(0, 0, got, sizeof got, &length) == 0 && length == sizeof bits &&
            memcmp(got, bits, sizeof bits) == 0,
        "the board holds the raw bitstream");
  /* The previous walk left a document on the board and length still holds 5, so a 0 here shows
     that the raw download replaced both parts. */
  check(board.getDownload(0, 1, NULL, 0, &length) == 0 && length == 0,
        "a raw download carries no document");
  TaVelSrv_device_downloadEnd(h, &status);
  checkCode(0, status, "downloadEnd");
  check(board.getAttribute(0, 23, &value) == 0 && value == 6, "downloadEnd sets phase 6");
  check(board.getStringAttribute(0, 1, personality, sizeof personality, NULL) == 0 &&
            strcmp(personality, "oldVersionOfKorvu") == 0,
        "downloadEnd announces its personality");
}

static void walkNullDevice(void) {
  int32_t status = 0;
  /* NULL opens and closes like a device, but calls that need a board answer -63195, the code a
     closed handle gets. */
  uint32_t h = TaVelSrv_device_open("NULL", &status);
  checkCode(0, status, "open NULL");
  check(h != 0, "NULL has a handle");
  check(TaVelSrv_device_get32(h, 2, &status) == 0, "get32 on NULL reads 0");
  checkCode(-63195, status, "get32 on NULL");
  /* Reset before each call; otherwise the earlier -63195 would still be in the word and the next
     check would prove nothing. */
  status = 0;
  TaVelSrv_device_poke32(h, 0, 1, &status);
  checkCode(-63195, status, "poke32 on NULL");
  status = 0;
  check(TaVelSrv_device_getString(h, 2, &status) == NULL, "getString on NULL");
  checkCode(-63195, status, "getString on NULL");
  status = 0;
  TaVelSrv_device_close(h, &status);
  checkCode(0, status, "close NULL");
}

int main(void) {
  int32_t status = 0;
  uint32_t h;

  check(TaVelSrv_test32() == 0, "test32");
  h = TaVelSrv_device_open("VEL0", &status);
  checkCode(0, status, "open VEL0");
  /* A warning from the open is accepted. The board is looked up only after the open, because the
     first open loads the device library. */
  if (status < 0 || !reachBoard()) {
    printf("no board to walk\n");
    /* The added 1 keeps the summary from showing no failure when the open went well but a board
       control was missing. */
    printf("%d passed, %d failed\n", passed, failed + 1);
    return 1;
  }

  walkAttributes(h);
  walkRegisters(h);
  walkBlocks(h);
  walkFifos(h);
  walkInterrupts(h);
  walkEvents(h);
  walkBitfileDownload(h);
  walkStepwiseDownload(h);

  status = 0;
  TaVelSrv_device_close(h, &status);
  checkCode(0, status, "close VEL0");
  TaVelSrv_device_get32(h, 2, &status);
  checkCode(-63195, status, "a closed handle is refused");

  walkNullDevice();

  /* Comes last, because the pointers in board lead into this library. */
  dlclose(board.library);
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

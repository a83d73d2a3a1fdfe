// The typed FPGA session on a simulated board: opens a resource through
// TaVelSrv_open_IFpgaSession with the bitfile typed_demo.tvbit, runs its
// program, writes and reads typed registers, moves typed FIFO data through
// the board's loopback and waits on the interrupt the program raises when it
// starts. The board's program (its loopbacks and that interrupt) comes from
// the simulated board's configuration, typed_demo_boards.conf.
//
//   tavel_typed_demo BITFILE RESOURCE...
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/tavelsession.h"

namespace {

constexpr const char* kSignature = "0123456789ABCDEF0123456789ABCDEF";
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
int failures = 0;

bool check(const char* what, const tStatus& status) {
  const char* name = tavelsrv_status_code_name(status.code);
  std::printf("  %-46s %s (%d%s%s)\n", what, status.code < 0 ? "FAILED" : "ok", status.code,
              name ? " " : "", name ? name : "");
  if (status.code < 0) ++failures;
  return status.code >= 0;
}

void expect(const char* what, bool holds) {
  if (holds) return;
  std::printf("  %s: not as expected\n", what);
  ++failures;
}

// One board: open, registers, FIFOs, an interrupt, close.
void walk(IFpgaSession& session, const char* bitfile) {
  tStatus status;
  session.open(bitfile, kSignature, 0, status);
  if (!check("open with the bitfile, download and run", status)) return;

  std::printf("registers\n");
  uint32_t scratch = 0, gain = 0;
  session.findRegister("Scratch", -1, &scratch, status);
  session.findRegister("Gain", -1, &gain, status);
  session.writeI16(scratch, -2, 0, status);
  std::printf("  I16 -2 written, the register holds 0x%08" PRIx32 "\n",
              session.readU32(scratch, 0, status));
  session.writeDbl(scratch, 0.5, 0, status);
  const double half = session.readDbl(scratch, 0, status);
  session.writeSgl(gain, 2.5f, 0, status);
  const float gained = session.readSgl(gain, 0, status);
  std::printf("  Dbl %.2f and Sgl %.2f read back\n", half, static_cast<double>(gained));
  expect("typed values", half == 0.5 && gained == 2.5f);
  check("typed registers written and read", status);

  std::printf("FIFOs\n");
  uint32_t toBoard = 0, fromBoard = 0, pairsTo = 0, pairsFrom = 0;
  session.findFifo("SamplesToBoard", -1, &toBoard, status);
  session.findFifo("SamplesFromBoard", -1, &fromBoard, status);
  session.findFifo("PairsToBoard", -1, &pairsTo, status);
  session.findFifo("PairsFromBoard", -1, &pairsFrom, status);
  const uint32_t samples[4] = {11, 22, 33, 44};
  const int16_t pairs[4] = {-1, 2, -3, 4};
  uint32_t samplesBack[4] = {0};
  int16_t pairsBack[4] = {0};
  uint8_t timedOut = 0;
  uint64_t remaining = 0;
  session.writeFifoU32(toBoard, samples, 4, 1000, &timedOut, &remaining, status);
  session.readFifoU32(fromBoard, samplesBack, 4, kWaitForever, &timedOut, &remaining, status);
  session.writeFifoI16(pairsTo, pairs, 4, 1000, &timedOut, &remaining, status);
  session.readFifoI16(pairsFrom, pairsBack, 4, 1000, &timedOut, &remaining, status);
  std::printf("  U32 back: %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32
              ", I16 back: %d %d %d %d\n",
              samplesBack[0], samplesBack[1], samplesBack[2], samplesBack[3], pairsBack[0],
              pairsBack[1], pairsBack[2], pairsBack[3]);
  expect("loopback data", std::memcmp(samples, samplesBack, sizeof samples) == 0 &&
                              std::memcmp(pairs, pairsBack, sizeof pairs) == 0 && !timedOut);
  check("typed FIFO data through the loopback", status);

  std::printf("interrupts\n");
  const uint32_t asserted = session.waitOnIrqs(0x1, 2000, &timedOut, status);
  std::printf("  waited for 0x1: asserted 0x%" PRIx32 "%s\n", asserted,
              timedOut ? " (timed out)" : "");
  session.acknowledgeIrqs(asserted, status);
  expect("the program's interrupt", asserted == 0x1 && !timedOut);
  check("interrupt waited for and acknowledged", status);

  tStatus closing;
  session.close(0, closing);
  check("close", closing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BITFILE RESOURCE...\n", argv[0]);
    return 2;
  }
  std::printf("TaVelSrv typed session demo\n");
  if (tavelsession_initialize() != TAVELSESSION_SUCCESS) return 1;
  for (int i = 2; i < argc; ++i) {
    std::printf("== %s\n", argv[i]);
    uint32_t handle = 0;
    if (tavelsession_GetSessionHandle(&handle) != TAVELSESSION_SUCCESS) return 1;
    IFpgaSession* session = nullptr;
    const int32_t opened = TaVelSrv_open_IFpgaSession(argv[i], handle, &session);
    tStatus status;
    status.code = opened;
    if (check("TaVelSrv_open_IFpgaSession", status)) walk(*session, argv[1]);
    // The handle stays the caller's; closing it gives it back. A failed
    // open gave it back already.
    int32_t word = 0;
    if (opened == 0) TaVelSrv_device_close(handle, &word);
  }
  std::printf("%s\n", failures ? "typed demo FAILED" : "typed demo done");
  return failures ? 1 : 0;
}

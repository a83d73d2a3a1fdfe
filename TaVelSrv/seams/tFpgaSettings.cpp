#include "TaVelSrv/seams/tFpgaSettings.h"

#include <atomic>

namespace {

std::atomic<tFpgaChildPollReader> gChildPollReader{nullptr};

}  // namespace

void installFpgaChildPollReader(tFpgaChildPollReader reader) { gChildPollReader.store(reader); }

u32 readFpgaChildPollMs() {
  const tFpgaChildPollReader reader = gChildPollReader.load();
  return reader ? reader() : kDefaultFpgaChildPollMs;
}

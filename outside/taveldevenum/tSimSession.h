// The two session objects a simulated board hands out: the device session
// (every operation reaches the board) and the small typed object whose only
// real operations give out a device session and release the object.
#pragma once

#include "outside/taveldevenum/tSimBoard.h"
#include "tavelsrv/IFpgaSession.h"

class tSimSession : public tFpgaSession {
 public:
  // Holds a reference to board for as long as it lives. Null when memory runs
  // out.
  [[nodiscard]] static tSimSession* create(tSimBoard* board);

#define TAVEL_SIM_UNPAREN(...) __VA_ARGS__
#define TAVEL_SIM_SESSION_FORWARD(slot, name, result, access, function, subFunction, parameters, \
                                  arguments)                                                     \
  result name parameters override { return board_->name(this, TAVEL_SIM_UNPAREN arguments); }
  TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_SIM_SESSION_FORWARD)
#undef TAVEL_SIM_SESSION_FORWARD

  ~tSimSession() override;

 private:
  explicit tSimSession(tSimBoard* board);
  tSimBoard* board_;
};

class tSimTypedSession : public IFpgaSession {
 public:
  [[nodiscard]] static tSimTypedSession* create(tSimBoard* board);

  u64 reserved() override { return 0; }
  // A new device session each time; it does not depend on this object staying
  // alive.
  tFpgaSession* getDeviceSession(u32 reserved, tStatus& status) override;
  void release() override { delete this; }
  ~tSimTypedSession() override;

  // Everything else is the business of the system's own typed session.
  IFpgaSession* openSharedSession(tStatus& status) override;
  void open(const char* bitfile, const char* signature, u32 attribute, tStatus& status) override;
  void close(u32 attribute, tStatus& status) override;
  void download(u8* failed, tStatus& status) override;
  void reset(tStatus& status) override;
  void abort(tStatus& status) override;
  void run(u32 attribute, u8* alreadyRunning, tStatus& status) override;
#define TAVEL_SIM_SKIP(result, name, parameters)
#define TAVEL_SIM_REFUSE(result, name, parameters) result name parameters override;
  TAVEL_IFPGA_SESSION_OPERATIONS(TAVEL_SIM_SKIP, TAVEL_SIM_REFUSE)
#undef TAVEL_SIM_REFUSE

  // Same heap as tFpgaSession: a failed allocation answers null, never throws.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  explicit tSimTypedSession(tSimBoard* board);
  tSimBoard* board_;
};

// Fixtures of the version tests: a recording transport, record builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TaVelSrv/remote/tIndirectRecordsLegacy.h"
#include "TaVelSrv/remote/tTransport.h"

namespace versiontest {

typedef std::vector<u8> tBytes;

// One call as it reached the bottom of a chain.
struct tCall {
  tBytes request;     // the bytes exactly as handed down
  u32 replyCapacity;  // replySize - 24
};

struct tAnswer {
  u32 result = 0;
  i32 code = 0;
  tBytes area;  // copied into the reply area, cut to its size
};

struct tRecording {
  std::vector<tCall> calls;
  // Answer of call n (0-based); the default answers 0 with no code.
  std::function<tAnswer(size_t n, const tBytes& request)> answer;
  bool* destroyed = nullptr;
};

// Records every call; answers from the recording's script.
class tRecorder : public tTransport {
 public:
  explicit tRecorder(tRecording* recording) : recording_(recording) {}
  ~tRecorder() override {
    if (recording_->destroyed) *recording_->destroyed = true;
  }
  void transact(const void* request, u32 requestSize, void* reply, u32 replySize,
                tStatus& status) override {
    if (status.isError()) return;
    const u8* in = static_cast<const u8*>(request);
    recording_->calls.push_back({tBytes(in, in + requestSize), replySize - kIndirectReplySize});
    tAnswer a;
    if (recording_->answer)
      a = recording_->answer(recording_->calls.size() - 1, recording_->calls.back().request);
    u8* out = static_cast<u8*>(reply);
    memcpy(out, &a.result, sizeof a.result);
    const size_t room = replySize - kIndirectReplySize;
    if (!a.area.empty())
      memcpy(out + kIndirectReplySize, a.area.data(), a.area.size() < room ? a.area.size() : room);
    if (a.code) TAVEL_SET_STATUS(status, a.code);
  }

 private:
  tRecording* recording_;
};

inline tIndirectRequest rq(tOperationNumber op, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 a4 = 0,
                           u32 a5 = 0, u32 a6 = 0) {
  tIndirectRequest r = requestFor(op);
  r.arg1 = a1;
  r.arg2 = a2;
  r.arg3 = a3;
  r.arg4 = a4;
  r.arg5 = a5;
  r.arg6 = a6;
  return r;
}

inline u32 word(const tBytes& b, u32 offset) {
  u32 v;
  memcpy(&v, b.data() + offset, 4);
  return v;
}

// The six words every record form keeps at +0..+23.
struct tHead {
  tHead(u32 f = 0, u32 s = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 a4 = 0)
      : function(f), subFunction(s), arg1(a1), arg2(a2), arg3(a3), arg4(a4) {}
  u32 function, subFunction, arg1, arg2, arg3, arg4;
  bool operator==(const tHead& o) const {
    return function == o.function && subFunction == o.subFunction && arg1 == o.arg1 &&
           arg2 == o.arg2 && arg3 == o.arg3 && arg4 == o.arg4;
  }
};
inline tHead headOf(const tBytes& b) {
  return {word(b, 0), word(b, 4), word(b, 8), word(b, 12), word(b, 16), word(b, 20)};
}
inline std::ostream& operator<<(std::ostream& o, const tHead& h) {
  return o << std::hex << "{" << h.function << "," << h.subFunction << "," << h.arg1 << ","
           << h.arg2 << "," << h.arg3 << "," << h.arg4 << "}" << std::dec;
}

}  // namespace versiontest

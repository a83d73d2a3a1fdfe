// The test server's filter: it behaves towards this library's clients as a
// server of an older version would, so that every client translation layer
// meets its server layer over a real connection on one machine.
#pragma once

#include "server/tServedConnections.h"

class tLegacyServing : public iServingFilter {
 public:
  // Takes one option at argv[i] (and its value, advancing i): "--as-version
  // WORD", "--without-version-query", "--legacy-query-unknown". False when
  // argv[i] is none of them or the value is not a number.
  bool takeArgument(int argc, char** argv, int& i) override;
  // The options belong together: the last two need a version, the last needs
  // the one before it.
  bool consistent() const override;
  const char* usage() const override;

  // The version the chain of a client announcing clientVersion is built for:
  // an older server reads every client's records in its own form.
  u32 servedVersion(u32 clientVersion) const override;
  // The code with which an older server turns a connection down, else 0.
  i32 refusal(tServedKind kind) const override;
  // Answers a request that the older server answers differently from this
  // library's chain; true when it did (reply and status are then written).
  bool answer(tServedKind kind, const u8* request, u32 requestLength, u8* reply, u32 replyLength,
              u32* status) const override;

 private:
  u32 version_ = 0;  // 0: serve as this library does
  bool withoutVersionQuery_ = false;
  bool legacyQueryUnknown_ = false;
};

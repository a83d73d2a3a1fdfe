// Lets a session that shares another session's bitfile answer from that
// session's information, which it does not own.
#pragma once

#include "tafpga/iSessionInfo.h"

#define TAVEL_SESSION_INFO_FORWARD(result, name, parameters, arguments, qualifier) \
  result name parameters qualifier override { return target_->name arguments; }

class tSessionInfoForwarder : public iSessionInfo {
 public:
  explicit tSessionInfoForwarder(iSessionInfo* target) : target_(target) {}

  bool isForwarder() const override { return true; }
  TAVEL_SESSION_INFO_OPERATIONS(TAVEL_SESSION_INFO_FORWARD)

 private:
  iSessionInfo* target_;
};

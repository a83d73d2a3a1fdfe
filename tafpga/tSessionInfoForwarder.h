// Lets a session that shares another session's bitfile answer from that
// session's information, which it holds for as long as it lives: the other
// session may be released or opened again meanwhile.
#pragma once

#include <utility>

#include "tafpga/iSessionInfo.h"
#include "tafpga/tSessionInfoRef.h"

#define TAVEL_SESSION_INFO_FORWARD(result, name, parameters, arguments, qualifier) \
  result name parameters qualifier override { return target_->name arguments; }

class tSessionInfoForwarder : public iSessionInfo {
 public:
  explicit tSessionInfoForwarder(tSessionInfoRef target) : target_(std::move(target)) {}

  bool isForwarder() const override { return true; }
  TAVEL_SESSION_INFO_OPERATIONS(TAVEL_SESSION_INFO_FORWARD)

 private:
  tSessionInfoRef target_;
};

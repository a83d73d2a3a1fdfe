// Scripted forward and reverse name answers, so access checks never ask DNS.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tabexa/internal/tNameResolver.h"

namespace hosttest {

struct tForwardAnswer {
  // Returned as it stands. The addresses are handed over whatever it says, so a failure can be
  // scripted together with addresses.
  tNameResult result;
  std::vector<std::string> addresses;
};
struct tReverseAnswer {
  tNameResult result;
  std::string name;
};

// Unscripted names and addresses have no answer. Also counts the lookups.
class ScriptedResolver {
 public:
  // The hooks are plain functions without a context argument, so they find the scripts through
  // current(), which is set before they are installed and cleared after they are removed. Only one
  // resolver may live at a time: a second would take over current() and, when destroyed, leave the
  // first without hooks.
  ScriptedResolver() {
    current() = this;
    setNameResolverHooks(&kHooks);
  }
  ~ScriptedResolver() {
    setNameResolverHooks(nullptr);
    current() = nullptr;
  }
  std::map<std::string, tForwardAnswer> forward;
  std::map<std::string, tReverseAnswer> reverse;
  // Filled before the script is searched, so lookups without an answer are listed too. An entry
  // reads "forward pc1.lab".
  std::vector<std::string> asked;

 private:
  static ScriptedResolver*& current() {
    static ScriptedResolver* resolver = nullptr;
    return resolver;
  }
  static tNameResult lookForward(const char* name, tVector<tString>& out) {
    current()->asked.push_back(std::string("forward ") + name);
    auto it = current()->forward.find(name);
    if (it == current()->forward.end()) return kNameNotFound;
    for (const std::string& a : it->second.addresses) out.pushBack(tString(a.c_str()));
    return it->second.result;
  }
  static tNameResult lookReverse(const char* address, tString& name) {
    current()->asked.push_back(std::string("reverse ") + address);
    auto it = current()->reverse.find(address);
    if (it == current()->reverse.end()) return kNameNotFound;
    name = tString(it->second.name.c_str());
    return it->second.result;
  }
  static constexpr tNameResolverHooks kHooks = {lookForward, lookReverse};
};

}  // namespace hosttest

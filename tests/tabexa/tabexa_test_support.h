// Helpers shared by the file-service tests: scratch folders, whole-file
// reads, folder listings and the code recorded in an error description.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tabexa/internal/tJsonReader.h"
#include "tabexa/internal/tJsonStatus.h"

namespace tabexatest {

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/tabexa-test-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~ScratchFolder() {
    if (!path_.empty())
      system(("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

inline mode_t modeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// "code" of "internal_error", or -1.
inline int describedErrno(const tJsonStatus& status) {
  const char* inner = status.json ? jsonFindMember(status.json, "internal_error") : nullptr;
  const char* at = inner ? jsonFindMember(inner, "code") : nullptr;
  tJsonValue value;
  i32 code = -1;
  if (at && jsonParseValue(at, &value) && jsonReadInt(value, code)) return code;
  return -1;
}

}  // namespace tabexatest

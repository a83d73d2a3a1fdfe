// Helpers of the settings tests: a settings file in a scratch folder, CR LF
// texts, and the text the settings file writes for the defaults.
#pragma once

#include <string>

#include "TaVelSrv/settings/tVelIniFile.h"
#include "tabexa/tabexa_test_support.h"

namespace settingstest {

using tabexatest::modeOf;
using tabexatest::readFile;
using tabexatest::ScratchFolder;
using tabexatest::writeFile;

// Fixtures are written with "\n"; every line of the file ends in CR LF.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// General as written for these values (DeviceAccess left out when empty).
inline std::string generalSection(const std::string& deviceAccess = "\"+127.0.0.1\"",
                                  const std::string& extra = "") {
  std::string text =
      "[General]\nMajorVersion=17\nMinorVersion="
      "0\noldestCompatibleMajorVersion=15\n"
      "oldestCompatibleMinorVersion=0\n";
  if (!deviceAccess.empty()) text += "DeviceAccess=" + deviceAccess + "\n";
  text +=
      "RpcTimeout=15\nRpcSessionTimeout=300\nDeviceDiscoveryTimeout="
      "10\nTableSegmentSize=128\n"
      "DriverInitializeTimeout=1000\n";
  return text + extra + "\n";
}

inline std::string aliasSection(int index, const std::string& alias, const std::string& token,
                                bool local) {
  return "[Alias" + std::to_string(index) + "]\nAlias=\"" + alias + "\"\nPersistentToken=\"" +
         token + "\"\nLocal=" + (local ? "True" : "False") + "\n\n";
}

inline tDeviceRecord deviceRecord(const char* name, const char* token, const char* text1 = "") {
  tDeviceRecord record;
  record.name = tString(name);
  record.text2 = tString(token);
  record.text1 = tString(text1);
  record.present = 1;
  return record;
}

// A settings file at <scratch>/tavel.ini.
class SettingsFolder {
 public:
  SettingsFolder() : path_(scratch_ / "tavel.ini") {}
  const std::string& folder() const { return scratch_.path(); }
  const std::string& path() const { return path_; }
  std::string contents() const { return readFile(path_); }
  void write(const std::string& text) const { writeFile(path_, crlf(text)); }

 private:
  ScratchFolder scratch_;
  std::string path_;
};

}  // namespace settingstest

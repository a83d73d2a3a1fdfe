// Built twice: complete, and with FAKE_DEVENUM_NO_FINALIZE as a library that
// lacks one of its entry points.
#include "fake_devenum.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavelsrv/device/iDeviceEnumerator.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Copies every text into strings of its own, so the test's buffers may go once the configure call
// returns. The getters hand out pointers into this object, good only while it lives.
class tFakeDevice final : public iDevice {
 public:
  explicit tFakeDevice(const fake_devenum_device& d)
      : number_(d.number),
        present_(d.present != 0),
        hasString1_(d.string1 != nullptr),
        string1_(d.string1 ? d.string1 : ""),
        string2_(d.string2 ? d.string2 : ""),
        secondary_(d.secondaryName ? d.secondaryName : "") {
    if (d.unterminated) {
      // Filled to the last byte with no NUL, and allocated at exactly that size so that reading
      // one byte further leaves the block.
      raw_ = static_cast<char*>(malloc(d.unterminated));
      memset(raw_, 't', d.unterminated);
    }
  }
  ~tFakeDevice() { free(raw_); }
  const char* getString(u32 id) override {
    // The flag keeps null apart from an empty text, which string1_ alone could not: a null string1
    // and "" are both stored as empty.
    if (id == 1) return hasString1_ ? string1_.c_str() : nullptr;
    // A reader that looks for the NUL of raw_ runs off its block, which the
    // address sanitizer reports.
    return raw_ ? raw_ : string2_.c_str();
  }
  u32 number() override { return number_; }
  bool isPresent() override { return present_; }
  const char* secondaryName() override { return secondary_.c_str(); }
  const char* alias() override { return nullptr; }
  void setAlias(const char*, u32, iDevice**, tStatus& status) override { status.code = -52002; }
  IFpgaSession* openFpgaSession(u32, tStatus& status) override {
    status.code = -52002;
    return nullptr;
  }

 private:
  u32 number_;
  bool present_;
  bool hasString1_;
  char* raw_ = nullptr;
  std::string string1_, string2_, secondary_;
};

std::mutex gLock;
std::vector<std::unique_ptr<tFakeDevice>> gDevices;  // the listing, in the order the test gave
std::vector<std::unique_ptr<tFakeDevice>>
    gRetired;  // freed at the next refresh, like a real listing
bool gChanged = true;
uint32_t gInitializeCode = 0, gListingCode = 0, gRefreshes = 0, gFinalizes = 0;

class tFakeEnumerator : public iDeviceEnumerator {
 public:
  bool hasChanged() override {
    std::lock_guard<std::mutex> hold(gLock);
    return gChanged;
  }
  // Settles the listing as it stands: objects replaced by earlier configure calls go, and
  // hasChanged answers false until the next one. The devices themselves were already swapped in by
  // fake_devenum_configure.
  void refresh(tStatus&) override {
    std::lock_guard<std::mutex> hold(gLock);
    gRetired.clear();
    gChanged = false;
    ++gRefreshes;
  }
  u32 count() override {
    std::lock_guard<std::mutex> hold(gLock);
    return static_cast<u32>(gDevices.size());
  }
  iDevice* device(u32 index, u32, tStatus&) override {
    std::lock_guard<std::mutex> hold(gLock);
    // With two devices, index 2 gives null and the status stays as it was.
    return index < gDevices.size() ? gDevices[index].get() : nullptr;
  }
  void addChangeListener(iChangeListener*, tStatus& status) override { status.code = -52002; }
  void removeChangeListener(iChangeListener*) override {}
};

tFakeEnumerator gEnumerator;

}  // namespace

FAKE_EXPORT void fake_devenum_configure(const fake_devenum_device* devices, uint32_t count) {
  std::lock_guard<std::mutex> hold(gLock);
  // Moved aside instead of destroyed, since a caller may still hold pointers got from device();
  // they stay good until refresh runs. Several calls in a row pile up here.
  for (std::unique_ptr<tFakeDevice>& d : gDevices) gRetired.push_back(std::move(d));
  gDevices.clear();
  for (uint32_t i = 0; i < count; ++i) gDevices.emplace_back(new tFakeDevice(devices[i]));
  gChanged = true;
}

// A nonzero code becomes the answer of the matching entry point until it is set again; 0, 0 lets
// both succeed.
FAKE_EXPORT void fake_devenum_fail(uint32_t initializeCode, uint32_t listingCode) {
  gInitializeCode = initializeCode;
  gListingCode = listingCode;
}

FAKE_EXPORT uint32_t fake_devenum_refreshes() { return gRefreshes; }
FAKE_EXPORT uint32_t fake_devenum_finalizes() { return gFinalizes; }

FAKE_EXPORT u32 taveldevenum_initialize() { return gInitializeCode; }

FAKE_EXPORT u32 taveldevenum_getAllVelDevices(u32, iDeviceEnumerator** enumerator) {
  // Returned before *enumerator is written, so a failed call leaves the caller's pointer as it
  // was.
  if (gListingCode) return gListingCode;
  *enumerator = &gEnumerator;
  return 0;
}

#ifndef FAKE_DEVENUM_NO_FINALIZE
FAKE_EXPORT void taveldevenum_finalize() { ++gFinalizes; }
#endif

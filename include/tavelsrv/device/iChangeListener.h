// Something told that a watched thing changed: the device library calls it
// when devices come or go, the platform layer when a watched file changes.
#pragma once

class iChangeListener {
 public:
  virtual void onChange() = 0;

 protected:
  // Listeners belong to whoever made them, never to whoever tells them of a
  // change, so nobody deletes one through this interface.
  virtual ~iChangeListener() = default;
};

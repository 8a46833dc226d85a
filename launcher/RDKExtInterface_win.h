// The launcher's link to the portable device: one instance per process that
// finds and loads the device library and asks it the two launch questions.
#pragma once

#include "public/device/DeviceDiscovery_win.h"
#include "public/device/DeviceLibrary_win.h"

class TRDKExtInterface {
 public:
  // One loading attempt; the device root found on the way is forgotten, so
  // that the next search looks at the drives afresh.
  TRDKExtInterface();
  // Unloads the device library.
  ~TRDKExtInterface();
  TRDKExtInterface(const TRDKExtInterface&) = delete;
  TRDKExtInterface& operator=(const TRDKExtInterface&) = delete;

  // RDKIsInsert's answer (1 = inserted); 0 when the library or the function
  // is missing, or the call crashed.
  int GetRDKIsInsert();
  // RDKStartup's answer (0 = do not start the host); -1 when the library or
  // the function is missing, or the call crashed.
  int GetRDKStartup();

 private:
  TDeviceDiscovery discovery_;
  TDeviceLibrary library_;
};

// The process's instance, created on first use.
TRDKExtInterface& RDKExtInterface();
// Destroys it (if it was created): the launcher's way out.
void ReleaseRDKExtInterface();

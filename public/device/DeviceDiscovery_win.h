// The device discovery procedures on the machine: the drive list and the
// volume-ready test, searches of the drives by kind, the device root, the
// local mirror, the application directory, the device library's search order
// and the start of the device's own program. One object per process holds
// what the procedures cache (the device root, the device's old codes, whether
// the device program was started).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "public/device/DeviceDiscovery.h"

// The logical drive roots ("C:\") in the order the system lists them.
std::vector<std::u16string> LogicalDriveRoots();
// Whether the volume of `drive` ("R", "R:" or "R:\") can be read, without the
// system asking for a disk in an empty floppy or card-reader drive.
bool IsVolumeReady(std::u16string_view drive);
// A value of an INI file as the private-profile functions read it; empty when
// the file, the section or the key is missing.
std::u16string ReadIniText(const std::u16string& path, std::u16string_view section, std::u16string_view key);

// The result of the mirror lookup: whether the device asks for a mirror, and
// the mirror directory (with a trailing backslash) when one was found.
struct TMirrorLookup {
  bool wanted = false;
  std::u16string dir;
};

class TDeviceDiscovery {
 public:
  // `ownFile` is the running program (launcher) or the bridge library's file;
  // the library is looked for beside it.
  TDeviceDiscovery(TDeviceProbeKind kind, std::u16string ownFile);

  TDeviceProbeKind Kind() const { return kind_; }
  // The directory of `ownFile`, with a trailing backslash.
  const std::u16string& OwnDir() const { return ownDir_; }

  // root + name on the first ready drive of `driveType` (floppy letters
  // skipped) where it exists as a directory or as a file; empty when none.
  std::u16string FindOnDrives(std::u16string_view name, UINT driveType, bool directory) const {
    return FindOnDrives(name, driveType, directory, {});
  }
  // The removable drive holding the device ("R:\"), cached while its
  // "Roamdesk\RDKCore.dat" exists; empty when no device is there.
  std::u16string DeviceRoot();
  // Forgets the cached device root, so that the next search walks the drives.
  void ForgetDeviceRoot() { deviceRoot_.clear(); }
  // A device was inserted or removed: the root is looked for again and the
  // device program may be started again.
  void ForgetDevice();

  // The mirror the device's "Roamdesk\RDKCore.dat" names.
  TMirrorLookup LookupMirror();
  // "RDKLocalMirror\{md5}\" on a fixed drive, with its root; empty when none.
  std::u16string LocalMirrorDir(std::u16string_view product, std::u16string_view area,
                                std::u16string_view mainProduct) const;
  // "Roamdesk\UdiskUid.dll" on the device; empty when there is none.
  std::u16string UdiskLibrary() const;
  // Whether the device's protected storage holds "Up4t5.ini".
  bool StorageHasCodes() const;
  // The old area and main product codes from the device's "Up4t5.ini",
  // cached once read.
  TOldDeviceCodes OldCodes();
  // The application directory with a trailing backslash, or empty.
  std::u16string ApplicationDir();

  // The device library to load, first hit of the search order; empty when
  // there is none, after the device program was started (once until the
  // next ForgetDevice) so that the device software comes up.
  std::u16string FindLibrary();
  // Starts the device's own program, unless it was started already.
  void StartDeviceProgram();

 private:
  // How a walk treats the drives: whether the floppy letters are skipped and
  // whether the volume must be ready.
  struct TDriveRule {
    bool skipFloppies = true;
    bool needReady = true;
  };
  std::u16string FindOnDrives(std::u16string_view name, UINT driveType, bool directory, TDriveRule rule) const;
  TDriveRule ProgramSearchRule() const;
  std::u16string InstalledLibrary() const;
  std::u16string DeviceProgram() const;

  TDeviceProbeKind kind_;
  std::u16string ownFile_;
  std::u16string ownDir_;
  std::u16string deviceRoot_;
  TOldDeviceCodes oldCodes_;
  bool programStarted_ = false;
};

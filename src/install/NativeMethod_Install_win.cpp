// The install operations of the service object: the install manager is made
// on first use and ends with the service object.
#include "src/bridge/NativeMethod_win.h"
#include "src/install/InstallManager_win.h"

// The manager is made on the first call, bound to this object and its lock_. Every caller below
// still checks for a null manager.
TInstallManager* TNativeMethod::Installs() {
  return SubObject(installs_, [this] { return new TInstallManager(*this, lock_); });
}

bool TNativeMethod::Install(const std::u16string& installFile, const std::u16string& cmdline,
                            const TVariant& onDone) {
  TInstallManager* installs = Installs();
  // Without a manager the install is not started, and the answer is false.
  return installs && installs->Install(installFile, cmdline, onDone);
}

bool TNativeMethod::SilentInstall(const std::u16string& installFile, const std::u16string& cmdline,
                                  const TVariant& onProgress, const TVariant& onDone) {
  TInstallManager* installs = Installs();
  return installs && installs->SilentInstall(installFile, cmdline, onProgress, onDone);
}

// This follows the same rule: no manager means false.
bool TNativeMethod::IsInstalling(const std::u16string& cmdline, const TVariant& onDone) {
  TInstallManager* installs = Installs();
  return installs && installs->IsInstalling(cmdline, onDone);
}

std::u16string TNativeMethod::GetAllInstallInfos() {
  TInstallManager* installs = Installs();
  // Without a manager the answer is an empty JSON array, so callers always receive array text.
  return installs ? installs->GetAllInstallInfos() : u"[]";
}

// Usage tracking for pages: events handed to the environment-update SDK,
// which is loaded on the first use of these methods. Without the SDK
// tracking is simply off.
#pragma once

#include <string>

class THotGatherMethods {
 public:
  // True when the SDK is loaded.
  bool Enable();
  // The ids Track(theme, data) uses.
  void Init(const std::u16string& uid, const std::u16string& pid);
  // One event of the ids given to Init.
  bool Track(const std::u16string& theme, const std::u16string& data);
  // One event; true when it was handed to the SDK. False without the SDK,
  // for an empty uid or pid, for data whose record does not fit the SDK's
  // buffer, and when the SDK crashed on it.
  bool Track(const std::u16string& theme, const std::u16string& data, const std::u16string& pid,
             const std::u16string& uid);

 private:
  std::u16string uid_;
  std::u16string pid_;
};

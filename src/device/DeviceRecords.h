// The records of the device methods, apart from the machine: the request
// records the device library reads (the parameter text), the progress reports
// it makes, and the JSON texts pages receive. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The four long operations; each runs one at a time at the device.
enum class TDeviceOpKind : int { Add = 0, Install = 1, InitToLocal = 2, Run = 3 };
inline constexpr int kDeviceOpKinds = 4;

// The two that name an application, not a device software.
inline bool IsAppOperation(TDeviceOpKind kind) { return kind == TDeviceOpKind::Add || kind == TDeviceOpKind::Install; }

// What an operation is about: the application id (add, install) or the
// device software id (initialise, run), and for an add the application.
struct TDeviceOpSubject {
  TDeviceOpKind kind = TDeviceOpKind::Add;
  std::u16string key;
  std::u16string appName, appPath, appVersion;
};

// The worker that runs the operation: "addapp:", "installapp:",
// "AppInitToLocal:" or "RunBsSoft:" + key.
std::u16string DeviceOpWorkerName(const TDeviceOpSubject& subject);

// The application an add names in the page's JSON object ("appId",
// "appName", "appPath", "appVersion"); raises ENativeError for text that
// is JSON of another kind.
TDeviceOpSubject AddAppSubject(std::u16string_view appJson);

// The request record of a long operation; `tag` finds the operation again
// when the device reports progress.
std::u16string DeviceOpRequest(const TDeviceOpSubject& subject, std::u16string_view options, int32_t tag);

// One progress report of the device library ("Msg", "Pos", "Tag"): Pos is -1
// when it is missing or not a number, Tag 0.
struct TDeviceProgress {
  std::u16string msg;
  int32_t pos = -1;
  int32_t tag = 0;
};
TDeviceProgress ReadDeviceProgress(std::u16string_view record);

// The JSON texts the page's callbacks receive.
std::u16string DeviceProgressJson(const TDeviceOpSubject& subject, std::u16string_view msg, int32_t pos);
// `error` is the device's message when the operation failed.
std::u16string DeviceCompletionJson(const TDeviceOpSubject& subject, bool success, std::u16string_view error);

// The application RDKExistApp describes in its answer: each member only
// when its item is there.
std::u16string ExistAppJson(std::u16string_view answer);

// The taxpayer records from the page's JSON object ("nsrsbh", "nsrmc",
// "zcbm", "zonecode", "yxq"; missing members give empty items); a modify
// takes the old identification number apart. Raise ENativeError for text
// that is JSON of another kind.
std::u16string TaxpayerRecord(std::u16string_view data);
std::u16string ModifyTaxpayerRecord(std::u16string_view oldNsrsbh, std::u16string_view data);

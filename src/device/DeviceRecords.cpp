/*
 * Builds the texts of the device operations: request records in the library's parameter text,
 * parsed progress reports, and the JSON that page callbacks receive. A TDeviceOpSubject, made by
 * AddAppSubject or filled by the caller, drives DeviceOpRequest, DeviceProgressJson and
 * DeviceCompletionJson. Their items, key member and messages are chosen by the operation kind. The
 * taxpayer and ExistAppJson functions translate between page JSON members and library item names.
 * Nothing here keeps state between calls.
 */
#include "src/device/DeviceRecords.h"

#include "public/base/NativeStrings.h"
#include "public/base/ParamText.h"
#include "public/json/JsonValue.h"

namespace {

// Every progress JSON carries this value as progressMax, whatever Pos the device sent.
constexpr int32_t kProgressMax = 100;

// The id member of each kind's records: the install records spell it
// "appID".
const char16_t* KeyMember(TDeviceOpKind kind, bool progress) {
  // Only install progress reports spell the key "appID"; an install completion uses "appId".
  // InitToLocal and Run both fall to the software id.
  switch (kind) {
    case TDeviceOpKind::Add:
      return u"appId";
    case TDeviceOpKind::Install:
      return progress ? u"appID" : u"appId";
    default:
      return u"rdkSoftId";
  }
}

struct TCompletionTexts {
  const char16_t* success;
  const char16_t* failurePrefix;
};

TCompletionTexts CompletionTexts(TDeviceOpKind kind) {
  // Add and Install share one pair of texts; Run takes the default pair.
  switch (kind) {
    case TDeviceOpKind::Add:
    case TDeviceOpKind::Install:
      return {u"添加应用结束。", u"添加应用失败:"};
    case TDeviceOpKind::InitToLocal:
      return {u"安装办税软件成功。", u"安装办税软件失败:"};
    default:
      return {u"运行办税软件成功。", u"运行办税软件失败:"};
  }
}

// The "cmdline" of the run options; options that are not a JSON object
// count as none.
std::u16string OptionsCommandLine(std::u16string_view options) {
  // Empty options skip parsing. Any ENativeError, from reading the text as an object or from the
  // lookup, yields an empty command line instead of failing the request.
  if (options.empty()) return {};
  try {
    return ParseJsonObject(options)->GetString(u"cmdline");
  } catch (const ENativeError&) {
    return {};
  }
}

}  // namespace

std::u16string DeviceOpWorkerName(const TDeviceOpSubject& subject) {
  switch (subject.kind) {
    case TDeviceOpKind::Add:
      return u"addapp:" + subject.key;
    case TDeviceOpKind::Install:
      return u"installapp:" + subject.key;
    case TDeviceOpKind::InitToLocal:
      return u"AppInitToLocal:" + subject.key;
    default:
      return u"RunBsSoft:" + subject.key;
  }
}

TDeviceOpSubject AddAppSubject(std::u16string_view appJson) {
  // Text that is not a JSON object raises out of ParseJsonObject, before any subject is built.
  const IJsonObjectPtr app = ParseJsonObject(appJson);
  TDeviceOpSubject subject;
  subject.kind = TDeviceOpKind::Add;
  subject.key = app->GetString(u"appId");
  subject.appName = app->GetString(u"appName");
  subject.appPath = app->GetString(u"appPath");
  subject.appVersion = app->GetString(u"appVersion");
  return subject;
}

std::u16string DeviceOpRequest(const TDeviceOpSubject& subject, std::u16string_view options, int32_t tag) {
  std::u16string record;
  // Install sends only the tag. Add sends four application items. InitToLocal and Run send the
  // software id and the options' command line. The Tag item is added last for every kind.
  switch (subject.kind) {
    case TDeviceOpKind::Add:
      ParamTextAdd(u"AppId", subject.key, record);
      ParamTextAdd(u"AppName", subject.appName, record);
      ParamTextAdd(u"AppPath", subject.appPath, record);
      ParamTextAdd(u"AppVersion", subject.appVersion, record);
      break;
    case TDeviceOpKind::Install:
      break;
    default:
      ParamTextAdd(u"SoftName", subject.key, record);
      ParamTextAdd(u"RunExtParam", OptionsCommandLine(options), record);
      break;
  }
  ParamTextAdd(u"Tag", IntToStr(tag), record);
  return record;
}

TDeviceProgress ReadDeviceProgress(std::u16string_view record) {
  TDeviceProgress progress;
  progress.msg = ParamTextGet(record, u"Msg", u"");
  // Pos falls back to -1 so that a missing or non-numeric position is told apart from 0. Tag falls
  // back to 0.
  progress.pos = StrToIntDef(ParamTextGet(record, u"Pos", u""), -1);
  progress.tag = StrToIntDef(ParamTextGet(record, u"Tag", u""), 0);
  return progress;
}

std::u16string DeviceProgressJson(const TDeviceOpSubject& subject, std::u16string_view msg, int32_t pos) {
  const IJsonObjectPtr json = NewJsonObject();
  // The key member comes from KeyMember with progress true, so an install report says "appID".
  // Only an add adds the three application members.
  json->AddString(KeyMember(subject.kind, true), subject.key);
  if (subject.kind == TDeviceOpKind::Add) {
    json->AddString(u"appName", subject.appName);
    json->AddString(u"appPath", subject.appPath);
    json->AddString(u"appVersion", subject.appVersion);
  }
  json->AddString(u"message", msg);
  json->AddInteger(u"progress", pos);
  json->AddInteger(u"progressMax", kProgressMax);
  return json->ToJson();
}

std::u16string DeviceCompletionJson(const TDeviceOpSubject& subject, bool success, std::u16string_view error) {
  const TCompletionTexts texts = CompletionTexts(subject.kind);
  const IJsonObjectPtr json = NewJsonObject();
  json->AddBoolean(u"success", success);
  // A failure message is the kind's prefix followed by the device text, for example an add failing
  // with "x" gives the add prefix plus "x". `error` is ignored on success.
  json->AddString(u"message", success ? std::u16string(texts.success) : texts.failurePrefix + std::u16string(error));
  json->AddString(KeyMember(subject.kind, false), subject.key);
  // The completion carries the application name and path but not its version, unlike the progress
  // report.
  if (subject.kind == TDeviceOpKind::Add) {
    json->AddString(u"appName", subject.appName);
    json->AddString(u"appPath", subject.appPath);
  }
  return json->ToJson();
}

std::u16string ExistAppJson(std::u16string_view answer) {
  const IJsonObjectPtr json = NewJsonObject();
  const std::pair<const char16_t*, const char16_t*> members[] = {
      {u"appId", u"AppId"}, {u"appName", u"AppName"}, {u"appPath", u"AppPath"},
      {u"appVersion", u"AppVersion"}, {u"md5", u"MD5"}, {u"tag", u"Tag"},
  };
  // Items that are missing or empty are left out as members rather than written as empty strings,
  // and every value, the tag included, stays text.
  for (const auto& [member, item] : members) {
    const std::u16string value = ParamTextGet(answer, item, u"");
    if (!value.empty()) json->AddString(member, value);
  }
  return json->ToJson();
}

std::u16string TaxpayerRecord(std::u16string_view data) {
  const IJsonObjectPtr taxpayer = ParseJsonObject(data);
  std::u16string record;
  // The five items are written in this fixed order, each from the member of the same name.
  for (const char16_t* name : {u"nsrsbh", u"nsrmc", u"zcbm", u"zonecode", u"yxq"}) {
    ParamTextAdd(name, taxpayer->GetString(name), record);
  }
  return record;
}

std::u16string ModifyTaxpayerRecord(std::u16string_view oldNsrsbh, std::u16string_view data) {
  const IJsonObjectPtr taxpayer = ParseJsonObject(data);
  std::u16string record;
  ParamTextAdd(u"oldnsrsbh", oldNsrsbh, record);
  // The page's "nsrsbh" goes out as the new id after the old one; the other four items follow in
  // TaxpayerRecord's order.
  ParamTextAdd(u"newnsrsbh", taxpayer->GetString(u"nsrsbh"), record);
  for (const char16_t* name : {u"nsrmc", u"zcbm", u"zonecode", u"yxq"}) {
    ParamTextAdd(name, taxpayer->GetString(name), record);
  }
  return record;
}

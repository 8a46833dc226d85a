/*
 * Run-time lookups over the compiled method rows, and readable names for parameter and result
 * kinds. FindParam and FindWebMethodRow both scan in order and match names exactly, case included,
 * so the first row or parameter with a name wins. The kind names suit messages and listings of the
 * table. For a value outside the enumerators, each name function gives "?".
 */
#include "src/bridge/WebMethodTable.h"

// Unused slots are skipped before the name is compared: their name is nullptr, and comparing a
// string view with a null pointer is not defined. Since ParamCount stops at the first None, a slot
// after a gap is still searched here.
const TWebParam* TWebMethodRow::FindParam(std::u16string_view name) const {
  for (const TWebParam& p : params) {
    if (p.kind != TWebParamKind::None && name == p.name) return &p;
  }
  return nullptr;
}

// The whole table in declaration order. It lists every row, whether or not a binding connects it
// to an operation.
std::span<const TWebMethodRow> WebMethodTable() { return web_rows::kRows; }

// The same exact, first-match search Bind uses at compile time, done here at run time. A miss
// gives nullptr rather than the marker index.
const TWebMethodRow* FindWebMethodRow(std::u16string_view name) {
  const size_t index = WebMethodRowIndex(name);
  return index == kNoWebMethodRow ? nullptr : &web_rows::kRows[index];
}

// Each enumerator has a case, so the "?" after the switch is reached only for a value cast in from
// outside the enum.
const char16_t* ParamKindName(TWebParamKind kind) {
  switch (kind) {
    case TWebParamKind::None: return u"none";
    case TWebParamKind::Text: return u"text";
    case TWebParamKind::Flag: return u"flag";
    case TWebParamKind::Integer: return u"integer";
    case TWebParamKind::JsonObject: return u"JSON object text";
    case TWebParamKind::TextOr: return u"text with default";
    case TWebParamKind::NullableTextOr: return u"nullable text with default";
    case TWebParamKind::Callback: return u"callback";
    case TWebParamKind::Callback2: return u"two-argument callback";
    case TWebParamKind::OptionalCallback: return u"optional callback";
    case TWebParamKind::OptionalCallback2: return u"optional two-argument callback";
    case TWebParamKind::FunctionName: return u"function name";
    case TWebParamKind::DialogCallback: return u"dialog callback";
  }
  return u"?";
}

const char16_t* ResultKindName(TWebResultKind kind) {
  switch (kind) {
    case TWebResultKind::String: return u"string";
    case TWebResultKind::Boolean: return u"Boolean";
    case TWebResultKind::Integer: return u"integer";
    case TWebResultKind::Float: return u"float";
    case TWebResultKind::Json: return u"JSON";
    case TWebResultKind::JsonOrNull: return u"JSON or null";
    case TWebResultKind::None: return u"none";
  }
  return u"?";
}

/*
 * Checks how call parameters are converted from their text, that every row of the web method table
 * is well formed, and that the strict JSON check accepts exactly the JSON grammar. The JSON check
 * is run against hand-picked texts and then against the `y` and `n` files of JSONTestSuite under
 * `KV_DATA_DIR`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "public/base/TextConv.h"
#include "src/bridge/WebMethodTable.h"
#include "src/bridge/WebParams.h"

namespace {

TEST(WebParams, Conversions) {
  // `ParamFlag` is true only for the exact lower-case text, with no trimming, so other spellings
  // and digits are false.
  EXPECT_TRUE(ParamFlag(u"true"));
  for (const char16_t* text : {u"True", u"TRUE", u"1", u"", u" true", u"yes"}) EXPECT_FALSE(ParamFlag(text));

  EXPECT_EQ(ParamInteger(u"12", 0), 12);
  // Both the `$` prefix and the `0x` prefix read hexadecimal, so `1F` gives 31. Empty, non-numeric
  // or fractional text gives the default passed as the second argument.
  EXPECT_EQ(ParamInteger(u"$1F", 0), 31);
  EXPECT_EQ(ParamInteger(u"0x1f", 0), 31);
  EXPECT_EQ(ParamInteger(u"", 1), 1);
  EXPECT_EQ(ParamInteger(u"abc", -1), -1);
  EXPECT_EQ(ParamInteger(u"1.5", 7), 7);

  // `ParamTextOr` replaces only empty text, so "null" passes through.
  EXPECT_EQ(ParamTextOr(u"", u"utf-8"), u"utf-8");
  EXPECT_EQ(ParamTextOr(u"gbk", u"utf-8"), u"gbk");
  EXPECT_EQ(ParamTextOr(u"null", u"{}"), u"null");
  // `ParamNullableTextOr` also replaces "null" and "undefined", but only in that exact case.
  for (const char16_t* text : {u"", u"null", u"undefined"}) EXPECT_EQ(ParamNullableTextOr(text, u"{}"), u"{}");
  EXPECT_EQ(ParamNullableTextOr(u"{\"a\":1}", u"{}"), u"{\"a\":1}");
  EXPECT_EQ(ParamNullableTextOr(u"Null", u"{}"), u"Null");

  // A name counts as unusable only when it is empty or exactly "null" or "undefined". Other cases
  // and a lone space are accepted.
  for (const char16_t* name : {u"", u"null", u"undefined"}) EXPECT_FALSE(IsUsableFunctionName(name));
  for (const char16_t* name : {u"f", u"NULL", u"Undefined", u" "}) EXPECT_TRUE(IsUsableFunctionName(name));

  struct {
    const char16_t* text;
    const char16_t* sent;
  } objects[] = {
      {u"{\"a\":1}", u"{\"a\":1}"}, {u"", u"{}"},          {u"null", u"{}"}, {u"undefined", u"{}"},
      {u"[1,2]", u"{}"},              {u"5", u"{}"},           {u"\"x\"", u"{}"}, {u"{ bad", u"{}"},
      {u"{}", u"{}"},
  };
  // Only text that is a JSON object is passed on as it is. Arrays, scalars, strings, broken text,
  // empty text and the null words all become "{}".
  for (const auto& c : objects) EXPECT_EQ(ParamJsonObjectText(c.text), c.sent) << Utf16ToUtf8(c.text);

  // Empty JSON text is sent as the literal null.
  EXPECT_EQ(JsonOrNullText(u""), u"null");
  EXPECT_EQ(JsonOrNullText(u"{}"), u"{}");
}

// Row names must be unique, each parameter name unique within its row and found by `FindParam` at
// its own slot, and every slot past `ParamCount` up to `kMaxWebParams` must have kind `None`.
TEST(WebMethodTable, RowsAreWellFormed) {
  std::set<std::u16string> names;
  for (const TWebMethodRow& row : WebMethodTable()) {
    SCOPED_TRACE(Utf16ToUtf8(row.name));
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate row";
    std::set<std::u16string> params;
    for (size_t i = 0; i < row.ParamCount(); ++i) {
      EXPECT_TRUE(params.insert(row.params[i].name).second) << "duplicate parameter";
      EXPECT_EQ(row.FindParam(row.params[i].name), &row.params[i]);
    }
    for (size_t i = row.ParamCount(); i < kMaxWebParams; ++i) EXPECT_EQ(row.params[i].kind, TWebParamKind::None);
  }
  // The set holds one entry per distinct row name, so this also counts the rows.
  EXPECT_EQ(names.size(), 170u);
  EXPECT_EQ(FindWebMethodRow(u"getdebugmode"), nullptr);  // rows are found by exact name
  // One known row is pinned: `ShellExecute` returns a boolean, and its fifth parameter is an
  // integer that defaults to 1.
  const TWebMethodRow* row = FindWebMethodRow(u"ShellExecute");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->result, TWebResultKind::Boolean);
  ASSERT_EQ(row->ParamCount(), 5u);
  EXPECT_EQ(row->params[4].kind, TWebParamKind::Integer);
  EXPECT_EQ(row->params[4].intDefault, 1);
}

TEST(WebParams, StrictJsonIsExactlyTheJsonGrammar) {
  for (const char16_t* text : {u"{}", u" [ ] ", u"{\"a\":[1,-0.5e+3,true,null,\"\\u00e9\\n\"],\"b\":{}}", u"\"s\"",
                               u"0", u"[[[]],{\"\":[{}]}]"}) {
    EXPECT_TRUE(IsStrictJsonText(text)) << Utf16ToUtf8(text);
  }
  for (const char16_t* text : {u"", u"{", u"{} {}", u"{\"a\":1,}", u"{'a':1}", u"{a:1}", u"[01]", u"[1.]",
                               u"{\"a\":1} + alert(1) + {}", u"[1]/*c*/", u"[\"\t\"]", u"[NaN]", u"{\"a\"}",
                               u"[1,,2]", u"[\"\\x41\"]"}) {
    EXPECT_FALSE(IsStrictJsonText(text)) << Utf16ToUtf8(text);
  }
  // Nesting 1000 deep is accepted and 100000 deep is refused, so the check has a depth limit
  // between those two.
  EXPECT_TRUE(IsStrictJsonText(std::u16string(1000, u'[') + std::u16string(1000, u']')));
  EXPECT_FALSE(IsStrictJsonText(std::u16string(100000, u'[') + std::u16string(100000, u']')));

  // The peer suite: what it must accept, and what it must refuse where the
  // case is text at all.
  const std::filesystem::path dir = std::filesystem::path(KV_DATA_DIR) / "JSONTestSuite" / "test_parsing";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Only files named `y…` (must accept) and `n…` (must refuse) count. Any other file is skipped.
    if (name[0] != 'y' && name[0] != 'n') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Files whose bytes are not valid UTF-8 are skipped, since they cannot be passed as text.
    if (!TryUtf8ToUtf16(bytes, text)) continue;
    EXPECT_EQ(IsStrictJsonText(text), name[0] == 'y') << name;
    ++cases;
  }
  // This guards against a missing or empty directory letting the loop pass without checking
  // anything.
  EXPECT_GT(cases, 250);
}

}  // namespace

// The text reader and writer: leniency, laziness and byte-for-byte write-back,
// escaping, numbers, the formatted writer, streams and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <pthread.h>

#include <thread>

#include "tests/json/JsonTestSupport.h"
#include "public/json/JsonValue.h"
#include "public/base/TextConv.h"

namespace {

// ParseJsonObject turns any text that is not a container into an empty object, but a text that
// parses to another kind raises a type error naming both kinds.
TEST(JsonText, EntryFunctionsOnOddTexts) {
  for (const char16_t* text : {u"", u"   ", u"null", u"bareword", u"5", u"{}"}) {
    SCOPED_TRACE(U8(text));
    IJsonObjectPtr o = ParseJsonObject(text);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->GetCount(), 0);
  }
  EXPECT_EQ(ErrorOf([] { ParseJsonObject(u"[1]"); }), u"<TJsonValue>value type error: jvArray to jvObject");
  EXPECT_EQ(ErrorOf([] { ParseJsonObject(u"\"s\""); }), u"<TJsonValue>value type error: jvString to jvObject");
  // Unlike "5" in the loop, "12" is two units long, so it is read as an integer, and the
  // conversion to an object fails.
  EXPECT_EQ(ErrorOf([] { ParseJsonObject(u"12"); }), u"<TJsonValue>value type error: jvInteger to jvObject");
  EXPECT_EQ(ErrorOf([] { ParseJsonObject(u"true"); }), u"<TJsonValue>value type error: jvBoolean to jvObject");
  EXPECT_EQ(ErrorOf([] { ParseJsonArray(u"{}"); }), u"<TJsonValue>value type error: jvObject to jvArray");
  // One unit is too short for Parse; as a member the same digit is an integer.
  EXPECT_TRUE(NewJsonValue(u"7")->IsNull());
  EXPECT_EQ(ParseJsonArray(u"[7]")->GetItem(0)->GetKind(), jvInteger);
}

TEST(JsonText, LenientSyntax) {
  // The text mixes line and block comments, an unquoted key, a comment between a value and its
  // comma, and trailing commas in both the array and the object.
  IJsonObjectPtr o = ParseJsonObject(
      u"{\n  // a line comment\n  \"a\": 1 /* after */,\n  unquoted: \"x\",\n  \"c\": 2 // before comma\n  ,\n"
      u"  \"d\": [1, 2,],\n}");
  // Four members: the object's trailing comma adds nothing, while the array's trailing comma gives
  // it a third, null item.
  EXPECT_EQ(o->GetCount(), 4);
  EXPECT_EQ(o->GetInteger(u"a"), 1);
  EXPECT_EQ(o->GetString(u"unquoted"), u"x");
  EXPECT_TRUE(o->GetValue(u"c")->IsNull());  // the line comment became part of the value
  EXPECT_EQ(o->GetArray(u"d")->GetCount(), 3);
  EXPECT_TRUE(o->GetArray(u"d")->GetItem(2)->IsNull());
  // Once read, the object is written from its members: comments and spacing are gone and the
  // unquoted key comes out quoted.
  EXPECT_EQ(U8(o->ToJson()), R"({"a":1,"unquoted":"x","c":null,"d":[1,2,null]})");
}

TEST(JsonText, UntouchedTextIsWrittenBack) {
  const std::u16string text = u"{ \"a\" : [1, 2 ,3] , /* c */ \"b\":{ \"x\" : 1.50 } }";
  IJsonObjectPtr o = ParseJsonObject(text);
  // Nothing has been read yet, so ToJson returns the source text exactly, with its spacing and
  // block comment.
  EXPECT_EQ(o->ToJson(), text);
  // Reading one key rewrites the members, but not the untouched values.
  EXPECT_TRUE(o->GetValue(u"a"));
  // The lookup parsed the outer members, so keys and separators are regenerated and the comment is
  // dropped, but each value still writes its own source text ("[1, 2 ,3]" keeps its spaces).
  EXPECT_EQ(U8(o->ToJson()), R"({"a":[1, 2 ,3],"b":{ "x" : 1.50 }})");
  EXPECT_EQ(o->GetObject(u"b")->IndexOf(u"x"), 0);
  // IndexOf parses b's members, so b loses its spacing while "1.50" is still written as source
  // text.
  EXPECT_EQ(U8(o->ToJson()), R"({"a":[1, 2 ,3],"b":{"x":1.50}})");
  EXPECT_EQ(o->GetObject(u"b")->GetFloat(u"x"), 1.5);
  // Reading x as a float replaces its text with the number, which the writer formats as "1.5".
  EXPECT_EQ(U8(o->ToJson()), R"({"a":[1, 2 ,3],"b":{"x":1.5}})");
}

TEST(JsonText, ReplacedContentNeverShowsOldText) {
  IJsonValuePtr v = NewJsonValue(u"{\"a\":1}");
  IJsonObjectPtr o = v->GetAsObject();
  IJsonValuePtr member = o->GetValue(u"a");
  // The member still holds its source text "1"; the expected output checks that Clear discards
  // that text and the member writes null.
  member->Clear();
  EXPECT_EQ(U8(o->ToJson()), R"({"a":null})");
  IJsonArrayPtr a = ParseJsonArray(u"[ 1 , 2 ]");
  // Same check for a whole array whose items are still unparsed text.
  a->Clear();
  EXPECT_EQ(U8(a->ToJson()), "[]");
}

TEST(JsonText, Escaping) {
  IJsonValuePtr v = NewJsonValue();
  // The string covers every short escape, a control unit without a letter (0x01) and a non-ASCII
  // unit.
  v->SetAsString(u"a/b\\c\"d\te\nf\r\b\f\x01\u4e2d");
  // Control units without a letter of their own become \u escapes: raw
  // ones are not JSON.
  EXPECT_EQ(v->ToJson(), u"\"a\\/b\\\\c\\\"d\\te\\nf\\r\\b\\f\\u0001\u4e2d\"");
  // Round trip: parsing the written JSON gives back the same string.
  EXPECT_EQ(NewJsonValue(v->ToJson())->GetAsString(), v->GetAsString());
  // The explicit length 4 keeps the leading NUL unit, which would otherwise end the literal.
  v->SetAsString(std::u16string(u"\x00\x0b\x1f ", 4));
  EXPECT_EQ(v->ToJson(), u"\"\\u0000\\u000B\\u001F \"");
  EXPECT_EQ(NewJsonValue(v->ToJson())->GetAsString(), v->GetAsString());
  // Unescape accepts mixed-case hex, joins an escaped surrogate pair into one code point
  // (U+1F600), gives the bare letter for an unknown escape such as "\x", and turns "\/" into "/".
  EXPECT_EQ(v->Unescape(u"\\u4E2d\\ud83d\\ude00\\x\\/"), u"\u4e2d\U0001F600x/");
  EXPECT_EQ(ErrorOf([&] { v->Unescape(u"ab\\u12"); }), u"<TJsonValue>parse error: Json is not correct!");
  // Four units with a non-hex one give a message that quotes the text from the digits to the end
  // ("12G4cd").
  EXPECT_EQ(ErrorOf([&] { v->Unescape(u"ab\\u12G4cd"); }), u"Illegal four-hex-digits \"12G4cd\"");
  // A lazily parsed string reports its error when first read.
  IJsonArrayPtr a = ParseJsonArray(u"[\"\\u12\"]");
  EXPECT_EQ(ErrorOf([&] { a->GetString(0); }), u"<TJsonValue>parse error: Json is not correct!");
}

TEST(JsonText, FloatText) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are rounded to 15 significant digits, so 1.0/3 ends in ...333 and 0.1+0.2 becomes 0.3.
  // The exponent form (capital E, no plus sign, no padding) is used once the plain form would need
  // 16 integer digits (1e15) or the value is below 0.00001 (0.0000099 gives 9.9E-6). Negative zero
  // loses its sign.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-1.2345, "-1.2345"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.0000099, "9.9E-6"},
      {1.5e-10, "1.5E-10"},
      {5e-324, "4.94065645841247E-324"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {9.999999999999999e22, "1E23"},
      {0.1 + 0.2, "0.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IJsonValuePtr v = NewJsonValue();
    v->SetAsFloat(c.value);
    EXPECT_EQ(U8(v->GetAsString()), c.text);
    // A float's JSON form is its text unquoted, so ToJson and GetAsString agree for every case.
    EXPECT_EQ(U8(v->ToJson()), c.text);
  }
}

TEST(JsonText, NumberReading) {
  struct Case {
    const char16_t* text;
    JsonKind kind;
    double value;
  };
  // -2^63 still fits an integer, but 2^63 becomes a float. Hex with 0x stays an integer, and a
  // leading "+" or a missing digit on either side of the point is accepted. An exponent that
  // overflows clamps to the largest double and one that underflows gives 0. Malformed text becomes
  // null, whose GetAsFloat is 0.
  const Case cases[] = {
      {u"-9223372036854775808", jvInteger, -9223372036854775808.0},
      {u"9223372036854775808", jvFloat, 9223372036854775808.0},
      {u"0x7FFFFFFFFFFFFFFF", jvInteger, 9223372036854775807.0},
      {u"+5", jvInteger, 5},
      {u"1.", jvFloat, 1},
      {u".5", jvFloat, 0.5},
      {u"-1.5E+3", jvFloat, -1500},
      {u"1e-400", jvFloat, 0},
      {u"1e400", jvFloat, 1.7976931348623157e308},  // beyond the range: the largest double
      {u"-1e99999999999999999999", jvFloat, -1.7976931348623157e308},
      {u"1e", jvNull, 0},
      {u"1.5.5", jvNull, 0},
      {u"- 5", jvNull, 0},
      {u"Infinity", jvNull, 0},
      {u"0x", jvNull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    // Wrapping the text in brackets puts it in item position, where even a one-unit text is read
    // as a number.
    IJsonValuePtr v = ParseJsonArray(u"[" + std::u16string(c.text) + u"]")->GetItem(0);
    EXPECT_EQ(v->GetKind(), c.kind);
    EXPECT_EQ(v->GetAsFloat(), c.value);
  }
  IJsonValuePtr probe = NewJsonValue();
  // IsNumberText trims surrounding spaces and accepts an exponent, but rejects hex.
  EXPECT_TRUE(probe->IsNumberText(u" 12.5e1 "));
  EXPECT_FALSE(probe->IsNumberText(u"0x10"));
  // DetectKind still classes hex as an integer, matches booleans in any case, and reads the single
  // unit "7" as an integer, unlike NewJsonValue.
  EXPECT_EQ(probe->DetectKind(u"0x10"), jvInteger);
  EXPECT_EQ(probe->DetectKind(u"tRuE"), jvBoolean);
  EXPECT_EQ(probe->DetectKind(u"x"), jvNull);
  EXPECT_EQ(probe->DetectKind(u"7"), jvInteger);
}

TEST(JsonText, ParseErrors) {
  struct Case {
    const char16_t* member;
    const char16_t* message;
  };
  // Each bad member raises a pair error quoting the member text: a key without a colon, two
  // colons, an empty key (the quoted part is then empty), or a key whose escape is bad, which
  // gives the generic message instead.
  const Case cases[] = {
      {u"\"a\"", u"<TJsonPair>parse error: \"a\""},
      {u"\"a\":1:2", u"<TJsonPair>parse error: \"a\":1:2"},
      {u":1", u"<TJsonPair>parse error: "},
      {u"\"a\\u12\":1", u"<TJsonPair>parse error: Json is not correct!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.member));
    IJsonObjectPtr o = ParseJsonObject(u"{\"ok\":1," + std::u16string(c.member) + u",\"after\":2}");
    // Parsing is lazy, so the error comes at the first touch, not from ParseJsonObject.
    EXPECT_EQ(ErrorOf([&] { o->GetCount(); }), c.message);
    // The members before the error stay; the node counts as parsed.
    EXPECT_EQ(o->GetCount(), 1);
    EXPECT_EQ(o->GetInteger(u"ok"), 1);
  }
  IJsonObjectPtr o = NewJsonObject();
  // AddObjectText raises an object error when the text parses to an array.
  EXPECT_EQ(ErrorOf([&] { o->AddObjectText(u"k", u"[1]"); }), u"<TJsonObject>parse error: [1]");
  EXPECT_TRUE(ParseJsonObject(u"{\"\":0}")->GetValue(u""));  // an empty quoted key is a key
}

TEST(JsonText, FormattedWriter) {
  IJsonObjectPtr o = ParseJsonObject(u"{\"a\":1,\"b\":{\"c\":[1,2]},\"d\":[]}");
  o->SetFormatted(true);
  // Only the formatted object breaks lines: its members go on CRLF-separated lines with a
  // two-space indent, while the nested object and arrays stay compact.
  EXPECT_EQ(U8(o->ToJson()), "{\r\n  \"a\":1,\r\n  \"b\":{\"c\":[1,2]},\r\n  \"d\":[]\r\n}");
  IJsonArrayPtr a = ParseJsonArray(u"[1,{\"x\":[2]},[3]]");
  a->SetFormatted(true);
  // The items of a formatted array go on their own lines, unindented. The object and the array
  // that are items are broken too, while [2] inside that object stays compact.
  EXPECT_EQ(U8(a->ToJson()), "[\r\n1,\r\n{\r\n  \"x\":[2]\r\n},\r\n[\r\n3\r\n]\r\n]");
  IJsonObjectPtr empty = NewJsonObject();
  empty->SetFormatted(true);
  empty->SetIndent(4);
  // An empty formatted object writes its indent of four spaces, then "{}" on the same line.
  EXPECT_EQ(U8(empty->ToJson()), "    {}");
}

TEST(JsonText, MethodsAreLeftOut) {
  IJsonObjectPtr o = NewJsonObject();
  o->AddInteger(u"a", 1);
  o->AddMethod(u"m", [](void*, IJsonValue*, void*) {});
  o->AddInteger(u"b", 2);
  o->AddValue(u"none", nullptr);
  // Method members and members added with a null value are left out, and the commas around them
  // stay correct.
  EXPECT_EQ(U8(o->ToJson()), R"({"a":1,"b":2})");
  IJsonArrayPtr a = NewJsonArray();
  a->AddMethod([](void*, IJsonValue*, void*) {});
  a->AddInteger(1);
  // The array writer leaves method items out in the same way.
  EXPECT_EQ(U8(a->ToJson()), "[1]");
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Set when the build uses AddressSanitizer, detected by GCC's macro or by Clang's feature test.
#define KV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ASAN 1
#endif
#endif

// Runs `body` on a thread with a 1 MiB stack, the size Windows gives threads
// (AddressSanitizer's instrumented frames are several times larger: 4 MiB there).
void OnSmallStack(void (*body)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
#ifdef KV_ASAN
  // 4 << 20 is 4 MiB; 1 << 20 below is 1 MiB.
  pthread_attr_setstacksize(&attr, 4 << 20);
#else
  pthread_attr_setstacksize(&attr, 1 << 20);
#endif
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create needs;
  // the body's pointer travels through the void* argument.
  auto entry = [](void* arg) -> void* {
    reinterpret_cast<void (*)()>(arg)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, reinterpret_cast<void*>(body)), 0);
  // Joining blocks until the body has finished, so all its expectations are recorded before the
  // test moves on.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Wraps inner in depth brackets on each side: Nested(2, u"1") is "[[1]]".
std::u16string Nested(int depth, std::u16string_view inner = u"") {
  return std::u16string(depth, u'[') + std::u16string(inner) + std::u16string(depth, u']');
}

TEST(JsonText, DeepNestingIsRefused) {
  OnSmallStack([] {
    // 100,000 nested arrays: an error on the first touch, not a stack overflow.
    IJsonArrayPtr deep = ParseJsonArray(Nested(100000));
    const std::u16string message = ErrorOf([&] { deep->GetCount(); });
    // The message quotes the text, so its first 30 units are the 25-unit prefix "<TJsonArray>parse
    // error: " followed by five brackets.
    EXPECT_EQ(U8(message.substr(0, 30)), "<TJsonArray>parse error: [[[[[");
    // After the error the array counts as parsed and stays empty.
    EXPECT_EQ(deep->GetCount(), 0);
    // The limit itself: 1000 levels are read, written, copied and merged.
    IJsonValuePtr limit = NewJsonValue(Nested(kJsonMaxDepth, u"1"));
    IJsonValuePtr v = limit;
    // kJsonMaxDepth - 1 steps down from the root reach the innermost array, which holds the 1.
    for (int i = 1; i < kJsonMaxDepth; ++i) v = v->GetAsArray()->GetItem(0);
    EXPECT_EQ(v->GetAsArray()->GetInteger(0), 1);
    EXPECT_EQ(limit->ToJson(), Nested(kJsonMaxDepth, u"1"));
    IJsonValuePtr copy = NewJsonValue();
    copy->Assign(limit);
    // Clearing the source after Assign shows that the copy shares none of the nested arrays.
    limit->GetAsArray()->Clear();
    EXPECT_EQ(copy->ToJson(), Nested(kJsonMaxDepth, u"1"));
    IJsonArrayPtr over = ParseJsonArray(Nested(kJsonMaxDepth + 1));
    // One level past the limit fails at the first touch; only the presence of a message is
    // checked.
    EXPECT_NE(ErrorOf([&] { over->GetCount(); }), u"");
    // Trees built deeper than that (or cyclic) are refused by the writer and
    // by Assign, and freeing them does not recurse.
    IJsonArrayPtr root = NewJsonArray();
    IJsonArrayPtr tip = root;
    // Built with AddArray rather than parsed, so no parse-time limit applies to these 100,000
    // levels.
    for (int i = 0; i < 100000; ++i) {
      IJsonArrayPtr next = NewJsonArray();
      tip->AddArray(next);
      tip = next;
    }
    EXPECT_EQ(ErrorOf([&] { root->ToJson(); }), u"<TJsonArray>nesting deeper than 1000 levels");
    EXPECT_EQ(ErrorOf([&] { NewJsonArray()->Assign(root); }), u"<TJsonArray>nesting deeper than 1000 levels");
    IJsonObjectPtr a = ParseJsonObject(u"{\"x\":{}}");
    IJsonObjectPtr b = ParseJsonObject(u"{\"x\":{}}");
    IJsonObjectPtr ax = a->GetObject(u"x");
    IJsonObjectPtr bx = b->GetObject(u"x");
    // ax now holds itself as member "x", so a walk down "x" never ends; the writer and Merge stop
    // at the depth limit instead.
    ax->AddObject(u"x", ax);  // a cycle
    bx->AddObject(u"x", bx);
    // Merge follows "x" on both sides at once through the two cycles until the depth limit raises.
    EXPECT_EQ(ErrorOf([&] { a->Merge(b); }), u"<TJsonObject>nesting deeper than 1000 levels");
    EXPECT_EQ(ErrorOf([&] { a->ToJson(); }), u"<TJsonObject>nesting deeper than 1000 levels");
    ax->Clear();  // breaks the cycles, which reference counting cannot free
    bx->Clear();
  });
}

}  // namespace

namespace {

// Reads the whole file as raw bytes; binary mode keeps line endings untranslated.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on disk when
  // WriteBytes returns.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets its own directory under the temp path, named from the run's random seed and the
// test's name, and TearDown removes it with everything in it.
class JsonFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_json_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(JsonFiles, SaveEncodings) {
  IJsonObjectPtr o = ParseJsonObject(u"{\"k\":\"\u4e2d\"}");
  struct Case {
    const char16_t* encoding;
    std::string bytes;
  };
  // The empty name writes the ANSI code page with no mark, "utf-8" and "utf8" write the UTF-8 byte
  // order mark before the text, and "unicode" writes UTF-16LE after an FF FE mark: 2 bytes of mark
  // plus 2 for each of the nine units, 20 in all, so the literal needs its explicit length.
  const Case cases[] = {
      {u"", "{\"k\":\"\xD6\xD0\"}"},  // the ANSI code page (936)
      {u"utf-8", "\xEF\xBB\xBF{\"k\":\"\xE4\xB8\xAD\"}"},
      {u"utf8", "\xEF\xBB\xBF{\"k\":\"\xE4\xB8\xAD\"}"},
      {u"unicode", std::string("\xFF\xFE{\0\"\0k\0\"\0:\0\"\0\x2D\x4E\"\0}\0", 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.encoding));
    const auto path = dir_ / "out.json";
    // The same path is overwritten by every case.
    o->SaveToFile(path.u16string(), c.encoding);
    EXPECT_EQ(ReadBytes(path), c.bytes);
    // Every form reads back (a file without a mark as the ANSI code page).
    EXPECT_EQ(LoadJsonFile(path.u16string())->GetAsObject()->GetString(u"k"), u"\u4e2d");
  }
  const auto refused = dir_ / "refused.json";
  // Encoding names are matched by case, so "UTF-8" in capitals is refused, and no file is created.
  EXPECT_EQ(ErrorOf([&] { o->SaveToFile(refused.u16string(), u"UTF-8"); }),
            u"<TJsonObject>Can not support UTF-8 encode!");
  EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST_F(JsonFiles, LoadEdgeCases) {
  const auto empty = dir_ / "empty.json";
  WriteBytes(empty, "");
  // An empty file loads as an empty object, so asking for an array raises a type error.
  EXPECT_EQ(LoadJsonFile(empty.u16string())->GetKind(), jvObject);
  EXPECT_EQ(ErrorOf([&] { LoadJsonArrayFile(empty.u16string()); }), u"<TJsonValue>value type error: jvObject to jvArray");
  const auto list = dir_ / "list.json";
  // A UTF-8 mark followed by spaces around the array: the mark is consumed and the spaces are
  // skipped.
  WriteBytes(list, "\xEF\xBB\xBF [1, \"\xE4\xB8\xAD\"] ");
  IJsonArrayPtr a = LoadJsonArrayFile(list.u16string());
  EXPECT_EQ(a->GetString(1), u"\u4e2d");
  const std::u16string missing = (dir_ / "missing.json").u16string();
  const std::u16string message = ErrorOf([&] { LoadJsonFile(missing); });
  // rfind(prefix, 0) == 0 checks only that the message begins with the prefix, since the system's
  // reason that follows varies; the whole message is printed on failure.
  EXPECT_EQ(message.rfind(u"Cannot open file \"" + missing + u"\". ", 0), 0u) << U8(message);
  // Refused before anything is read (the file is sparse).
  const auto huge = dir_ / "huge.json";
  WriteBytes(huge, "");
  // 1 << 31 bytes is 2 GiB.
  std::filesystem::resize_file(huge, uint64_t{1} << 31);
  EXPECT_EQ(ErrorOf([&] { LoadJsonFile(huge.u16string()); }), u"File too large: \"" + huge.u16string() + u"\"");
}

TEST(JsonText, Streams) {
  // Marks decide the encoding; two bytes are too few for one.
  struct Case {
    std::string bytes;
    bool utf8Default;
    JsonKind kind;
    const char16_t* text;
  };
  // A UTF-16LE mark, a UTF-8 mark, no mark with utf8Default set (read as UTF-8), and no mark
  // without it (read as the ANSI code page) all give the same array; the bare two-byte mark gives
  // null.
  const Case cases[] = {
      {std::string("\xFF\xFE[\0\"\0\x2D\x4E\"\0]\0", 12), false, jvArray, u"[\"\u4e2d\"]"},
      {"\xEF\xBB\xBF[\"\xE4\xB8\xAD\"]", false, jvArray, u"[\"\u4e2d\"]"},
      {"[\"\xE4\xB8\xAD\"]", true, jvArray, u"[\"\u4e2d\"]"},
      {"[\"\xD6\xD0\"]", false, jvArray, u"[\"\u4e2d\"]"},
      {"\xFF\xFE", false, jvNull, u"null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TJsonMemoryStream in(c.bytes);
    // The value starts as an object, so the null case shows that loading replaces the old content.
    IJsonValuePtr v = NewJsonValue(u"{}");
    v->LoadFromStream(in, c.utf8Default);
    EXPECT_EQ(v->GetKind(), c.kind);
    EXPECT_EQ(v->ToJson(), c.text);
  }
  // SaveToStream writes UTF-16LE at the position and cuts what follows.
  TJsonMemoryStream out;
  EXPECT_EQ(out.Allocated(), 0u);
  out.Write("0123456789ABCDEFGHIJ", 20);
  // 20 bytes take an allocation of 64.
  EXPECT_EQ(out.Allocated(), 64u);
  out.SetPosition(2);
  // "[1]" is three UTF-16 units, six bytes, written with no mark; the call returns that byte
  // count.
  EXPECT_EQ(ParseJsonArray(u"[1]")->SaveToStream(out), 6);
  // The first two bytes survive, and everything after the six written bytes is cut, leaving 8.
  EXPECT_EQ(out.Bytes(), std::string("01[\0" "1\0]\0", 8));
  std::string big(100, 'x');
  out.Write(big.data(), big.size());
  // After the cut the position is at the end (8), so 100 more bytes make 108, which take an
  // allocation of 128.
  EXPECT_EQ(out.Allocated(), 128u);
}

}  // namespace

namespace {

// The splitting rule, transcribed unit by unit, as the reference for the
// library's scanner (which jumps over runs 64 units at a time).
struct TReferenceSplit {
  // The text being split; only viewed, so it must outlive the splitter.
  std::u16string_view t;

  // Skips units up to the space, "//" comments through their newline, and block comments; returns
  // the first other unit, or end.
  size_t SkipForward(size_t i, size_t end) const {
    for (;;) {
      while (i < end && t[i] <= u' ') ++i;
      if (i + 1 < end && t[i] == u'/' && t[i + 1] == u'/') {
        i += 2;
        while (i < end && t[i] != u'\n') ++i;
        if (i < end) ++i;
      } else if (i + 1 < end && t[i] == u'/' && t[i + 1] == u'*') {
        size_t q = i + 1;
        while (q + 1 < end && !(t[q] == u'*' && t[q + 1] == u'/')) ++q;
        i = q + 1 < end ? q + 2 : end;
      } else {
        return i;
      }
    }
  }
  size_t TrimBackward(size_t start, size_t e) const {
    for (;;) {
      while (e > start && t[e - 1] <= u' ') --e;
      if (e - start >= 2 && t[e - 1] == u'/' && t[e - 2] == u'*') {
        size_t k = e - 2;
        bool found = false;
        while (k > start) {
          --k;
          if (t[k] == u'/' && t[k + 1] == u'*') {
            found = true;
            break;
          }
        }
        if (found) {
          e = k;
          continue;
        }
      }
      return e;
    }
  }
  // From a quote, bracket or brace at p, returns the index of its closer, or end when there is
  // none. Inside strings, a backslash skips the next unit; inside brackets, nested openers are
  // jumped recursively, and a closer of the other kind is ignored. Comments are not recognised
  // here.
  size_t Closer(size_t p, size_t end) const {
    if (t[p] == u'"') {
      for (size_t i = p + 1; i < end; ++i) {
        if (t[i] == u'\\') {
          ++i;
        } else if (t[i] == u'"') {
          return i;
        }
      }
      return end;
    }
    const char16_t close = t[p] == u'[' ? u']' : u'}';
    for (size_t i = p + 1; i < end; ++i) {
      const char16_t c = t[i];
      if (c == u'"' || c == u'[' || c == u'{') {
        i = Closer(i, end);
        // An unterminated nested opener leaves the outer one unterminated as well.
        if (i >= end) return end;
      } else if (c == close) {
        return i;
      }
    }
    return end;
  }
  // Reports each item as "index+text", then one closing "count-" entry that carries the last
  // item's text; a text of only blanks and comments reports nothing.
  std::vector<std::u16string> Split(char16_t separator) const {
    std::vector<std::u16string> out;
    const size_t end = t.size();
    size_t i = SkipForward(0, end);
    if (i == end) return out;
    size_t start = i;
    int index = 0;
    auto report = [&](size_t e, bool isItem) {
      out.push_back(AsciiToUtf16(std::to_string(index)) + (isItem ? u"+" : u"-") +
                    std::u16string(t.substr(start, e - start)));
    };
    while (i < end) {
      if (t[i] == separator) {
        report(TrimBackward(start, i), true);
        i = SkipForward(i + 1, end);
        start = i;
        ++index;
        continue;
      }
      // Jumping to the closer keeps separators inside strings and brackets from splitting.
      if (t[i] == u'"' || t[i] == u'[' || t[i] == u'{') i = Closer(i, end);
      // When the closer was not found, i is already end and the loop stops.
      if (i < end) ++i;
      i = SkipForward(i, end);
    }
    const size_t e = TrimBackward(start, end);
    report(e, true);
    ++index;
    report(e, false);
    return out;
  }
};

TEST(JsonText, SplittingMatchesTheRule) {
  // Repeated letters weight brackets, quotes and commas; letters excludes the terminating NUL.
  const char16_t alphabet[] = u"[[]]{{}}\"\"\\,,/*a \n:";
  const size_t letters = sizeof alphabet / sizeof alphabet[0] - 1;
  // A fixed seed makes every round reproducible, so a failing text can be recreated.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  IJsonValuePtr node = NewJsonValue();
  auto collect = [](void* context, const char16_t*, int32_t index, bool isItem, std::u16string_view item) {
    static_cast<std::vector<std::u16string>*>(context)->push_back(AsciiToUtf16(std::to_string(index)) +
                                                                  (isItem ? u"+" : u"-") + std::u16string(item));
  };
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 399 units.
    std::u16string text(next() % 400, u' ');
    // Mostly filler, so that runs are long enough for the block scanner.
    for (char16_t& c : text) c = next() % 4 == 0 ? alphabet[next() % letters] : u'a' + next() % 3;
    std::vector<std::u16string> got;
    node->SplitTopLevel(text, u',', collect, &got);
    ASSERT_EQ(got, TReferenceSplit{text}.Split(u',')) << U8(text);
  }
}

}  // namespace

namespace {

// Deeper levels of a large text jump nested runs by the closers its first
// walk recorded; the trees must be those that scanning gives. Reference:
// the root's items as SplitTopLevel (which scans) finds them, each read on
// its own (small texts are always scanned). Inner comments hold quotes and
// brackets that the root's scan, which knows no comments, takes as such.
TEST(JsonText, LargeTextsReadAsScanned) {
  const std::u16string items[] = {
      u"{\"a\": [1, /* \" [ */ 2], \"b\": \"x]\"}",
      u"[[1,2],[3,[4,{\"k\":\"}\"}]]]",
      u"{\"c\": {\"d\": [ // ]\n 5 ]}, e: \"\\\"]\"}",
      u"[\"/*\", {\"x\":[]} /* } */, 7]",
      u"{\"n\": [ /* \"x\" [[ ]] */ [1], {\"m\": [2] /* ] */ }]}",
  };
  std::u16string content;
  // 400 items, cycling through the five, separated by ",\n".
  for (int i = 0; i < 400; ++i) content += (i ? u",\n" : u"") + items[i % 5];
  const std::u16string whole = u"[" + content + u"]";
  // The whole text must be large, while each part checked below stays under 2048 units and is read
  // as small text.
  ASSERT_GT(whole.size(), 4096u);

  std::vector<std::u16string> parts;
  auto collect = [](void* context, const char16_t*, int32_t, bool isItem, std::u16string_view item) {
    if (isItem) static_cast<std::vector<std::u16string>*>(context)->push_back(std::u16string(item));
  };
  IJsonValuePtr probe = NewJsonValue();
  // The content without the outer brackets is split at top level, just as a scan would see it.
  probe->SplitTopLevel(content, u',', collect, &parts);
  std::u16string expected = u"[";
  for (size_t i = 0; i < parts.size(); ++i) {
    ASSERT_LT(parts[i].size(), 2048u);
    IJsonArrayPtr single = ParseJsonArray(u"[" + parts[i] + u"]");
    ASSERT_EQ(single->GetCount(), 1);
    IJsonValuePtr item = single->GetItem(0);
    // Touching every node forces each to parse, so ToJson writes regenerated text and not the
    // source; the error count is not checked.
    TouchAll(item);
    expected += (i ? u"," : u"") + item->ToJson();
  }
  expected += u"]";
  IJsonValuePtr large = NewJsonValue(whole);
  TouchAll(large);
  // The large text, read through its recorded closers, must write exactly what the separately
  // scanned parts write.
  EXPECT_EQ(large->ToJson(), expected);
}

}  // namespace

namespace {

// A finished tree may go to other threads: subtrees of one text, parsed on
// two threads at once, share its block (and the memory for their nodes).
TEST(JsonText, SubtreesOfOneTextOnTwoThreads) {
  std::u16string text = u"[";
  for (int i = 0; i < 2000; ++i) {
    // Item i is {"n":i,"list":[1,2,{"s":"x"}]}; 2000 of them make a large text.
    text += (i ? u"," : u"") + (u"{\"n\":" + AsciiToUtf16(std::to_string(i)) + u",\"list\":[1,2,{\"s\":\"x\"}]}");
  }
  text += u"]";
  for (int round = 0; round < 5; ++round) {
    IJsonArrayPtr all = ParseJsonArray(text);
    ASSERT_EQ(all->GetCount(), 2000);
    std::vector<IJsonValuePtr> halves[2];
    // Even indices go to halves[0] and odd ones to halves[1], so item i of half k was item 2i + k.
    for (int32_t i = 0; i < all->GetCount(); ++i) halves[i % 2].push_back(all->GetItem(i));
    // Dropping the root leaves the items' lifetimes to the threads' vectors alone.
    all = nullptr;  // the threads hold the only references
    auto work = [](std::vector<IJsonValuePtr>* items) {
      for (IJsonValuePtr& v : *items) {
        TouchAll(v);
        // The threads work on disjoint items, and each appends 3, so every list must end in 3.
        v->GetAsObject()->GetArray(u"list")->AddInteger(3);
      }
    };
    std::thread a(work, &halves[0]), b(work, &halves[1]);
    a.join();
    b.join();
    for (int k = 0; k < 2; ++k) {
      for (size_t i = 0; i < halves[k].size(); ++i) {
        const int n = static_cast<int>(i * 2 + k);
        ASSERT_EQ(U8(halves[k][i]->ToJson()), "{\"n\":" + std::to_string(n) + ",\"list\":[1,2,{\"s\":\"x\"},3]}");
      }
    }
  }
}

}  // namespace

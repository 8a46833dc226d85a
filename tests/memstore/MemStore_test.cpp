#include <gtest/gtest.h>

#include "src/memstore/MemStore.h"

namespace {

const char16_t kRecord[] = u"{\"type\":\"string\",\"value\":\"税务 a=b;c\"}";

TEST(MemStore, PathsHoldTexts) {
  TMemStore store;
  EXPECT_EQ(store.Get(u"never.set"), kMemStoreUndefined);
  EXPECT_EQ(store.Get(u""), kMemStoreUndefined);

  EXPECT_TRUE(store.Set_(u"a.b", kRecord));
  EXPECT_EQ(store.Get(u"a.b"), kRecord);
  EXPECT_TRUE(store.Set_(u"a.b", u"{\"type\":\"integer\",\"value\":\"2\"}"));
  EXPECT_EQ(store.Get(u"a.b"), u"{\"type\":\"integer\",\"value\":\"2\"}");
  EXPECT_TRUE(store.Set_(u"top", kRecord));
  EXPECT_EQ(store.Get(u"top"), kRecord);
  // A member that holds members reads as their JSON text.
  EXPECT_EQ(store.Get(u"a"), u"{\"b\":\"{\\\"type\\\":\\\"integer\\\",\\\"value\\\":\\\"2\\\"}\"}");

  EXPECT_FALSE(store.Set_(u"", kRecord));
  EXPECT_FALSE(store.Set_(u"", u""));
}

TEST(MemStore, EmptyValuesRemove) {
  TMemStore store;
  store.Set_(u"x", kRecord);
  EXPECT_TRUE(store.Set_(u"x", u""));
  EXPECT_EQ(store.Get(u"x"), kMemStoreUndefined);

  // A nested member goes from its parent; its siblings stay.
  store.Set_(u"a.b.c", kRecord);
  store.Set_(u"a.b.d", kRecord);
  EXPECT_TRUE(store.Set_(u"a.b.c", u""));
  EXPECT_EQ(store.Get(u"a.b.c"), kMemStoreUndefined);
  EXPECT_EQ(store.Get(u"a.b.d"), kRecord);

  // Removing what is not there, also below a stored text, changes nothing.
  EXPECT_TRUE(store.Set_(u"none.such", u""));
  EXPECT_TRUE(store.Set_(u"a.b.d.deeper", u""));
  EXPECT_EQ(store.Get(u"a.b.d"), kRecord);
}

TEST(MemStore, PathThroughAStoredTextIsAnError) {
  TMemStore store;
  store.Set_(u"x", kRecord);
  EXPECT_THROW(store.Get(u"x.y"), EJsonException);
  EXPECT_THROW(store.Set_(u"x.y", kRecord), EJsonException);
  EXPECT_EQ(store.Get(u"x"), kRecord);
}

// The deepest path that can be set leaves every member above it readable;
// one name more is refused when it is set, and reading it creates nothing.
TEST(MemStore, PathsTooDeepToReadBackAreRefused) {
  auto pathOf = [](int names) {
    std::u16string path = u"a";
    for (int i = 1; i < names; ++i) path += u".a";
    return path;
  };
  TMemStore store;
  EXPECT_TRUE(store.Set_(pathOf(kMemStoreMaxLevels), kRecord));
  EXPECT_EQ(store.Get(pathOf(kMemStoreMaxLevels)), kRecord);
  EXPECT_EQ(store.Get(u"a").substr(0, 6), u"{\"a\":{");

  TMemStore fresh;
  try {
    fresh.Set_(pathOf(kMemStoreMaxLevels + 1), kRecord);
    ADD_FAILURE() << "no error";
  } catch (const EJsonException& e) {
    EXPECT_EQ(e.Message(), u"path deeper than 1000 levels");
  }
  EXPECT_EQ(fresh.Get(pathOf(1500)), kMemStoreUndefined);
  EXPECT_EQ(fresh.Get(u"a"), kMemStoreUndefined);
  EXPECT_TRUE(fresh.Set_(pathOf(1500), u""));  // removing it removes nothing
}

}  // namespace

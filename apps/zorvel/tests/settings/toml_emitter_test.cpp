#include "settings/toml_emitter.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <string>

namespace zorvel::app {
namespace {

TEST(TomlEmitter, PlainKeysFirstThenTablesWithoutEmptyHeaders) {
  TomlTable root;
  TomlTable& first = root.add_table("first");
  first.add_string("a", "x");
  root.add_string("top", "t");
  std::vector<TomlTable> items(2);
  items[0].add_string("name", "one");
  items[0].add_table("deep").add_table("deeper").add_integer("n", 1);
  items[1].add_string("name", "two");
  root.add_array_of_tables("items", std::move(items));
  root.add_array_of_tables("none", {});
  root.add_table("empty");
  root.add_bool("flag", false);
  root.add_string_array("list", {"a", "b"});

  const auto text = emit_toml(root);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "top = \"t\"\n"
            "none = []\n"
            "flag = false\n"
            "list = [\"a\", \"b\"]\n"
            "\n[first]\n"
            "a = \"x\"\n"
            "\n[[items]]\n"
            "name = \"one\"\n"
            "\n[items.deep.deeper]\n"
            "n = 1\n"
            "\n[[items]]\n"
            "name = \"two\"\n"
            "\n[empty]\n");
  const auto parsed = toml::parse(*text);
  EXPECT_EQ(parsed["items"][0]["deep"]["deeper"]["n"].value<int>(), 1);
  EXPECT_EQ(parsed["items"][1]["name"].value<std::string>(), "two");
  EXPECT_TRUE(parsed["empty"].is_table());
}

TEST(TomlEmitter, StringsAndKeysSurviveAParse) {
  const std::string tricky = std::string("quote \" back \\ tab \t nl \n cr \r nul ") + '\0' +
                             " del \x7f bell \x07 中文 ' ''' \"\"\"";
  TomlTable root;
  root.add_string("text", tricky);
  root.add_string("key with space", "v");
  root.add_string("", "empty key");
  root.add_string("ключ", "non-ascii key");
  const auto text = emit_toml(root);
  ASSERT_TRUE(text) << text.error();
  const auto parsed = toml::parse(*text);
  EXPECT_EQ(parsed["text"].value<std::string>(), tricky);
  EXPECT_EQ(parsed["key with space"].value<std::string>(), "v");
  EXPECT_EQ(parsed[""].value<std::string>(), "empty key");
  EXPECT_EQ(parsed["ключ"].value<std::string>(), "non-ascii key");
}

TEST(TomlEmitter, RefusesInvalidUtf8AndOutOfRangeIntegers) {
  for (const std::string& bad : {std::string("\xff"), std::string("\xc3"), std::string("\xed\xa0\x80"),
                                std::string("\xc0\xaf")}) {
    TomlTable root;
    root.add_table("t").add_string("v", "ok" + bad);
    const auto text = emit_toml(root);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "invalid UTF-8 in a string value");
  }
  TomlTable key;
  key.add_string("\xff", "v");
  EXPECT_FALSE(emit_toml(key));

  TomlTable big;
  big.add_u64("fits", 9223372036854775807ULL);
  big.add_table("inner").add_u64("too_big", 9223372036854775808ULL);
  const auto text = emit_toml(big);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "out-of-range value for u64 type");
}

TEST(TomlEmitter, CopiesAreDeep) {
  TomlTable original;
  original.add_table("t").add_string("a", "1");
  TomlTable copy = original;
  copy.add_string("b", "2");
  EXPECT_EQ(*emit_toml(original), "[t]\na = \"1\"\n");  // no blank line at the very start
  EXPECT_EQ(*emit_toml(copy), "b = \"2\"\n\n[t]\na = \"1\"\n");
}

}  // namespace
}  // namespace zorvel::app

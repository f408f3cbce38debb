// The JSON writer of the command-line tool: string escaping (every control character, UTF-8 kept,
// malformed UTF-8 replaced), and the documents it writes, read back with Python's json module.
#include <kxsoap/cli/kxCliJson.h>

#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kx::cli {
namespace {

using namespace std::string_literals;

// Each row is checked twice: Quote's bytes against the expected literal, then both literals parsed
// by Python and compared as hex of their UTF-8. The hex form keeps control characters and
// replacement characters visible in a failure message.
TEST(CliJsonWriter, QuoteEscapesControlCharactersAndKeepsUtf8) {
  struct Row {
    const char* Name;
    // A std::string rather than a C string, so that an input can hold a zero byte.
    std::string In;
    std::string Out;
  } const rows[] = {
      {"plain", "abc", R"("abc")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", "\x01\x1f"s + '\0', R"("\u0001\u001f\u0000")"},
      {"DEL and slash stay", "\x7f/", "\"\x7f/\""},
      {"UTF-8 kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a stray continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"a cut-off sequence at the end", "a\xE2\x82", "\"a\xEF\xBF\xBD\""},
      {"an encoded surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // A truncated but well-begun sequence such as E2 82 gives one replacement character, while ED A0
  // 80 gives three, because A0 may not follow ED and so each byte is bad by itself.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const std::string quoted = TCliJsonWriter::Quote(r.In);
    EXPECT_EQ(quoted, r.Out);
    // Python reads back the text (the replacement character where the input was not UTF-8).
    EXPECT_EQ(kxtest::PythonJson(quoted, "d.encode('utf-8').hex()"),
              kxtest::PythonJson(r.Out, "d.encode('utf-8').hex()"));
  }
  // Checks against fixed code points, so this does not rest on the expected literals of the table.
  EXPECT_EQ(kxtest::PythonJson(TCliJsonWriter::Quote("\x01\x1f"s + '\0'), "[ord(c) for c in d]"),
            "[1, 31, 0]");
}

TEST(CliJsonWriter, NestedDocumentsWithCommasAndIndentation) {
  std::ostringstream out;
  TCliJsonWriter json(out);
  json.BeginObject();
  // The value is a const char*, which C++ would rather convert to bool than to std::string; the
  // expected "x" shows that it is written as text.
  json.Member("name", "x");
  json.Member("count", 3);
  // This is -(2^53 + 1), which a double cannot hold: a detour through floating point would end in
  // 992 instead of 993.
  json.Member("big", int64_t{-9007199254740993});
  json.Member("ok", false);
  json.Member("list", std::vector<std::string>{"a", "b"});
  json.Member("none", std::vector<std::string>{});
  // Key writes a name whose value comes from the calls that follow, here a whole array; Member
  // takes name and value together.
  json.Key("items");
  json.BeginArray();
  json.BeginObject();
  json.EndObject();
  json.Null();
  json.BeginArray();
  json.Number(1);
  json.EndArray();
  json.EndArray();
  json.EndObject();
  json.Finish();
  // Empty containers stay on one line as [] and {}, while an array with a single element is still
  // spread over lines. The text ends with one line break.
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"count\": 3,\n"
            "  \"big\": -9007199254740993,\n"
            "  \"ok\": false,\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"items\": [\n"
            "    {},\n"
            "    null,\n"
            "    [\n"
            "      1\n"
            "    ]\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(
      kxtest::PythonJson(out.str(), "[d['big'], d['items'], sorted(d)]"),
      R"([-9007199254740993, [{}, null, [1]], ["big", "count", "items", "list", "name", "none", "ok"]])");
}

}  // namespace
}  // namespace kx::cli

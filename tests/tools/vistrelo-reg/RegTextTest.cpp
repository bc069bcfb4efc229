#include "vistrelo-reg/regtext/RegText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"

using namespace regtext;

namespace {

constexpr const char* kHead = "Windows Registry Editor Version 5.00\n\n";

// A compact picture of a document: [path] or [-path], then name|type|hex or name|-.
std::string Dump(const RegTextDocument& document) {
    std::string out;
    for (const auto& section : document.sections) {
        out += section.remove ? "[-" : "[";
        out += section.path + "]";
        for (const auto& value : section.values) {
            // The default value has an empty name and is shown as "@", the way the text format
            // writes it.
            out += " " + (value.name.empty() ? std::string("@") : value.name) + "|";
            if (value.remove) {
                out += "-";
                // A deletion carries neither type nor data, so nothing more is printed for it.
                continue;
            }
            out += std::to_string(value.type) + "|";
            char byte[4];
            for (std::uint8_t b : value.data) {
                // Two hex digits and the closing zero need three of the four bytes.
                std::snprintf(byte, sizeof byte, "%02x", b);
                out += byte;
            }
        }
        // The semicolon closes a section even without values, so "[A];" differs from the empty
        // dump of a text with only a header.
        out += ";";
    }
    return out;
}

struct GoodCase {
    const char* label;
    std::string text;
    std::string dump;
};

// The test library finds this by the type's namespace and prints the label in place of the text,
// which may be long or hold control bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.label; }

class ParseGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ParseGood, GivesTheDocument) {
    RegTextDocument document;
    RegTextError error;
    ASSERT_TRUE(ParseRegText(GetParam().text, document, error)) << "line " << error.line << ": " << error.message;
    EXPECT_EQ(Dump(document), GetParam().dump);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseGood,
    ::testing::Values(
        GoodCase{"header_only", kHead, ""},
        GoodCase{"old_header", "REGEDIT4\n[HKCU\\A]\n", "[A];"},
        GoodCase{"text_with_escapes", std::string(kHead) + "[HKEY_CURRENT_USER\\Software\\Q]\n\"a\\\\b\"=\"x\\\"y\\\\\"\n",
                 "[Software\\Q] a\\b|1|7822795c00;"},
        GoodCase{"empty_text", std::string(kHead) + "[A]\n\"e\"=\"\"\n", "[A] e|1|00;"},
        GoodCase{"default_value", std::string(kHead) + "[A]\n@=\"d\"\n@=-\n", "[A] @|1|6400 @|-;"},
        GoodCase{"dword", std::string(kHead) + "[A]\n\"p\"=dword:0000232a\n\"q\"=DWORD:F\n",
                 "[A] p|4|2a230000 q|4|0f000000;"},
        GoodCase{"hex_and_typed_hex", std::string(kHead) + "[A]\n\"b\"=hex:01,02,ff\n\"n\"=hex(0):\n\"q\"=hex(b):2a,0,0,0,0,0,0,0\n",
                 "[A] b|3|0102ff n|0| q|11|2a00000000000000;"},
        GoodCase{"continued_hex", std::string(kHead) + "[A]\n\"b\"=hex:01,02,\\\n  03,04\\\n  ,05\n",
                 "[A] b|3|0102030405;"},
        GoodCase{"crlf_bom_comments_spaces",
                 "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; a comment\r\n[HKCU\\A]\r\n\"x\" = \"1\"\r\n",
                 "[A] x|1|3100;"},
        GoodCase{"deletions", std::string(kHead) + "[-HKEY_CURRENT_USER\\Old\\Tree]\n[A]\n\"gone\"=-\n",
                 "[-Old\\Tree];[A] gone|-;"},
        GoodCase{"root_and_empty_parts", std::string(kHead) + "[HKEY_CURRENT_USER]\n\"r\"=dword:1\n[hkcu\\\\A\\\\B\\]\n",
                 "[] r|4|01000000;[A\\B];"},
        GoodCase{"bracket_in_key_name", std::string(kHead) + "[HKCU\\a]b]\n", "[a]b];"},
        // A text or a deletion shows its own end, so a missing last line break is no cut.
        GoodCase{"last_line_without_break", std::string(kHead) + "[A]\n\"x\"=\"1\"\n\"y\"=-", "[A] x|1|3100 y|-;"}),
    [](const auto& info) { return std::string(info.param.label); });

// The message is only a fragment, so the wording around it may change without breaking the case.
struct BadCase {
    const char* label;
    std::string text;
    int line;
    const char* message;  // a part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class ParseBad : public ::testing::TestWithParam<BadCase> {};

// The document must be empty after a failure even when sections were read before the fault, as in
// no_equals, where [A] comes first. A caller then never sees half a document.
TEST_P(ParseBad, NamesTheLineAndTheFault) {
    RegTextDocument document;
    RegTextError error;
    EXPECT_FALSE(ParseRegText(GetParam().text, document, error));
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
    EXPECT_TRUE(document.sections.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseBad,
    ::testing::Values(
        BadCase{"empty", "", 1, "empty"},
        BadCase{"only_comments", "; nothing\n\n", 1, "empty"},
        BadCase{"no_header", "[HKCU\\A]\n", 1, "header"},
        BadCase{"value_before_key", std::string(kHead) + "\"a\"=\"b\"\n", 3, "before the first"},
        BadCase{"other_root", std::string(kHead) + "[HKEY_LOCAL_MACHINE\\X]\n", 3, "HKEY_CURRENT_USER"},
        BadCase{"unclosed_key", std::string(kHead) + "[HKCU\\X\n", 3, "]"},
        BadCase{"empty_key", std::string(kHead) + "[]\n", 3, "key name"},
        BadCase{"delete_root", std::string(kHead) + "[-HKEY_CURRENT_USER]\n", 3, "cannot be deleted"},
        BadCase{"value_in_deleted_key", std::string(kHead) + "[-HKCU\\X]\n\"a\"=-\n", 4, "deletes"},
        BadCase{"no_equals", std::string(kHead) + "[A]\n\"a\" \"b\"\n", 4, "="},
        BadCase{"unquoted_name", std::string(kHead) + "[A]\na=\"b\"\n", 4, "start with"},
        BadCase{"unclosed_name", std::string(kHead) + "[A]\n\"abc\n", 4, "closing quote"},
        BadCase{"unclosed_text", std::string(kHead) + "[A]\n\"a\"=\"b\n", 4, "closing quote"},
        BadCase{"unknown_escape", std::string(kHead) + "[A]\n\"a\"=\"\\n\"\n", 4, "escape"},
        BadCase{"text_trailing", std::string(kHead) + "[A]\n\"a\"=\"b\" x\n", 4, "after the closing quote"},
        BadCase{"dword_letters", std::string(kHead) + "[A]\n\"a\"=dword:xyz\n", 4, "dword"},
        BadCase{"dword_long", std::string(kHead) + "[A]\n\"a\"=dword:123456789\n", 4, "dword"},
        BadCase{"dword_empty", std::string(kHead) + "[A]\n\"a\"=dword:\n", 4, "dword"},
        BadCase{"hex_bad_byte", std::string(kHead) + "[A]\n\"a\"=hex:01,zz\n", 4, "zz"},
        BadCase{"hex_long_byte", std::string(kHead) + "[A]\n\"a\"=hex:123\n", 4, "123"},
        BadCase{"hex_empty_item", std::string(kHead) + "[A]\n\"a\"=hex:01,,02\n", 4, "bad byte"},
        BadCase{"hex_type", std::string(kHead) + "[A]\n\"a\"=hex(q):01\n", 4, "hex(N)"},
        BadCase{"unknown_data", std::string(kHead) + "[A]\n\"a\"=qword:1\n", 4, "unknown data"},
        BadCase{"continued_line_number", std::string(kHead) + "[A]\n\"a\"=hex:01,\\\n  zz\n", 4, "zz"},
        // Files cut off inside a value: its bytes or its number would be stored short.
        BadCase{"cut_after_continuation", std::string(kHead) + "[A]\n\"a\"=hex:01,02,\\\n", 4, "cut off"},
        BadCase{"cut_at_continuation", std::string(kHead) + "[A]\n\"a\"=hex:01,\\\n  02,\\", 4, "cut off"},
        BadCase{"cut_inside_hex", std::string(kHead) + "[A]\n\"a\"=hex:01,02,0", 4, "cut off"},
        BadCase{"cut_inside_continued_hex", std::string(kHead) + "[A]\n\"a\"=hex(3):01,\\\n  02,03", 4, "cut off"},
        BadCase{"cut_inside_dword", std::string(kHead) + "[A]\n\"a\"=dword:0000", 4, "cut off"},
        BadCase{"zero_in_name", std::string(kHead) + "[A]\n\"a" + std::string(1, '\0') + "b\"=-\n", 4, "zero byte"},
        BadCase{"zero_in_key", std::string(kHead) + "[A" + std::string(1, '\0') + "B]\n", 3, "zero byte"},
        BadCase{"long_key_part", std::string(kHead) + "[A\\" + std::string(256, 'k') + "]\n", 3, "longer than"},
        BadCase{"long_value_name", std::string(kHead) + "[A]\n\"" + std::string(16384, 'n') + "\"=-\n", 4,
                "too long"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RegTextWriter, WritesTheFamiliarLayout) {
    RegTextWriter writer;
    ASSERT_TRUE(writer.Section("Software\\Q"));
    const std::uint8_t text[] = {'C', ':', '\\', '"', 0};
    // Lowest byte first: 2a 23 00 00 is the number 0x232a, written as dword:0000232a.
    const std::uint8_t dword[] = {0x2a, 0x23, 0, 0};
    const std::uint8_t bytes[] = {1, 2, 0xff};
    // Quoted text implies a closing zero. Without one the value has to go out as hex(1), or
    // reading it back would add a byte.
    const std::uint8_t noZero[] = {'a', 'b'};
    // Ends with a zero, but a line break cannot stand inside a quoted line, so this also becomes
    // hex(1).
    const std::uint8_t lineBreak[] = {'a', '\n', 0};
    ASSERT_TRUE(writer.Value("name", platform::REG_SZ, text, sizeof text));
    ASSERT_TRUE(writer.Value("", platform::REG_DWORD, dword, sizeof dword));
    ASSERT_TRUE(writer.Value("b\\\"", platform::REG_BINARY, bytes, sizeof bytes));
    ASSERT_TRUE(writer.Value("raw", platform::REG_SZ, noZero, sizeof noZero));
    ASSERT_TRUE(writer.Value("nl", platform::REG_SZ, lineBreak, sizeof lineBreak));
    // Three bytes do not make a dword, so the type is kept in hex(4) and the bytes stay as they
    // are.
    ASSERT_TRUE(writer.Value("short", platform::REG_DWORD, bytes, sizeof bytes));
    // An empty path stands for the root itself and is written without a trailing backslash.
    ASSERT_TRUE(writer.Section(""));
    EXPECT_EQ(writer.text(),
              "Windows Registry Editor Version 5.00\n"
              "\n[HKEY_CURRENT_USER\\Software\\Q]\n"
              "\"name\"=\"C:\\\\\\\"\"\n"
              "@=dword:0000232a\n"
              "\"b\\\\\\\"\"=hex:01,02,ff\n"
              "\"raw\"=hex(1):61,62\n"
              "\"nl\"=hex(1):61,0a,00\n"
              "\"short\"=hex(4):01,02,ff\n"
              "\n[HKEY_CURRENT_USER]\n");
    // Data with a line break can fall back to hex, but names and key paths are written as text, so
    // these calls must return false.
    EXPECT_FALSE(writer.Value("a\nb", platform::REG_SZ, text, sizeof text));
    EXPECT_FALSE(writer.Section("a\rb"));
}

TEST(RegTextWriter, LongHexWrapsAndReadsBack) {
    std::vector<std::uint8_t> data(300);
    // The cast wraps after 255, so the last 44 bytes run from 0 to 43. At two digits and a comma
    // each, 300 bytes need about 900 characters and cannot fit on one line.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    RegTextWriter writer;
    ASSERT_TRUE(writer.Section("A"));
    // A type without a name of its own must survive the trip through hex(N) unchanged.
    ASSERT_TRUE(writer.Value("big", 0x1234, data.data(), data.size()));
    std::size_t longest = 0, start = 0;
    const std::string& text = writer.text();
    // Measures each line without its line feed and moves start just past it.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        longest = std::max(longest, nl - start);
    EXPECT_LE(longest, 80u);

    RegTextDocument document;
    RegTextError error;
    ASSERT_TRUE(ParseRegText(text, document, error)) << error.line << ": " << error.message;
    // The sizes are asserted before the first section and value are indexed.
    ASSERT_EQ(document.sections.size(), 1u);
    ASSERT_EQ(document.sections[0].values.size(), 1u);
    EXPECT_EQ(document.sections[0].values[0].type, 0x1234u);
    EXPECT_EQ(document.sections[0].values[0].data, data);
}

TEST(RegText, EscapesAndEveryByteRoundTrip) {
    const std::vector<std::string> names = {"", "plain", "back\\slash", "quote\"d", "\\\"\\\\\"", "trailing\\",
                                            "spaces  ", "\xc3\xa4umlaut", "semi;colon", "eq=uals", "]"};
    RegTextWriter writer;
    // The path holds quotes and a closing bracket, so the reader must not end the key at the first
    // special character it meets.
    ASSERT_TRUE(writer.Section("K\\with \"quotes\" and ]"));
    std::vector<std::uint8_t> all;
    // The zero comes last so that it serves as the closing zero of the text. The line feed among
    // the others forces the hex form, so this value tests a different path from the named ones.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    all.push_back(0);
    for (const auto& name : names) {
        const std::string text = name + "=\"" + name + "\\";
        std::vector<std::uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        ASSERT_TRUE(writer.Value(name, platform::REG_SZ, data.data(), data.size()));
    }
    // Written last, because the checks at the end find it with values.back().
    ASSERT_TRUE(writer.Value("all bytes", platform::REG_SZ, all.data(), all.size()));

    RegTextDocument document;
    RegTextError error;
    ASSERT_TRUE(ParseRegText(writer.text(), document, error)) << error.line << ": " << error.message;
    ASSERT_EQ(document.sections.size(), 1u);
    EXPECT_EQ(document.sections[0].path, "K\\with \"quotes\" and ]");
    const auto& values = document.sections[0].values;
    // Eleven names and the value with all bytes make twelve. A name cut short or read as two
    // values would show here before the loop indexes anything.
    ASSERT_EQ(values.size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(values[i].name, names[i]);
        const std::string text = names[i] + "=\"" + names[i] + "\\";
        // Adding '\0' as a character keeps the closing zero in the comparison.
        EXPECT_EQ(std::string(values[i].data.begin(), values[i].data.end()), text + '\0');
    }
    EXPECT_EQ(values.back().data, all);
    EXPECT_EQ(values.back().type, platform::REG_SZ);
}

struct PathCase {
    const char* in;
    bool ok;
    const char* below;
};

TEST(RegText, KeyPathBelowRoot) {
    const PathCase cases[] = {
        {"Software\\Q", true, "Software\\Q"},
        {"HKEY_CURRENT_USER\\Software\\Q", true, "Software\\Q"},
        {"hkcu\\Software", true, "Software"},
        {"HKCU", true, ""},
        {"HKEY_CURRENT_USER", true, ""},
        {"", true, ""},
        {"\\A\\\\B\\", true, "A\\B"},
        {"HKCUX\\A", true, "HKCUX\\A"},
        {"HKEY_LOCAL_MACHINE\\Software", false, ""},
        {"HKEY_CLASSES_ROOT", false, ""},
    };
    for (const auto& c : cases) {
        std::string below, error;
        EXPECT_EQ(KeyPathBelowRoot(c.in, below, error), c.ok) << c.in;
        // The path is compared only on success. A refusal must leave an error text instead.
        if (c.ok) {
            EXPECT_EQ(below, c.below) << c.in;
        } else {
            EXPECT_FALSE(error.empty()) << c.in;
        }
    }
}

}  // namespace

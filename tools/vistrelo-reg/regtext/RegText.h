#pragma once
// The .reg text layout that vistrelo-reg exports and imports.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Quorvanta\Vistrelo\Remote]
//   "port"=dword:00002328
//   "name"="text with \\ and \" escaped"
//   @="the default value"
//   "blob"=hex:01,02,ff
//   "other"=hex(b):2a,00,00,00,00,00,00,00       (any type by its number, in hex)
//   "gone"=-                                      (deletes the value)
//   [-HKEY_CURRENT_USER\Software\Old]             (deletes the key and its tree)
//
// Hex lists may continue on the next line after a trailing "\". Lines starting
// with ";" are comments. A file that ends where a line goes on, or inside a
// dword or hex value without the line break after it, is taken as cut off
// and refused, since such a value's end cannot be told from its data. Only HKEY_CURRENT_USER (or HKCU) keys are accepted.
// Data are the bytes as the hive stores them: REG_SZ text is UTF-8 with its
// terminating zero (the zero is implied by the "text" form), and hex(2)/hex(7)
// hold those UTF-8 bytes too, not UTF-16 as on Windows.
//
// Error model: the parser stops at the first malformed line and reports its
// number and what is wrong; the writer refuses names it cannot write.
// Thread rule: no shared state; use from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regtext {

using DWORD = std::uint32_t;

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";
constexpr const char* kRootName = "HKEY_CURRENT_USER";
constexpr const char* kRootShortName = "HKCU";

// One `"name"=data` line.
struct RegTextValue {
    std::string name;    // empty for @, the default value
    bool remove = false; // "name"=-
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    int line = 0;
};

// One [KEY] section with its values, or a [-KEY] deletion.
struct RegTextSection {
    std::string path;    // below HKEY_CURRENT_USER, parts joined by "\"; empty for the root itself
    bool remove = false;
    std::vector<RegTextValue> values;
    int line = 0;
};

struct RegTextDocument {
    std::vector<RegTextSection> sections;
};

struct RegTextError {
    int line = 0;
    std::string message;
};

// Parses a whole file. Also checks the hive's limits (name lengths, data
// size), so that a document that parses can be applied without bad input.
bool ParseRegText(std::string_view text, RegTextDocument& document, RegTextError& error);

// Turns "HKEY_CURRENT_USER\A\B", "HKCU\A\B" or "A\B" into "A\B" (case of the
// root name ignored; empty parts dropped). False with `error` for another
// root or a part that is too long.
bool KeyPathBelowRoot(std::string_view path, std::string& below, std::string& error);

// Builds the text of an export: the header, then sections in the order given.
// Thread rule: one thread at a time.
class RegTextWriter {
public:
    RegTextWriter();

    // False when the path holds a line break, which the layout cannot carry
    // ("]" can stay: a key line ends at its last "]").
    bool Section(const std::string& path);
    // False when the name holds a line break.
    bool Value(const std::string& name, DWORD type, const std::uint8_t* data, std::size_t size);

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    bool m_inSection = false;
};

}  // namespace regtext

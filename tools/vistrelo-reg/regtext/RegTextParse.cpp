#include <cctype>
#include <cstring>

#include "platform/registry/Registry.h"
#include "vistrelo-reg/regtext/RegText.h"

namespace regtext {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A logical line: physical lines joined where one ends with "\" (hex lists).
struct Line {
    std::string text;
    int number;
    bool ended = true;     // its last physical line had its line break
    bool continues = false;  // its last physical line ended with "\", and no line followed
};

std::vector<Line> LogicalLines(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    bool continuing = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view physical = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        std::string_view trimmed = Trim(physical);
        const bool continues = !trimmed.empty() && trimmed.back() == '\\' && trimmed.front() != ';';
        if (continues) trimmed.remove_suffix(1);
        if (continuing) {
            lines.back().text += trimmed;
        } else {
            lines.push_back(Line{std::string(trimmed), number});
        }
        lines.back().ended = end != std::string_view::npos;
        continuing = continues;
    }
    if (continuing) lines.back().continues = true;
    return lines;
}

class Parser {
public:
    Parser(RegTextDocument& document, RegTextError& error) : m_document(document), m_error(error) {}

    bool Run(std::string_view text) {
        if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
        bool sawHeader = false;
        for (const Line& line : LogicalLines(text)) {
            m_line = line.number;
            m_lineEnded = line.ended;
            std::string_view s = line.text;
            if (line.continues)
                return Fail("the file ends where this line goes on (its last line ends with \"\\\"): it looks cut off");
            if (s.empty() || s.front() == ';') continue;
            if (!sawHeader) {
                if (s != kHeader && s != kOldHeader)
                    return Fail(std::string("expected the header \"") + kHeader + "\"");
                sawHeader = true;
                continue;
            }
            if (!(s.front() == '[' ? SectionLine(s) : ValueLine(s))) return false;
        }
        if (!sawHeader) {
            m_line = 1;
            return Fail(std::string("the file is empty; expected the header \"") + kHeader + "\"");
        }
        return true;
    }

private:
    bool Fail(const std::string& message) {
        m_error.line = m_line;
        m_error.message = message;
        return false;
    }

    bool SectionLine(std::string_view s) {
        if (s.back() != ']') return Fail("a key line must end with \"]\"");
        s = s.substr(1, s.size() - 2);
        RegTextSection section;
        section.line = m_line;
        if (!s.empty() && s.front() == '-') {
            section.remove = true;
            s.remove_prefix(1);
        }
        std::string error;
        if (!KeyPathBelowRoot(s, section.path, error)) return Fail(error);
        if (s.empty()) return Fail("a key line needs a key name");
        if (section.remove && section.path.empty()) return Fail("HKEY_CURRENT_USER itself cannot be deleted");
        m_document.sections.push_back(std::move(section));
        return true;
    }

    // Reads a quoted text at the start of `s`, removing it from `s`.
    bool Quoted(std::string_view& s, std::string& out, const char* what) {
        out.clear();
        s.remove_prefix(1);  // the opening quote
        while (!s.empty()) {
            const char c = s.front();
            s.remove_prefix(1);
            if (c == '"') return true;
            if (c == '\\') {
                if (s.empty()) break;
                const char escaped = s.front();
                if (escaped != '\\' && escaped != '"')
                    return Fail(std::string("unknown escape \"\\") + escaped + "\" in " + what +
                                " (only \\\\ and \\\" are known)");
                out += escaped;
                s.remove_prefix(1);
                continue;
            }
            out += c;
        }
        return Fail(std::string("the ") + what + " has no closing quote");
    }

    bool ValueLine(std::string_view s) {
        if (m_document.sections.empty()) return Fail("a value line before the first [key] line");
        RegTextSection& section = m_document.sections.back();
        if (section.remove) return Fail("a value line in a section that deletes its key");

        RegTextValue value;
        value.line = m_line;
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else if (s.front() == '"') {
            if (!Quoted(s, value.name, "value name")) return false;
            if (value.name.find('\0') != std::string::npos) return Fail("a value name cannot hold a zero byte");
            if (value.name.size() > platform::kMaxValueNameLength) return Fail("the value name is too long");
        } else {
            return Fail("a value line must start with \"name\" or @");
        }
        s = Trim(s);
        if (s.empty() || s.front() != '=') return Fail("expected \"=\" after the value name");
        s = Trim(s.substr(1));
        if (!Data(s, value)) return false;
        section.values.push_back(std::move(value));
        return true;
    }

    bool Data(std::string_view s, RegTextValue& value) {
        if (s == "-") {
            value.remove = true;
            return true;
        }
        if (!s.empty() && s.front() == '"') {
            std::string text;
            if (!Quoted(s, text, "text")) return false;
            if (!Trim(s).empty()) return Fail("unexpected characters after the closing quote");
            value.type = platform::REG_SZ;
            value.data.assign(text.begin(), text.end());
            value.data.push_back(0);
            return CheckSize(value);
        }
        // A number or a hex list shows no end of its own, so on a last line
        // without its line break it may be the first part of a cut file.
        if (!m_lineEnded && (StartsWithNoCase(s, "dword:") || StartsWithNoCase(s, "hex:") || StartsWithNoCase(s, "hex(")))
            return Fail("the file ends inside this value, without a line break after it: it looks cut off");
        if (StartsWithNoCase(s, "dword:")) {
            s.remove_prefix(6);
            if (s.empty() || s.size() > 8) return Fail("dword: needs 1 to 8 hex digits");
            std::uint32_t number = 0;
            for (char c : s) {
                const int digit = HexDigit(c);
                if (digit < 0) return Fail("dword: needs 1 to 8 hex digits");
                number = number << 4 | static_cast<std::uint32_t>(digit);
            }
            value.type = platform::REG_DWORD;
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
            return true;
        }
        if (StartsWithNoCase(s, "hex:")) {
            value.type = platform::REG_BINARY;
            s.remove_prefix(4);
            return HexList(s, value);
        }
        if (StartsWithNoCase(s, "hex(")) {
            s.remove_prefix(4);
            const std::size_t close = s.find("):");
            if (close == std::string_view::npos || close == 0 || close > 8)
                return Fail("hex(N): needs the type number N in 1 to 8 hex digits");
            std::uint32_t type = 0;
            for (char c : s.substr(0, close)) {
                const int digit = HexDigit(c);
                if (digit < 0) return Fail("hex(N): needs the type number N in 1 to 8 hex digits");
                type = type << 4 | static_cast<std::uint32_t>(digit);
            }
            value.type = type;
            s.remove_prefix(close + 2);
            return HexList(s, value);
        }
        return Fail("unknown data; expected \"text\", dword:, hex:, hex(N): or -");
    }

    // Comma-separated bytes of one or two hex digits; a trailing comma is allowed.
    bool HexList(std::string_view s, RegTextValue& value) {
        s = Trim(s);
        while (!s.empty()) {
            const std::size_t comma = s.find(',');
            const std::string_view item = Trim(s.substr(0, comma));
            if (item.empty() || item.size() > 2 || HexDigit(item[0]) < 0 ||
                (item.size() == 2 && HexDigit(item[1]) < 0))
                return Fail("bad byte \"" + std::string(item) + "\" in a hex list (expected e.g. 0a,ff)");
            int byte = HexDigit(item[0]);
            if (item.size() == 2) byte = byte * 16 + HexDigit(item[1]);
            value.data.push_back(static_cast<std::uint8_t>(byte));
            if (value.data.size() > platform::kMaxValueDataSize) return CheckSize(value);
            if (comma == std::string_view::npos) break;
            s = Trim(s.substr(comma + 1));
        }
        return true;
    }

    bool CheckSize(const RegTextValue& value) {
        if (value.data.size() > platform::kMaxValueDataSize)
            return Fail("the data are larger than " + std::to_string(platform::kMaxValueDataSize) + " bytes");
        return true;
    }

    RegTextDocument& m_document;
    RegTextError& m_error;
    int m_line = 0;
    bool m_lineEnded = true;
};

}  // namespace

bool KeyPathBelowRoot(std::string_view path, std::string& below, std::string& error) {
    below.clear();
    std::string_view rest = path;
    const std::size_t cut = rest.find('\\');
    const std::string_view first = rest.substr(0, cut);
    if (EqualsNoCase(first, kRootName) || EqualsNoCase(first, kRootShortName)) {
        rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    } else if (StartsWithNoCase(first, "HKEY_")) {
        error = "only HKEY_CURRENT_USER keys are kept here, not " + std::string(first);
        return false;
    }
    if (rest.find('\0') != std::string_view::npos) {
        error = "a key name cannot hold a zero byte";
        return false;
    }
    while (!rest.empty()) {
        const std::size_t next = rest.find('\\');
        const std::string_view part = rest.substr(0, next);
        if (part.size() > platform::kMaxKeyNameLength) {
            error = "the key name \"" + std::string(part.substr(0, 40)) + "...\" is longer than " +
                    std::to_string(platform::kMaxKeyNameLength) + " characters";
            return false;
        }
        if (!part.empty()) {
            if (!below.empty()) below += '\\';
            below += part;
        }
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    return true;
}

bool ParseRegText(std::string_view text, RegTextDocument& document, RegTextError& error) {
    document.sections.clear();
    error = RegTextError{};
    Parser parser(document, error);
    if (parser.Run(text)) return true;
    document.sections.clear();
    return false;
}

}  // namespace regtext

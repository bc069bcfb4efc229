#include <cstdio>

#include "platform/registry/Registry.h"
#include "vistrelo-reg/regtext/RegText.h"

namespace regtext {
namespace {

// Where a hex list wraps, as regedit does, so that long data stay readable.
constexpr std::size_t kWrapColumn = 76;
constexpr const char* kContinuation = "\\\n  ";

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// REG_SZ data that the "text" form carries exactly: one terminating zero, and
// no zero or control character before it.
bool IsPlainText(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[size - 1] != 0) return false;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] < 0x20 || data[i] == 0x7f) return false;
    }
    return true;
}

}  // namespace

RegTextWriter::RegTextWriter() : m_text(std::string(kHeader) + "\n") {}

bool RegTextWriter::Section(const std::string& path) {
    if (HasLineBreak(path)) return false;
    m_text += "\n[";
    m_text += kRootName;
    if (!path.empty()) m_text += "\\" + path;
    m_text += "]\n";
    m_inSection = true;
    return true;
}

bool RegTextWriter::Value(const std::string& name, DWORD type, const std::uint8_t* data, std::size_t size) {
    if (!m_inSection || HasLineBreak(name)) return false;
    std::string line = name.empty() ? "@" : Quote(name);
    line += '=';
    if (type == platform::REG_SZ && IsPlainText(data, size)) {
        line += Quote(std::string(reinterpret_cast<const char*>(data), size - 1));
    } else if (type == platform::REG_DWORD && size == 4) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x",
                      static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<unsigned>(data[3]) << 24));
        line += hex;
    } else {
        char prefix[24];
        if (type == platform::REG_BINARY) {
            std::snprintf(prefix, sizeof prefix, "hex:");
        } else {
            std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
        }
        line += prefix;
        std::size_t column = line.size();
        for (std::size_t i = 0; i < size; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", data[i]);
            line += byte;
            column += 2;
            if (i + 1 < size) {
                line += ',';
                ++column;
                if (column >= kWrapColumn) {
                    line += kContinuation;
                    column = 2;
                }
            }
        }
    }
    m_text += line;
    m_text += '\n';
    return true;
}

}  // namespace regtext

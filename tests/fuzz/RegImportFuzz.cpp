// Fuzzes the .reg parser of vistrelo-reg's import. Whatever parses must also
// survive the writer: written out again and parsed once more, it gives the
// same keys and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vistrelo-reg/regtext/RegText.h"

namespace {

bool SameValue(const regtext::RegTextValue& a, const regtext::RegTextValue& b) {
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    regtext::RegTextDocument document;
    regtext::RegTextError error;
    if (!regtext::ParseRegText(text, document, error)) {
        if (error.line < 1 || error.message.empty() || !document.sections.empty()) std::abort();
        return 0;
    }

    // Deletions have no place in an export; keep what an export can say.
    regtext::RegTextDocument kept;
    regtext::RegTextWriter writer;
    for (const auto& section : document.sections) {
        if (section.remove) continue;
        if (!writer.Section(section.path)) return 0;  // a line break in a name
        regtext::RegTextSection copy;
        copy.path = section.path;
        for (const auto& value : section.values) {
            if (value.remove) continue;
            if (!writer.Value(value.name, value.type, value.data.data(), value.data.size())) return 0;
            copy.values.push_back(value);
        }
        kept.sections.push_back(std::move(copy));
    }

    regtext::RegTextDocument again;
    if (!regtext::ParseRegText(writer.text(), again, error)) std::abort();
    if (again.sections.size() != kept.sections.size()) std::abort();
    for (std::size_t i = 0; i < kept.sections.size(); ++i) {
        const auto& a = kept.sections[i];
        const auto& b = again.sections[i];
        if (a.path != b.path || b.remove || a.values.size() != b.values.size()) std::abort();
        for (std::size_t j = 0; j < a.values.size(); ++j) {
            if (!SameValue(a.values[j], b.values[j])) std::abort();
        }
    }
    return 0;
}

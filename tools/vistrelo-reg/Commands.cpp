#include "Commands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "store/AppName.h"
#include "platform/kernel/ErrorCodes.h"
#include "platform/kernel/InstanceLock.h"
#include "platform/registry/RegTransaction.h"
#include "platform/registry/Registry.h"
#include "vistrelo-reg/regtext/RegText.h"

namespace vistrelo_reg {
namespace {

using namespace platform;

struct TypeName {
    DWORD type;
    const char* name;
};

// Read in both directions: TypeText goes from number to name, ParseData from name to number. A
// type added here can be printed at once, but ParseData refuses it with "bad data for" until its
// switch has a case that builds the bytes.
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

const char* Describe(ErrorCode code) { return RegistryErrorText(code); }

// Gives the exit code back so that a command can report and leave in one statement, as in "return
// BadInput(...)".
int BadInput(const char* command, const std::string& message) {
    std::fprintf(stderr, "vistrelo-reg: %s: %s\n", command, message.c_str());
    return kExitBadInput;
}

// Paths are held relative to the root, and the empty path means the root itself. That case gets
// the root name alone, without a trailing backslash.
std::string Shown(const std::string& below) {
    return below.empty() ? std::string(regtext::kRootName) : std::string(regtext::kRootName) + "\\" + below;
}

std::string ShownValue(const std::string& name) { return name.empty() ? "(Default)" : "\"" + name + "\""; }

// Folds just A to Z, independent of the locale; bytes outside that range must match exactly.
// "Zoom" equals "zOOM", while two spellings that differ in an accented letter's case stay
// different.
bool SameNameAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Closes a key when it goes out of scope.
struct Key {
    HKEY handle = nullptr;
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        // OpenStored puts the predefined root into a Key when the path is empty. The root was not
        // opened here, so it is left alone, as is a Key that never got a handle.
        if (handle && handle != HKEY_CURRENT_USER) RegCloseKey(handle);
    }
};

// Gives the sub-key name at a position. `name` changes only on success; ERROR_NO_MORE_ITEMS is the
// normal end of a loop over rising indexes, so callers must tell it from a real failure.
ErrorCode SubKeyAt(HKEY key, DWORD index, std::string& name) {
    char buf[kMaxKeyNameLength + 1];
    // Goes in as the room including the terminator and comes back as the length without it, which
    // is why assign can take it as it is.
    DWORD length = sizeof buf;
    const ErrorCode err = RegEnumKeyEx(key, index, buf, &length);
    if (err == ERROR_SUCCESS) name.assign(buf, length);
    return err;
}

struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

// Reads a value by position in two calls: the first, without a data buffer, asks for the size, the
// second fetches the data. Callers loop until ERROR_NO_MORE_ITEMS, as with SubKeyAt.
ErrorCode ValueAt(HKEY key, DWORD index, Value& value) {
    std::vector<char> name(kMaxValueNameLength + 1);
    for (;;) {  // again when the value grew between the two calls
        DWORD nameLength = static_cast<DWORD>(name.size()), size = 0;
        ErrorCode err = RegEnumValue(key, index, name.data(), &nameLength, &value.type, nullptr, &size);
        if (err != ERROR_SUCCESS) return err;
        // One spare byte keeps the buffer non-empty for a value with no data, so that data() gives
        // a real pointer and the call is not taken for another size query. `size` still holds the
        // true size.
        value.data.assign(size + 1, 0);
        // The first call overwrote this with the length of the name, so the full room has to be
        // set again.
        nameLength = static_cast<DWORD>(name.size());
        err = RegEnumValue(key, index, name.data(), &nameLength, &value.type, value.data.data(), &size);
        if (err == ERROR_MORE_DATA) continue;
        if (err != ERROR_SUCCESS) return err;
        value.name.assign(name.data(), nameLength);
        // Drops the spare byte and anything beyond what the second call delivered.
        value.data.resize(size);
        return ERROR_SUCCESS;
    }
}

// Finds the value `name` as the hive matches names (ASCII letters in either
// case), with the spelling it was stored with.
ErrorCode FindValue(HKEY key, const std::string& name, Value& value) {
    ErrorCode err;
    for (DWORD i = 0; (err = ValueAt(key, i, value)) == ERROR_SUCCESS; ++i) {
        if (SameNameAscii(value.name, name)) return ERROR_SUCCESS;
    }
    return err == ERROR_NO_MORE_ITEMS ? ERROR_FILE_NOT_FOUND : err;
}

// Opens KEY (given below the root) for reading and finds the spelling its
// parts were created with, so that what is shown and exported is the stored name.
ErrorCode OpenStored(const std::string& below, Key& key, std::string& stored) {
    stored.clear();
    // With an empty path the loop below does not run, so the caller gets the root handle and an
    // empty stored path.
    key.handle = HKEY_CURRENT_USER;
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = below.find('\\', start);
        if (end == std::string::npos) end = below.size();
        const std::string part = below.substr(start, end - start);
        // Steps over the backslash. After the last part this is one past the size, which ends the
        // loop.
        start = end + 1;
        std::string name;
        ErrorCode err = ERROR_SUCCESS;
        // Tries the sub-keys one by one until a name matches apart from ASCII case. For
        // "software\zoom" the first round may find "Software", and the second then searches inside
        // that key. A match leaves err at success, running out leaves ERROR_NO_MORE_ITEMS.
        for (DWORD i = 0; (err = SubKeyAt(key.handle, i, name)) == ERROR_SUCCESS; ++i) {
            if (SameNameAscii(name, part)) break;
        }
        if (err == ERROR_NO_MORE_ITEMS) return ERROR_FILE_NOT_FOUND;
        if (err != ERROR_SUCCESS) return err;
        HKEY next = nullptr;
        err = RegOpenKeyEx(key.handle, name.c_str(), KEY_READ, &next);
        if (err != ERROR_SUCCESS) return err;
        // The parent is closed only after the child is open, as the child is opened through it. If
        // a step fails earlier, `key` still owns the parent and closes it when the caller's Key
        // goes out of scope.
        if (key.handle != HKEY_CURRENT_USER) RegCloseKey(key.handle);
        key.handle = next;
        if (!stored.empty()) stored += '\\';
        stored += name;
    }
    return ERROR_SUCCESS;
}

// What a change reaches of the program's own tree, which the program writes
// back from memory when it ends.
enum class Reach { Below, AtOrAbove };

// Whether `below` lies in the program's tree (Reach::Below), or also whether
// it holds that tree (Reach::AtOrAbove: a key deleted there takes the tree).
bool ReachesProgramTree(const std::string& below, Reach reach) {
    const std::string tree = AppRegistryKey("");
    const auto startsWithParts = [](const std::string& path, const std::string& prefix) {
        return path.size() >= prefix.size() && SameNameAscii(path.substr(0, prefix.size()), prefix) &&
               (path.size() == prefix.size() || path[prefix.size()] == '\\' || prefix.empty());
    };
    return startsWithParts(below, tree) || (reach == Reach::AtOrAbove && startsWithParts(tree, below));
}

// Before a change that reaches the program's tree: while the program runs, it
// is refused unless forced, and a forced one is told that it will not last.
// True when the change may go ahead.
bool MayChange(const char* command, bool reachesProgram, const Options& options) {
    if (!reachesProgram) return true;
    bool running = false;
    if (InstanceLock::IsHeld(InstanceLockName(), running) != ERROR_SUCCESS) {
        std::fprintf(stderr, "vistrelo-reg: %s: warning: cannot tell whether %s is running; if it is, it will overwrite"
                             " this change when it ends\n",
                     command, AppName);
        return true;
    }
    if (!running) return true;
    if (!options.force) {
        std::fprintf(stderr,
                     "vistrelo-reg: %s: %s is running for this user and writes its settings back when it ends, which"
                     " would undo this change; nothing was changed. End %s first, or add --force to change it anyway"
                     " (until %s ends)\n",
                     command, AppName, AppName, AppName);
        return false;
    }
    std::fprintf(stderr,
                 "vistrelo-reg: %s: warning: %s is running for this user; it will overwrite this change with its own"
                 " settings when it ends\n",
                 command, AppName);
    return true;
}

// Reads the KEY argument; false after the message when it is bad.
bool KeyArgument(const char* command, const std::string& arg, std::string& below) {
    std::string error;
    if (regtext::KeyPathBelowRoot(arg, below, error)) return true;
    BadInput(command, error);
    return false;
}

// Types without a row are shown by number, for example 0x1f as REG_TYPE_0x1f. The longest result
// is 11 characters, 8 hex digits and the terminator, 20 in all, which fits the buffer.
std::string TypeText(DWORD type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type) return entry.name;
    }
    char text[24];
    std::snprintf(text, sizeof text, "REG_TYPE_0x%" PRIx32, type);
    return text;
}

// Two upper-case digits per byte without separators: the bytes 1 and 171 give "01AB". ParseData
// takes this form back for REG_BINARY.
std::string HexText(const std::vector<std::uint8_t>& data) {
    std::string out;
    char byte[4];
    for (std::uint8_t b : data) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        out += byte;
    }
    return out;
}

// The data as reg.exe shows them.
std::string DataText(const Value& value) {
    const auto& d = value.data;
    // Numbers are decoded only when the data have the exact size of the type. A REG_DWORD of 3
    // bytes leaves the switch and is shown as hex, like the types without a case.
    switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return std::string(d.begin(), d.end()).c_str();  // up to the first zero
    case REG_MULTI_SZ: {
        std::string out, item;
        // The zeros at the end close the last item and the list, so they are cut off and only the
        // zeros between items are printed as \0. The bytes of "a", 0, "b", 0, 0 come out as a\0b.
        std::size_t end = d.size();
        while (end > 0 && d[end - 1] == 0) --end;
        for (std::size_t i = 0; i < end; ++i) {
            if (d[i] == 0) {
                out += "\\0";
            } else {
                out += static_cast<char>(d[i]);
            }
        }
        return out;
    }
    case REG_DWORD:
        if (d.size() == 4) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%" PRIx32,
                          static_cast<std::uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24));
            return text;
        }
        break;
    case REG_QWORD:
        if (d.size() == 8) {
            std::uint64_t number = 0;
            // Starts at the highest byte, so each round moves the earlier ones up by eight bits
            // and the first byte ends lowest.
            for (int i = 7; i >= 0; --i) number = number << 8 | d[static_cast<std::size_t>(i)];
            char text[24];
            std::snprintf(text, sizeof text, "0x%" PRIx64, number);
            return text;
        }
        break;
    default:
        break;
    }
    return HexText(d);
}

void PrintValue(const Value& value) {
    std::printf("    %s    %s    %s\n", value.name.empty() ? "(Default)" : value.name.c_str(),
                TypeText(value.type).c_str(), DataText(value).c_str());
}

// Parses a number of at most `bits` bits: decimal, 0x hex, or a negative
// decimal taken as two's complement.
bool ParseNumber(const std::string& text, int bits, std::uint64_t& out) {
    if (text.empty()) return false;
    // A shift by 64 is undefined for a 64-bit number, so that width takes the constant.
    const std::uint64_t max = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    std::size_t at = 0;
    bool negative = false;
    int base = 10;
    if (text[0] == '-') {
        negative = true;
        at = 1;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    // Refuses a lone minus sign, which would otherwise read as zero.
    if (at >= text.size()) return false;
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Tests before multiplying, so the arithmetic cannot wrap. With 32 bits and 429496729 read
        // so far, a next digit 5 passes, as (4294967295 - 5) / 10 is 429496729; a digit 6 gives
        // 429496728 and is refused.
        if (value > (max - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (negative) {
        const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // magnitude of the lowest signed value
        if (value > limit) return false;
        // Negates in two's complement and cuts to the width: -1 with 32 bits becomes 0xffffffff.
        // The limit above lets -2147483648 through as 0x80000000 and refuses -2147483649.
        value = (~value + 1) & max;
    }
    out = value;
    return true;
}

// Turns the TYPE and DATA arguments into a value; false with `error`.
bool ParseData(const std::string& typeName, const std::string& text, DWORD& type, std::vector<std::uint8_t>& data,
               std::string& error) {
    bool known = false;
    // Type names match without regard to ASCII case, so reg_dword works too.
    for (const TypeName& entry : kTypeNames) {
        if (SameNameAscii(typeName, entry.name)) {
            type = entry.type;
            known = true;
        }
    }
    // REG_NONE has a row so that query can show it, but it cannot be written from the command
    // line.
    if (!known || type == REG_NONE) {
        error = "unknown type \"" + typeName +
                "\"; use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY";
        return false;
    }
    data.clear();
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (text.find('\0') != std::string::npos) break;
        data.assign(text.begin(), text.end());
        // The terminator is part of the stored data: "ab" is written as three bytes.
        data.push_back(0);
        return true;
    case REG_MULTI_SZ: {
        std::size_t start = 0;
        // Splits at the two characters backslash and zero, hence the step of two past `end`. The
        // text a\0b gives "a", 0, "b", 0, and the zero after the loop closes the list. Empty text
        // skips the loop and stores that closing zero alone.
        while (start <= text.size() && !text.empty()) {
            std::size_t end = text.find("\\0", start);
            if (end == std::string::npos) end = text.size();
            data.insert(data.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                        text.begin() + static_cast<std::ptrdiff_t>(end));
            data.push_back(0);
            start = end + 2;
        }
        data.push_back(0);
        return true;
    }
    case REG_DWORD:
    case REG_QWORD: {
        const int bits = type == REG_DWORD ? 32 : 64;
        std::uint64_t number = 0;
        if (!ParseNumber(text, bits, number)) {
            error = "\"" + text + "\" is not a " + std::to_string(bits) +
                    "-bit number (decimal, 0x hex, or a negative decimal)";
            return false;
        }
        // Stores the lowest byte first whatever the machine's own order, matching how DataText
        // reads it: 258 becomes 02 01 00 00.
        for (int i = 0; i < bits / 8; ++i) data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
        return true;
    }
    case REG_BINARY: {
        // Separators are taken out before the digits are paired, so 01,02,ff and 0102ff give the
        // same three bytes. Empty text is valid and gives a value without data.
        std::string digits;
        for (char c : text) {
            if (c == ',' || c == ' ' || c == ':') continue;
            digits += c;
        }
        const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // An odd count leaves a digit without a partner. This also keeps the read of i + 1 below
        // inside the string.
        bool ok = digits.size() % 2 == 0;
        for (std::size_t i = 0; ok && i < digits.size(); i += 2) {
            const int high = hex(digits[i]), low = hex(digits[i + 1]);
            ok = high >= 0 && low >= 0;
            if (ok) data.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        if (!ok) {
            error = "\"" + text + "\" is not a list of hex bytes (like 0102ff or 01,02,ff)";
            return false;
        }
        return true;
    }
    default:
        break;
    }
    error = "bad data for " + typeName;
    return false;
}

// Writes the tree below `key` (whose stored path is `path`) in export order:
// the key, its values, then each sub-key in creation order.
ErrorCode ExportTree(HKEY key, const std::string& path, regtext::RegTextWriter& writer, std::string& problem) {
    if (!writer.Section(path)) {
        problem = "the key name " + Shown(path) + " holds a line break and cannot be exported";
        return ERROR_INVALID_PARAMETER;
    }
    Value value;
    ErrorCode err;
    for (DWORD i = 0; (err = ValueAt(key, i, value)) == ERROR_SUCCESS; ++i) {
        if (!writer.Value(value.name, value.type, value.data.data(), value.data.size())) {
            problem = "the value name \"" + value.name + "\" in " + Shown(path) + " holds a line break";
            return ERROR_INVALID_PARAMETER;
        }
    }
    if (err != ERROR_NO_MORE_ITEMS) return err;
    std::string name;
    for (DWORD i = 0; (err = SubKeyAt(key, i, name)) == ERROR_SUCCESS; ++i) {
        // Lives for one round, so a sub-key is closed before the next sibling is opened. During
        // the recursion one handle stays open for each level.
        Key sub;
        err = RegOpenKeyEx(key, name.c_str(), KEY_READ, &sub.handle);
        if (err != ERROR_SUCCESS) return err;
        err = ExportTree(sub.handle, path.empty() ? name : path + "\\" + name, writer, problem);
        if (err != ERROR_SUCCESS) return err;
    }
    // The loop ends with ERROR_NO_MORE_ITEMS when all went well, which must become success here,
    // or the calling level would stop.
    return err == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : err;
}

// Applies a parsed document; the caller holds the transaction.
ErrorCode Apply(const regtext::RegTextDocument& document, std::string& where) {
    for (const auto& section : document.sections) {
        where = Shown(section.path);
        if (section.remove) {
            const ErrorCode err = RegDeleteTree(HKEY_CURRENT_USER, section.path.c_str());
            if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return err;  // already gone is fine
            continue;
        }
        Key key;
        ErrorCode err = RegCreateKeyEx(HKEY_CURRENT_USER, section.path.c_str(), KEY_ALL_ACCESS, &key.handle, nullptr);
        if (err != ERROR_SUCCESS) return err;
        for (const auto& value : section.values) {
            where = Shown(section.path) + " value " + ShownValue(value.name);
            if (value.remove) {
                err = RegDeleteValue(key.handle, value.name.c_str());
                // As with keys above, a value that is already absent counts as removed.
                if (err == ERROR_FILE_NOT_FOUND) err = ERROR_SUCCESS;
            } else {
                err = RegSetValueEx(key.handle, value.name.c_str(), value.type, value.data.data(),
                                    static_cast<DWORD>(value.data.size()));
            }
            if (err != ERROR_SUCCESS) return err;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

// Shared by the commands for errors of the registry itself, as opposed to BadInput for what the
// user can correct.
int HiveFailure(const char* command, const std::string& what, platform::ErrorCode code) {
    std::fprintf(stderr, "vistrelo-reg: %s: %s: %s (error %d); set VISTRELO_TRACE=1 for details\n", command,
                 what.c_str(), Describe(code), code);
    return kExitFailure;
}


int RunQuery(const Args& args, const Options&) {
    std::string below, stored;
    if (!KeyArgument("query", args[0], below)) return kExitBadInput;
    Key key;
    ErrorCode err = OpenStored(below, key, stored);
    if (err == ERROR_FILE_NOT_FOUND) return BadInput("query", "key " + Shown(below) + " not found");
    if (err != ERROR_SUCCESS) return HiveFailure("query", "cannot open " + Shown(below), err);

    Value value;
    if (args.size() == 2) {
        err = FindValue(key.handle, args[1], value);
        if (err == ERROR_FILE_NOT_FOUND)
            return BadInput("query", "value " + ShownValue(args[1]) + " not found in " + Shown(stored));
        if (err != ERROR_SUCCESS) return HiveFailure("query", "cannot read " + ShownValue(args[1]), err);
        std::printf("%s\n", Shown(stored).c_str());
        PrintValue(value);
        return kExitOk;
    }
    std::printf("%s\n", Shown(stored).c_str());
    for (DWORD i = 0; (err = ValueAt(key.handle, i, value)) == ERROR_SUCCESS; ++i) PrintValue(value);
    if (err != ERROR_NO_MORE_ITEMS) return HiveFailure("query", "cannot list the values", err);
    std::string name;
    bool first = true;
    for (DWORD i = 0; (err = SubKeyAt(key.handle, i, name)) == ERROR_SUCCESS; ++i) {
        if (first) std::printf("\n");
        first = false;
        std::printf("%s\n", Shown(stored.empty() ? name : stored + "\\" + name).c_str());
    }
    if (err != ERROR_NO_MORE_ITEMS) return HiveFailure("query", "cannot list the sub-keys", err);
    return kExitOk;
}

int RunSet(const Args& args, const Options& options) {
    std::string below;
    if (!KeyArgument("set", args[0], below)) return kExitBadInput;
    const std::string& name = args[1];
    if (name.size() > kMaxValueNameLength) return BadInput("set", "the value name is too long");
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    std::string error;
    if (!ParseData(args[2], args[3], type, data, error)) return BadInput("set", error);
    if (data.size() > kMaxValueDataSize)
        return BadInput("set", "the data are larger than " + std::to_string(kMaxValueDataSize) + " bytes");
    if (!MayChange("set", ReachesProgramTree(below, Reach::Below), options)) return kExitProgramRunning;

    Key key;
    ErrorCode err = RegCreateKeyEx(HKEY_CURRENT_USER, below.c_str(), KEY_ALL_ACCESS, &key.handle, nullptr);
    if (err != ERROR_SUCCESS) return HiveFailure("set", "cannot open or create " + Shown(below), err);
    err = RegSetValueEx(key.handle, name.c_str(), type, data.data(), static_cast<DWORD>(data.size()));
    if (err != ERROR_SUCCESS) return HiveFailure("set", "cannot write " + ShownValue(name), err);
    return kExitOk;
}

int RunDelete(const Args& args, const Options& options) {
    std::string below;
    if (!KeyArgument("delete", args[0], below)) return kExitBadInput;
    const bool wholeKey = args.size() == 1;
    if (wholeKey && below.empty()) return BadInput("delete", "HKEY_CURRENT_USER itself cannot be deleted");
    if (!MayChange("delete", ReachesProgramTree(below, wholeKey ? Reach::AtOrAbove : Reach::Below), options))
        return kExitProgramRunning;
    if (wholeKey) {
        const ErrorCode err = RegDeleteTree(HKEY_CURRENT_USER, below.c_str());
        if (err == ERROR_FILE_NOT_FOUND) return BadInput("delete", "key " + Shown(below) + " not found");
        if (err != ERROR_SUCCESS) return HiveFailure("delete", "cannot delete " + Shown(below), err);
        return kExitOk;
    }
    Key key;
    ErrorCode err = RegOpenKeyEx(HKEY_CURRENT_USER, below.c_str(), KEY_ALL_ACCESS, &key.handle);
    if (err == ERROR_FILE_NOT_FOUND) return BadInput("delete", "key " + Shown(below) + " not found");
    if (err != ERROR_SUCCESS) return HiveFailure("delete", "cannot open " + Shown(below), err);
    err = RegDeleteValue(key.handle, args[1].c_str());
    if (err == ERROR_FILE_NOT_FOUND)
        return BadInput("delete", "value " + ShownValue(args[1]) + " not found in " + Shown(below));
    if (err != ERROR_SUCCESS) return HiveFailure("delete", "cannot delete " + ShownValue(args[1]), err);
    return kExitOk;
}

int RunExport(const Args& args, const Options&) {
    std::string below, stored;
    if (!KeyArgument("export", args[0], below)) return kExitBadInput;
    Key key;
    ErrorCode err = OpenStored(below, key, stored);
    if (err == ERROR_FILE_NOT_FOUND) return BadInput("export", "key " + Shown(below) + " not found");
    if (err != ERROR_SUCCESS) return HiveFailure("export", "cannot open " + Shown(below), err);
    regtext::RegTextWriter writer;
    std::string problem;
    err = ExportTree(key.handle, stored, writer, problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "vistrelo-reg: export: %s\n", problem.c_str());
        return kExitFailure;
    }
    if (err != ERROR_SUCCESS) return HiveFailure("export", "cannot read " + Shown(stored), err);
    const std::string& text = writer.text();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrelo-reg: export: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitFailure;
    }
    return kExitOk;
}

int RunImport(const Args& args, const Options& options) {
    const std::string& file = args[0];
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return BadInput("import", "cannot read " + file + ": " + std::strerror(errno));
        std::ostringstream all;
        all << in.rdbuf();
        if (in.bad()) return BadInput("import", "cannot read " + file + ": " + std::strerror(errno));
        text = all.str();
    }

    // The whole file is parsed and checked before the first write.
    regtext::RegTextDocument document;
    regtext::RegTextError error;
    if (!regtext::ParseRegText(text, document, error))
        return BadInput("import", file + " line " + std::to_string(error.line) + ": " + error.message);
    bool reachesProgram = false;
    for (const auto& section : document.sections)
        reachesProgram |= ReachesProgramTree(section.path, section.remove ? Reach::AtOrAbove : Reach::Below);
    if (!MayChange("import", reachesProgram, options)) return kExitProgramRunning;

    std::unique_ptr<RegTransaction> transaction;
    ErrorCode err = RegTransaction::Begin(transaction);
    if (err != ERROR_SUCCESS) return HiveFailure("import", "cannot start writing", err);
    std::string where;
    err = Apply(document, where);
    if (err != ERROR_SUCCESS) return HiveFailure("import", "nothing was imported; failed at " + where, err);
    err = transaction->Commit();
    if (err != ERROR_SUCCESS) return HiveFailure("import", "nothing was imported; the commit failed", err);
    return kExitOk;
}

}  // namespace vistrelo_reg

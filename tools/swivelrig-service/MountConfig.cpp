/*
 * Turns mount descriptions, given as a HANDLE:VERSION:NAME text or as a JSON document, into
 * checked MountConfig values. Both parsers deal with the shape of their input and leave the limits
 * on handle, version and name to ValidateMount, so one set of limits holds for both sources. On
 * failure they set the error text and leave the caller's output untouched.
 */
#include "MountConfig.h"

#include <nlohmann/json.hpp>

#include <set>

namespace swivelrig {
namespace {

// Takes digits only, so no sign or blanks; leading zeros pass, and "007" gives 7. Seven digits
// reach at most 9999999, which cannot overflow a 32-bit int. The range is left to ValidateMount.
bool ParseHandle(const std::string& text, int* handle) {
    if (text.empty() || text.size() > 7) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *handle = value;
    return true;
}

}  // namespace

bool HasCamcorderPort(const std::string& version) { return version == "1.7" || version == "1.8" || version == "1.9"; }

bool ValidateMount(const MountConfig& mount, std::string* error) {
    if (mount.handle < 0 || mount.handle > kMaxMountHandle) {
        *error = "handle out of range 0.." + std::to_string(kMaxMountHandle);
        return false;
    }
    // An empty version is valid and stands for none.
    if (!mount.version.empty() && !HasCamcorderPort(mount.version)) {
        *error = "version must be 1.7, 1.8, 1.9 or none";
        return false;
    }
    if (mount.extendedName.empty() || mount.extendedName.size() > kMaxExtendedName) {
        *error = "extended name must have 1 to " + std::to_string(kMaxExtendedName) + " characters";
        return false;
    }
    // The unsigned type matters: as signed chars, the bytes of non-ASCII UTF-8 letters would be
    // negative and be refused by the < 0x20 test.
    for (unsigned char c : mount.extendedName) {
        if (c == '&' || c == '=' || c < 0x20) {
            *error = "extended name may not hold '&', '=' or control characters";
            return false;
        }
    }
    return true;
}

bool ParseMountArgument(const std::string& text, MountConfig* mount, std::string* error) {
    // Only the first two colons split, so the name may hold more: "3:1.8:Rig:A" gives handle 3,
    // version "1.8" and name "Rig:A". "3::Rig" gives an empty version.
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos) {
        *error = "expected HANDLE:VERSION:NAME";
        return false;
    }
    MountConfig parsed;
    if (!ParseHandle(text.substr(0, first), &parsed.handle)) {
        *error = "bad handle";
        return false;
    }
    parsed.version = text.substr(first + 1, second - first - 1);
    parsed.extendedName = text.substr(second + 1);
    if (!ValidateMount(parsed, error)) return false;
    *mount = parsed;
    return true;
}

bool ParseMountsJson(const std::string& text, std::vector<MountConfig>* mounts, std::string* error) {
    if (text.size() > kMaxSimulationBytes) {
        *error = "simulation file too large";
        return false;
    }
    // With exceptions turned off, bad syntax comes back as a discarded value.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    std::vector<MountConfig> result;
    const auto list = doc.find(kMountsKey);
    // A document without the list is valid and yields no mounts.
    if (list != doc.end()) {
        if (!list->is_array() || list->size() > kMaxMounts) {
            *error = "\"mounts\" must be an array of at most " + std::to_string(kMaxMounts) + " mounts";
            return false;
        }
        std::set<int> handles;
        for (const auto& item : *list) {
            if (!item.is_object()) {
                *error = "a mount must be an object";
                return false;
            }
            MountConfig mount;
            const auto handle = item.find("handle");
            if (handle == item.end() || !handle->is_number_integer()) {
                *error = "a mount needs an integer \"handle\"";
                return false;
            }
            const auto value = handle->get<long long>();
            // Checked before narrowing: 4294967296 cast straight to a 32-bit int would become 0, a
            // valid handle. The -1 makes ValidateMount report the range error.
            mount.handle = value < 0 || value > kMaxMountHandle ? -1 : static_cast<int>(value);
            const auto version = item.find("version");
            if (version != item.end() && !version->is_null()) {
                if (!version->is_string()) {
                    *error = "\"version\" must be a text";
                    return false;
                }
                mount.version = version->get<std::string>();
            }
            const auto name = item.find("extended_name");
            if (name == item.end() || !name->is_string()) {
                *error = "a mount needs a text \"extended_name\"";
                return false;
            }
            mount.extendedName = name->get<std::string>();
            if (!ValidateMount(mount, error)) return false;
            // One repeated handle fails the whole document, not just the second mount.
            if (!handles.insert(mount.handle).second) {
                *error = "handle " + std::to_string(mount.handle) + " given twice";
                return false;
            }
            result.push_back(mount);
        }
    }
    *mounts = std::move(result);
    return true;
}

}  // namespace swivelrig

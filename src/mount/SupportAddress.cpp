#include "mount/SupportAddress.h"

#include <cstring>
#include <vector>

#include "store/AppName.h"
#include "platform/registry/Registry.h"

namespace swivelrig {

std::string SupportAddress() {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, AppRegistryKey("").c_str(), platform::KEY_QUERY_VALUE,
                               &key) != platform::ERROR_SUCCESS)
        return kDefaultSupportAddress;
    std::vector<std::uint8_t> data(kMaxSupportAddress, 0);
    // One byte is held back so the data still ends in a zero when the stored string has no
    // terminator.
    platform::DWORD size = static_cast<platform::DWORD>(data.size() - 1);
    platform::DWORD type = 0;
    const auto result = platform::RegQueryValueEx(key, kSupportValueName, &type, data.data(), &size);
    platform::RegCloseKey(key);
    if (result != platform::ERROR_SUCCESS || type != platform::REG_SZ) return kDefaultSupportAddress;
    const std::string address(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), size));
    return address.empty() ? std::string(kDefaultSupportAddress) : address;
}

std::string FormatErrorText(const std::string& operation, int error) {
    char message[256] = {};
    // The returned pointer is used because this form of strerror_r may answer with a fixed string
    // and leave `message` untouched.
    const char* text = strerror_r(error, message, sizeof message);
    return operation + " failed with error " + std::to_string(error) + ": " + text +
           ". Please report this to support at " + SupportAddress();
}

}  // namespace swivelrig

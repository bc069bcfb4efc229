/*
 * Stores device interfaces as registry keys of the current user, one key per interface below its
 * class key. Each call builds its path, opens what it needs and closes it again, so nothing is
 * kept between calls. OpenDeviceInterfaceRegKey is the exception that hands an open key on, and
 * GetDeviceInterfaceDetail is built on it.
 */
#include "platform/vcam/DeviceInterfaces.h"

#include <cstring>
#include <vector>

namespace platform::vcam {
namespace {

std::string ClassKey(const char* interfaceClass) { return std::string(kDeviceInterfacesKey) + "\\" + interfaceClass; }

ErrorCode SetText(HKEY key, const char* name, const std::string& text) {
    // The size counts the terminator, so a text of 8 characters is stored as 9 bytes.
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

}  // namespace

ErrorCode RegisterDeviceInterface(const char* interfaceClass, const std::string& interfaceName,
                                  const std::string& friendlyName, const std::string& devicePath) {
    HKEY key = nullptr;
    const std::string path = ClassKey(interfaceClass) + "\\" + interfaceName;
    ErrorCode rc = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = SetText(key, kFriendlyNameValue, friendlyName);
    // The second value is written only after the first succeeded, so rc keeps the first failure,
    // and the key is closed either way.
    if (rc == ERROR_SUCCESS) rc = SetText(key, kDevicePathValue, devicePath);
    RegCloseKey(key);
    return rc;
}

ErrorCode UnregisterDeviceInterface(const char* interfaceClass, const std::string& interfaceName) {
    HKEY key = nullptr;
    ErrorCode rc = RegOpenKeyEx(HKEY_CURRENT_USER, ClassKey(interfaceClass).c_str(), KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteTree(key, interfaceName.c_str());
    RegCloseKey(key);
    return rc;
}

ErrorCode EnumDeviceInterfaces(const char* interfaceClass, DWORD index, std::string* interfaceName) {
    HKEY key = nullptr;
    ErrorCode rc = RegOpenKeyEx(HKEY_CURRENT_USER, ClassKey(interfaceClass).c_str(), KEY_ENUMERATE_SUB_KEYS, &key);
    // A class without a key simply has no interfaces, so an enumeration loop ends here as it does
    // past the last one.
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;
    if (rc != ERROR_SUCCESS) return rc;
    char name[kMaxKeyNameLength + 1];
    // Goes in as the room including the terminator and comes back as the length without it, which
    // is what assign needs.
    DWORD length = sizeof name;
    rc = RegEnumKeyEx(key, index, name, &length);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS) interfaceName->assign(name, length);
    return rc;
}

ErrorCode OpenDeviceInterfaceRegKey(const char* interfaceClass, const std::string& interfaceName, REGSAM access,
                                    HKEY* key) {
    const std::string path = ClassKey(interfaceClass) + "\\" + interfaceName;
    return RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), access, key);
}

ErrorCode GetDeviceInterfaceDetail(const char* interfaceClass, const std::string& interfaceName,
                                   std::string* devicePath) {
    HKEY key = nullptr;
    ErrorCode rc = OpenDeviceInterfaceRegKey(interfaceClass, interfaceName, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0, size = 0;
    rc = RegQueryValueEx(key, kDevicePathValue, &type, nullptr, &size);
    // One spare zero byte keeps the text terminated and the buffer non-empty even when the stored
    // size is 0.
    std::vector<std::uint8_t> data(size + 1, 0);
    // A value of another type is not fetched: rc stays ERROR_SUCCESS and the type check below
    // turns it into ERROR_INVALID_DATA.
    if (rc == ERROR_SUCCESS && type == REG_SZ) rc = RegQueryValueEx(key, kDevicePathValue, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ) return ERROR_INVALID_DATA;
    // Stops at the first terminator or at size: "vcam:/a" stored in 8 bytes gives 7 characters.
    devicePath->assign(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), size));
    return ERROR_SUCCESS;
}

}  // namespace platform::vcam

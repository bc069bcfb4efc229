/*
 * Locates the virtual capture driver by walking the registered capture interfaces and comparing
 * each one's friendly name from the registry, then opens the device path of the first match. The
 * two read functions each open their own handle, ask for one property and let the handle close as
 * it goes out of scope.
 */
#include "video/DriverLink.h"

#include <cstring>
#include <vector>

#include "platform/vcam/DeviceInterfaces.h"
#include "video/KsPropertyRequest.h"

using namespace platform;
using namespace platform::vcam;

DriverHandle OpenDriver(const std::string& friendlyName) {
    for (DWORD index = 0;; ++index) {
        std::string interfaceName;
        // Running out of interfaces is what normally ends the loop without a match.
        if (EnumDeviceInterfaces(KSCATEGORY_CAPTURE, index, &interfaceName) != ERROR_SUCCESS) return nullptr;
        HKEY key = nullptr;
        if (OpenDeviceInterfaceRegKey(KSCATEGORY_CAPTURE, interfaceName, KEY_READ, &key) != ERROR_SUCCESS) continue;
        DWORD type = 0, size = 0;
        // Passing no buffer asks only for type and size; the second query then fills a buffer of
        // that size.
        if (RegQueryValueEx(key, kFriendlyNameValue, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
            RegCloseKey(key);
            continue;
        }
        std::vector<std::uint8_t> value(size);
        const ErrorCode rc = RegQueryValueEx(key, kFriendlyNameValue, &type, value.data(), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || type != REG_SZ) return nullptr;
        const char* text = reinterpret_cast<const char*>(value.data());
        // The stored size usually counts the terminating zero, so "Cam" may occupy 4 bytes yet
        // must compare as 3. Bounding the scan by size also copes with a value stored without a
        // terminator.
        const std::string name(text, strnlen(text, size));
        if (name != friendlyName) continue;
        std::string devicePath;
        if (GetDeviceInterfaceDetail(KSCATEGORY_CAPTURE, interfaceName, &devicePath) != ERROR_SUCCESS) return nullptr;
        return OpenDevicePath(devicePath);
    }
}

bool ReadDriverVersion(const std::string& friendlyName, std::uint32_t* version) {
    DriverHandle driver = OpenDriver(friendlyName);
    std::uint32_t values[3] = {};
    // On failure `version` is not written.
    if (!driver || !GetTripleProperty(*driver, kPropertyDriverInfo, values)) return false;
    *version = values[0];
    return true;
}

bool ReadDriverHolder(const std::string& friendlyName, std::string* holder) {
    DriverHandle driver = OpenDriver(friendlyName);
    return driver && GetTextProperty(*driver, kPropertyHolder, holder);
}

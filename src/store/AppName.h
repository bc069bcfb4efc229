#pragma once
// The program's fixed name and the registry root built
// from it: "Software\Quorvanta\" followed by AppName.
#include <string>

inline constexpr const char* AppName = "Vistrelo";
inline constexpr const char* kCompanyRegistryKey = "Software\\Quorvanta\\";

// The single-instance lock's name, AppName followed by this suffix; the
// settings tool looks for its holder too.
inline constexpr const char* kInstanceMutexSuffix = "_Mutex_847879CAD9F44dbb8C268D9D92D8F28C";

inline std::string InstanceLockName() { return std::string(AppName) + kInstanceMutexSuffix; }

// "Software\Quorvanta\Vistrelo" followed by `suffix` (e.g. "\Snap", or "").
inline std::string AppRegistryKey(const std::string& suffix) {
    return std::string(kCompanyRegistryKey) + AppName + suffix;
}

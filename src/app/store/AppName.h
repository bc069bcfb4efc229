#pragma once
// The program's fixed name and the registry root built
// from it: "Software\Quorvanta\" followed by AppName.
#include <string>

inline constexpr const char* AppName = "Vistrelo";
inline constexpr const char* kCompanyRegistryKey = "Software\\Quorvanta\\";

// "Software\Quorvanta\Vistrelo" followed by `suffix` (e.g. "\Snap", or "").
inline std::string AppRegistryKey(const std::string& suffix) {
    return std::string(kCompanyRegistryKey) + AppName + suffix;
}

#pragma once
// The maker's support address quoted by the error texts of the mount link.
// It is the REG_SZ value "support_url" under "Software\Quorvanta\Vistrelo";
// without it (or when it is empty) kDefaultSupportAddress.
//
// Thread rule: any thread (the registry serialises its calls).
#include <string>

namespace swivelrig {

inline constexpr const char* kSupportValueName = "support_url";
inline constexpr const char* kDefaultSupportAddress = "https://www.quorvanta.com/support";
inline constexpr std::size_t kMaxSupportAddress = 1024;

std::string SupportAddress();

// "%s failed with error %d: %s. Please report this to support at " + address,
// with the system's text for `error` (an errno value).
std::string FormatErrorText(const std::string& operation, int error);

}  // namespace swivelrig

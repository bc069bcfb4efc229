#pragma once
#include <string>

inline constexpr std::size_t kLogonNameBuffer = 255;

// The current user's logon name, at most kLogonNameBuffer - 1 characters; false when it cannot be read.
bool CurrentLogonName(std::string* name);

#pragma once
// Reading values out of the mount's "key=value&key=value" status texts.
#include <string>
#include <string_view>

// The value of `key` (which ends in "="): an occurrence counts only at the
// very start of the text or right after a blank or "&", so "z=" is not found
// inside "optical_z=5"; the value runs to the next "&" or the end. False and
// "" when the key does not occur that way.
bool FindValue(std::string_view text, std::string_view key, std::string& value);

// The value as a decimal number (an optional sign, then digits only); -1
// when the key is absent or its value is not such a number.
int FindDecimal(std::string_view text, std::string_view key);

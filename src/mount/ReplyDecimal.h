#pragma once
// Numbers in the service's replies and notifications ("device_count=",
// "handle=", "use_handle="), read as the C library reads a decimal: leading
// blanks, an optional sign, then digits up to the first other character; no
// digits give 0. A number beyond the range of an int is held at its limit
// instead of wrapping: "4294967296" must not come out as mount 0.
// Thread rule: a pure function, any thread. Lock rule: none.
#include <string_view>

int ReplyDecimal(std::string_view text);

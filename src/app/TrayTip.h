#pragma once
// The tray icon's tip: the program's name, and while applications read the
// virtual camera how many, so the user sees from the tray who is watching.
#include <cstdint>
#include <string>

// "Vistrelo", "Vistrelo: 1 application watching", "Vistrelo: 3 applications watching".
std::string TrayTipFor(std::uint32_t readers);

#include "app/TrayTip.h"

#include "store/AppName.h"

std::string TrayTipFor(std::uint32_t readers) {
    if (readers == 0) return AppName;
    return std::string(AppName) + ": " + std::to_string(readers) + (readers == 1 ? " application" : " applications") +
           " watching";
}

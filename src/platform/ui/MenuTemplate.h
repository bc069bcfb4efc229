#pragma once
// Menu resources as data: one popup with its items in order.
#include <string>
#include <vector>

namespace platform::ui {

enum MenuItemFlags : unsigned {
    kItemNone = 0,
    kGrayed = 1u << 0,
    kChecked = 1u << 1,
    kSeparator = 1u << 2,
};

struct MenuItemTemplate {
    int id;  // 0 for a separator
    std::string text;
    unsigned flags = kItemNone;
    // A submenu's items; the item itself is then never chosen, only opened.
    std::vector<MenuItemTemplate> items = {};
};

struct MenuTemplate {
    int resourceId;
    std::string popupName;  // the popup's own name in the resource ("TRAY_ICON_MENU")
    std::vector<MenuItemTemplate> items;
};

}  // namespace platform::ui

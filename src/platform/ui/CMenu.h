#pragma once
// A popup menu built from its resource table. Items are found by command id;
// their text, grayed and checked states change as the program's rules say.
// TrackPopupMenu shows it at a screen point and posts the chosen command to
// the owner window as WM_COMMAND, as a classic popup does.
//
// Tests install a popup presenter: it gets the menu instead of the screen and
// returns the id to choose (0 for none), so a test reads the texts and states
// the user would have seen.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QMenu>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message/Window.h"
#include "platform/ui/MenuTemplate.h"

namespace platform::ui {

class CMenu {
public:
    explicit CMenu(const MenuTemplate& resource);
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    int ResourceId() const { return m_resourceId; }
    bool HasItem(int id) const { return Find(id) != nullptr; }
    bool EnableMenuItem(int id, bool enabled);
    bool CheckMenuItem(int id, bool checked);
    bool SetItemText(int id, const std::string& text);
    bool RemoveItem(int id);

    bool IsGrayed(int id) const;
    bool IsChecked(int id) const;
    std::string ItemText(int id) const;
    // The command ids in order (0 for separators).
    std::vector<int> ItemIds() const;

    // Shows the menu at `screenPos`; the chosen command, if any, is posted to
    // `owner` as WM_COMMAND. Returns the chosen id or 0.
    int TrackPopupMenu(QPoint screenPos, HWND owner);

    QMenu* Menu() { return m_menu.get(); }

    using PopupPresenter = std::function<int(CMenu& menu, QPoint screenPos)>;
    // An empty presenter restores the screen.
    static void SetPopupPresenter(PopupPresenter presenter);

private:
    QAction* Find(int id) const;
    void AddItems(QMenu& menu, const std::vector<MenuItemTemplate>& items);

    const int m_resourceId;
    std::unique_ptr<QMenu> m_menu;
    std::vector<std::pair<int, QAction*>> m_actions;
};

}  // namespace platform::ui

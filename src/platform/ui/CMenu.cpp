#include "platform/ui/CMenu.h"

namespace platform::ui {
namespace {
CMenu::PopupPresenter g_presenter;  // GUI thread
}  // namespace

CMenu::CMenu(const MenuTemplate& resource) : m_resourceId(resource.resourceId), m_menu(std::make_unique<QMenu>()) {
    m_menu->setTitle(QString::fromStdString(resource.popupName));
    AddItems(*m_menu, resource.items);
}

void CMenu::AddItems(QMenu& menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& item : items) {
        QAction* action = nullptr;
        if (item.flags & kSeparator) {
            action = menu.addSeparator();
        } else if (!item.items.empty()) {
            // Owned by `menu`; it and its items are found by id like the others, in menu order.
            QMenu* submenu = menu.addMenu(QString::fromStdString(item.text));
            submenu->menuAction()->setEnabled(!(item.flags & kGrayed));
            m_actions.emplace_back(item.id, submenu->menuAction());
            AddItems(*submenu, item.items);
            continue;
        } else {
            action = menu.addAction(QString::fromStdString(item.text));
            action->setData(item.id);
            action->setEnabled(!(item.flags & kGrayed));
            if (item.flags & kChecked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
        m_actions.emplace_back(item.flags & kSeparator ? 0 : item.id, action);
    }
}

CMenu::~CMenu() = default;

// With a duplicate id the first item in menu order wins.
QAction* CMenu::Find(int id) const {
    if (id == 0) return nullptr;
    for (const auto& [itemId, action] : m_actions)
        if (itemId == id) return action;
    return nullptr;
}

bool CMenu::EnableMenuItem(int id, bool enabled) {
    QAction* action = Find(id);
    if (!action) return false;
    action->setEnabled(enabled);
    return true;
}

bool CMenu::CheckMenuItem(int id, bool checked) {
    QAction* action = Find(id);
    if (!action) return false;
    // Only a checkable action shows a mark, so checking turns that on first. Unchecking leaves it
    // as it was, so a plain item stays plain.
    action->setCheckable(checked || action->isCheckable());
    action->setChecked(checked);
    return true;
}

bool CMenu::SetItemText(int id, const std::string& text) {
    QAction* action = Find(id);
    if (!action) return false;
    action->setText(QString::fromStdString(text));
    return true;
}

bool CMenu::RemoveItem(int id) {
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        if (it->first == id && id != 0) {
            m_menu->removeAction(it->second);
            // removeAction takes the action out of the menu without deleting it. The erase comes
            // last because it invalidates the iterator still needed here.
            delete it->second;
            m_actions.erase(it);
            return true;
        }
    }
    return false;
}

bool CMenu::IsGrayed(int id) const {
    QAction* action = Find(id);
    return action && !action->isEnabled();
}

bool CMenu::IsChecked(int id) const {
    QAction* action = Find(id);
    return action && action->isChecked();
}

std::string CMenu::ItemText(int id) const {
    QAction* action = Find(id);
    return action ? action->text().toStdString() : std::string();
}

std::vector<int> CMenu::ItemIds() const {
    std::vector<int> ids;
    for (const auto& entry : m_actions) ids.push_back(entry.first);
    return ids;
}

int CMenu::TrackPopupMenu(QPoint screenPos, HWND owner) {
    int chosen = 0;
    if (g_presenter) {
        // The presenter's answer is taken as it is, with no check that the id is in the menu or
        // enabled.
        chosen = g_presenter(*this, screenPos);
    } else if (QAction* action = m_menu->exec(screenPos)) {
        // exec blocks until the menu closes and gives null when it is dismissed, which leaves 0
        // and posts nothing.
        chosen = action->data().toInt();
    }
    if (chosen != 0) platform::PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(chosen), 0);
    return chosen;
}

void CMenu::SetPopupPresenter(PopupPresenter presenter) { g_presenter = std::move(presenter); }

}  // namespace platform::ui

#pragma once
// The Dashboard's keys from anywhere: zoom, pan and tilt, the two homes and
// the recall of presets as global shortcuts. Each shortcut stands for one of
// the Dashboard's own keys, so a shortcut does exactly what that key does
// while the Dashboard has the focus. The keys are stored in the registry
// ("Shortcuts") and bound through whichever way the desktop offers
// (platform/ui/shortcuts); where none is, Note() says so.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/shortcuts/IGlobalShortcuts.h"

class CZoomPanel;

struct DashboardShortcut {
    std::string id;           // also the registry value's name
    std::string description;  // as the dialog and the desktop show it
    std::string defaultKeys;  // QKeySequence portable text
    int virtualKey;           // the Dashboard key it stands for (DashboardKeys.h)
};
const std::vector<DashboardShortcut>& DashboardShortcutTable();

class DashboardShortcuts {
public:
    // Where the shortcuts are sent; the panel's ShortcutKey unless a test listens.
    using KeySink = std::function<void(int virtualKey, bool pressed, bool repeat)>;
    // Finds a backend, or null and why not (platform::ui::ChooseGlobalShortcuts).
    using Chooser = std::function<void(
        std::function<void(std::unique_ptr<platform::ui::IGlobalShortcuts>, const std::string& note)>)>;

    DashboardShortcuts(KeySink sink, Chooser chooser);
    ~DashboardShortcuts();

    // Loads the stored keys, chooses the backend and binds.
    void Start();

    // The shortcuts with their current keys, in the table's order.
    const std::vector<platform::ui::GlobalShortcut>& Shortcuts() const { return m_shortcuts; }
    // New keys (in the table's order): stored, then bound again.
    void SetKeys(const std::vector<std::string>& keys);

    bool Available() const { return m_backend != nullptr; }
    bool Choosing() const { return m_choosing; }
    // No way to catch the keys, or some keys refused: the note is a warning.
    bool HasProblem() const { return !m_choosing && (!m_backend || !m_bindError.empty()); }
    // One or two lines for the user: how the keys are caught or why they are
    // not, and what the last bind refused.
    std::string Note() const;

private:
    void BindAll();
    void OnKey(const std::string& id, bool pressed);

    KeySink m_sink;
    Chooser m_chooser;
    std::vector<platform::ui::GlobalShortcut> m_shortcuts;
    std::unique_ptr<platform::ui::IGlobalShortcuts> m_backend;
    bool m_choosing = false;
    std::string m_unavailable;  // why there is no backend
    std::string m_bindError;    // what the last bind refused
    std::set<std::string> m_held;
    // Cleared when this object goes, so a late answer finds nothing to call.
    std::shared_ptr<DashboardShortcuts*> m_alive;
};

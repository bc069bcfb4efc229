#include "dashboard/DashboardShortcuts.h"

#include <cstdio>
#include <utility>

#include "dashboard/DashboardKeys.h"
#include "platform/kernel/DebugTrace.h"
#include "ptz/PtzPreset.h"
#include "store/SettingsStore.h"

using platform::ui::GlobalShortcut;
using platform::ui::IGlobalShortcuts;
using platform::ui::ShortcutBindOutcome;

namespace {

constexpr const char* kNoWayText =
    "Keys from anywhere are not available on this desktop, so the Dashboard's keys work only while it has the focus.";
constexpr const char* kChoosingText = "Looking for the desktop's shortcut service...";

std::vector<DashboardShortcut> MakeTable() {
    using namespace dashboard;
    std::vector<DashboardShortcut> table = {
        // Ctrl+Alt with the arrows switches workspaces on many desktops; with Shift
        // as well it is seldom taken.
        {"zoom_in", "Zoom in", "Ctrl+Alt+=", kVkAdd},
        {"zoom_out", "Zoom out", "Ctrl+Alt+-", kVkSubtract},
        {"zoom_home", "Zoom back to the start", "Ctrl+Alt+End", kVkEnd},
        {"pan_left", "Pan left", "Ctrl+Alt+Shift+Left", kVkLeft},
        {"pan_right", "Pan right", "Ctrl+Alt+Shift+Right", kVkRight},
        {"tilt_up", "Tilt up", "Ctrl+Alt+Shift+Up", kVkUp},
        {"tilt_down", "Tilt down", "Ctrl+Alt+Shift+Down", kVkDown},
        {"pan_tilt_home", "Pan and tilt home", "Ctrl+Alt+Home", kVkHome},
    };
    for (int n = 1; n <= kPresetCount; ++n) {
        const std::string number = std::to_string(n);
        table.push_back({"recall_" + number, "Recall preset " + number, "Ctrl+Alt+" + number, kVkDigit1 + n - 1});
    }
    return table;
}

}  // namespace

const std::vector<DashboardShortcut>& DashboardShortcutTable() {
    static const std::vector<DashboardShortcut> table = MakeTable();
    return table;
}

DashboardShortcuts::DashboardShortcuts(KeySink sink, Chooser chooser)
    : m_sink(std::move(sink)), m_chooser(std::move(chooser)), m_alive(std::make_shared<DashboardShortcuts*>(this)) {
    for (const DashboardShortcut& s : DashboardShortcutTable()) m_shortcuts.push_back({s.id, s.description, s.defaultKeys});
}

DashboardShortcuts::~DashboardShortcuts() { *m_alive = nullptr; }

void DashboardShortcuts::Start() {
    std::vector<std::pair<std::string, std::string>> stored;
    for (const GlobalShortcut& s : m_shortcuts) stored.emplace_back(s.id, s.keys);
    LoadShortcutKeys(stored);
    for (std::size_t i = 0; i < stored.size(); ++i) m_shortcuts[i].keys = stored[i].second;

    m_choosing = true;
    std::weak_ptr<DashboardShortcuts*> alive = m_alive;
    m_chooser([alive](std::unique_ptr<IGlobalShortcuts> backend, const std::string& note) {
        const auto self = alive.lock();
        if (!self || !*self) return;
        DashboardShortcuts& me = **self;
        me.m_choosing = false;
        me.m_backend = std::move(backend);
        if (!me.m_backend) {
            me.m_unavailable = note;
            const std::string line = std::string("vistrelo: ") + kNoWayText + " (" + note + ")\n";
            std::fputs(line.c_str(), stderr);
            platform::OutputDebugString(line);
            return;
        }
        me.m_backend->SetHandler([&me](const std::string& id, bool pressed) { me.OnKey(id, pressed); });
        me.BindAll();
    });
}

void DashboardShortcuts::SetKeys(const std::vector<std::string>& keys) {
    std::vector<std::pair<std::string, std::string>> stored;
    for (std::size_t i = 0; i < m_shortcuts.size() && i < keys.size(); ++i) {
        m_shortcuts[i].keys = keys[i];
        stored.emplace_back(m_shortcuts[i].id, keys[i]);
    }
    SaveShortcutKeys(stored);
    BindAll();
}

void DashboardShortcuts::BindAll() {
    if (!m_backend) return;
    m_held.clear();
    std::weak_ptr<DashboardShortcuts*> alive = m_alive;
    m_backend->Bind(m_shortcuts, [alive](const ShortcutBindOutcome& outcome) {
        const auto self = alive.lock();
        if (!self || !*self) return;
        (*self)->m_bindError = outcome.error;
        if (!outcome.error.empty()) platform::DebugTracef("global shortcuts: %s\n", outcome.error.c_str());
    });
}

void DashboardShortcuts::OnKey(const std::string& id, bool pressed) {
    for (const DashboardShortcut& s : DashboardShortcutTable()) {
        if (id != s.id) continue;
        // A press of a key already down is the key's auto-repeat.
        const bool repeat = pressed && m_held.count(id) != 0;
        if (pressed) m_held.insert(id);
        else m_held.erase(id);
        if (m_sink) m_sink(s.virtualKey, pressed, repeat);
        return;
    }
}

std::string DashboardShortcuts::Note() const {
    if (m_choosing) return kChoosingText;
    if (!m_backend) return std::string(kNoWayText) + "\n(" + m_unavailable + ")";
    std::string note = "These keys work from any window, through " + m_backend->Way() + ".";
    if (!m_bindError.empty()) note += "\nNot bound:\n" + m_bindError;
    return note;
}

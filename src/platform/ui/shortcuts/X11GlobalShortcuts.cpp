#include "platform/ui/shortcuts/X11GlobalShortcuts.h"

#include <QSocketNotifier>
#include <utility>

#include "platform/ui/shortcuts/KeyTrigger.h"

// Xlib's macros (None, Bool, KeyPress...) stay below every other header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace platform::ui {

namespace {

constexpr const char* kWay = "an X11 key grab";

// The modifiers a shortcut may name; Caps Lock and Num Lock are grabbed in
// every combination, so that either being on does not hide the shortcut.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kNamedModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned XModifiers(unsigned flags) {
    unsigned mask = 0;
    if (flags & KeyTrigger::kShift) mask |= ShiftMask;
    if (flags & KeyTrigger::kCtrl) mask |= ControlMask;
    if (flags & KeyTrigger::kAlt) mask |= Mod1Mask;
    if (flags & KeyTrigger::kLogo) mask |= Mod4Mask;
    return mask;
}

// Xlib reports errors to one process-wide handler; a grab collects them
// only across its own round trip.
int g_grabErrors = 0;
int CountError(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) ++g_grabErrors;
    return 0;
}

}  // namespace

struct X11GlobalShortcuts::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

std::unique_ptr<X11GlobalShortcuts> X11GlobalShortcuts::Open(const std::string& display, std::string& error) {
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!connection->display) {
        const char* name = XDisplayName(display.empty() ? nullptr : display.c_str());
        error = std::string("cannot connect to the X server \"") + (name ? name : "") + "\"";
        return nullptr;
    }
    // A held key then repeats its press alone, without a release between.
    XkbSetDetectableAutoRepeat(connection->display, True, nullptr);
    return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(connection)));
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_connection->display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    m_notifier.reset();
    UngrabAll();
}

std::string X11GlobalShortcuts::Way() const { return kWay; }

void X11GlobalShortcuts::SetHandler(Handler handler) { m_handler = std::move(handler); }

void X11GlobalShortcuts::UngrabAll() {
    Display* display = m_connection->display;
    const Window root = DefaultRootWindow(display);
    for (const Grab& grab : m_grabs)
        for (const unsigned lock : kLockVariants) XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | lock, root);
    XSync(display, False);
    m_grabs.clear();
    m_held.clear();
}

void X11GlobalShortcuts::Bind(const std::vector<GlobalShortcut>& shortcuts, BindDone done) {
    UngrabAll();
    Display* display = m_connection->display;
    const Window root = DefaultRootWindow(display);
    ShortcutBindOutcome outcome;
    const auto refuse = [&outcome](const GlobalShortcut& s, const char* why) {
        if (!outcome.error.empty()) outcome.error += "\n";
        outcome.error += s.description + " (" + s.keys + "): " + why;
    };
    for (const GlobalShortcut& shortcut : shortcuts) {
        if (shortcut.keys.empty()) continue;
        const std::optional<KeyTrigger> trigger = ParseKeyTrigger(shortcut.keys);
        const KeySym keysym = trigger ? XStringToKeysym(trigger->keysym.c_str()) : NoSymbol;
        const KeyCode keycode = keysym != NoSymbol ? XKeysymToKeycode(display, keysym) : 0;
        if (keycode == 0) {
            refuse(shortcut, "this keyboard has no such key");
            continue;
        }
        const Grab grab{shortcut.id, keycode, XModifiers(trigger->modifiers)};
        g_grabErrors = 0;
        XErrorHandler previous = XSetErrorHandler(CountError);
        for (const unsigned lock : kLockVariants)
            XGrabKey(display, keycode, grab.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (g_grabErrors != 0) {
            // Some variants may have been granted; give them back.
            for (const unsigned lock : kLockVariants) XUngrabKey(display, keycode, grab.modifiers | lock, root);
            XSync(display, False);
            refuse(shortcut, "another program already uses these keys");
            continue;
        }
        m_grabs.push_back(grab);
        outcome.triggers.emplace_back(shortcut.id, shortcut.keys);
    }
    done(outcome);
}

void X11GlobalShortcuts::ReadEvents() {
    Display* display = m_connection->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const unsigned keycode = event.xkey.keycode;
        if (event.type == KeyRelease) {
            // Whatever modifiers were let go first, the release ends its press.
            for (auto held = m_held.begin(); held != m_held.end(); ++held) {
                if (held->keycode != keycode) continue;
                const std::string id = held->id;
                m_held.erase(held);
                if (m_handler) m_handler(id, false);
                break;
            }
            continue;
        }
        const unsigned modifiers = event.xkey.state & kNamedModifiers;
        for (const Grab& grab : m_grabs) {
            if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
            bool held = false;
            for (const Grab& h : m_held) held = held || h.keycode == keycode;
            if (!held) m_held.push_back(grab);
            if (m_handler) m_handler(grab.id, true);
            break;
        }
    }
}

}  // namespace platform::ui

#include "platform/ui/shortcuts/KeyTrigger.h"

#include <QKeySequence>

namespace platform::ui {

namespace {

struct NamedKey {
    int qtKey;
    const char* keysym;
};

// Keys whose keysym name is not their character.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Left, "Left"},       {Qt::Key_Right, "Right"},       {Qt::Key_Up, "Up"},
    {Qt::Key_Down, "Down"},       {Qt::Key_Home, "Home"},         {Qt::Key_End, "End"},
    {Qt::Key_PageUp, "Prior"},    {Qt::Key_PageDown, "Next"},     {Qt::Key_Insert, "Insert"},
    {Qt::Key_Delete, "Delete"},   {Qt::Key_Space, "space"},       {Qt::Key_Plus, "plus"},
    {Qt::Key_Minus, "minus"},     {Qt::Key_Equal, "equal"},       {Qt::Key_Comma, "comma"},
    {Qt::Key_Period, "period"},   {Qt::Key_Slash, "slash"},       {Qt::Key_Backslash, "backslash"},
    {Qt::Key_Semicolon, "semicolon"}, {Qt::Key_Apostrophe, "apostrophe"}, {Qt::Key_BracketLeft, "bracketleft"},
    {Qt::Key_BracketRight, "bracketright"}, {Qt::Key_QuoteLeft, "grave"}, {Qt::Key_Asterisk, "asterisk"},
    {Qt::Key_Pause, "Pause"},     {Qt::Key_Print, "Print"},       {Qt::Key_Return, "Return"},
    {Qt::Key_Enter, "KP_Enter"},  {Qt::Key_Tab, "Tab"},           {Qt::Key_Backspace, "BackSpace"},
};

// Numeric-pad keys, which QKeySequence marks with the keypad modifier.
constexpr NamedKey kKeypadKeys[] = {
    {Qt::Key_Plus, "KP_Add"}, {Qt::Key_Minus, "KP_Subtract"}, {Qt::Key_Asterisk, "KP_Multiply"},
    {Qt::Key_Slash, "KP_Divide"}, {Qt::Key_Period, "KP_Decimal"},
};

constexpr int kLastFunctionKey = 35;

std::string KeysymName(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return "KP_" + std::to_string(key - Qt::Key_0);
        for (const NamedKey& k : kKeypadKeys)
            if (k.qtKey == key) return k.keysym;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key < Qt::Key_F1 + kLastFunctionKey) return "F" + std::to_string(key - Qt::Key_F1 + 1);
    for (const NamedKey& k : kNamedKeys)
        if (k.qtKey == key) return k.keysym;
    return {};
}

}  // namespace

std::optional<KeyTrigger> ParseKeyTrigger(const std::string& keys) {
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(keys), QKeySequence::PortableText);
    if (sequence.isEmpty()) return std::nullopt;
    const QKeyCombination chord = sequence[0];
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    KeyTrigger trigger;
    trigger.keysym = KeysymName(chord.key(), mods.testFlag(Qt::KeypadModifier));
    if (trigger.keysym.empty()) return std::nullopt;
    if (mods.testFlag(Qt::ShiftModifier)) trigger.modifiers |= KeyTrigger::kShift;
    if (mods.testFlag(Qt::ControlModifier)) trigger.modifiers |= KeyTrigger::kCtrl;
    if (mods.testFlag(Qt::AltModifier)) trigger.modifiers |= KeyTrigger::kAlt;
    if (mods.testFlag(Qt::MetaModifier)) trigger.modifiers |= KeyTrigger::kLogo;
    return trigger;
}

std::string PortalTriggerText(const KeyTrigger& trigger) {
    static constexpr std::pair<unsigned, const char*> kWords[] = {
        {KeyTrigger::kShift, "SHIFT"}, {KeyTrigger::kCtrl, "CTRL"}, {KeyTrigger::kAlt, "ALT"}, {KeyTrigger::kLogo, "LOGO"}};
    std::string text;
    for (const auto& [flag, word] : kWords)
        if (trigger.modifiers & flag) text += std::string(word) + "+";
    return text + trigger.keysym;
}

}  // namespace platform::ui

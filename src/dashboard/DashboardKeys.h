#pragma once
// Qt key events as the virtual-key codes of the Dashboard's keyboard table.
// Numeric-pad keys carry Qt::KeypadModifier; the main keyboard's plus key is
// the "=" key, which gives Key_Plus with Shift, and minus gives Key_Underscore.
//
// Thread rule: none (pure). Lock rule: none.
class QKeyEvent;

namespace dashboard {

inline constexpr int kVkShift = 16;
inline constexpr int kVkEnd = 35;
inline constexpr int kVkHome = 36;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;
inline constexpr int kVkDigit0 = 48;  // the main keyboard's digits follow in order
inline constexpr int kVkDigit1 = 49;
inline constexpr int kVkDigit9 = 57;
inline constexpr int kVkNumpad0 = 96;  // numeric-pad digits follow in order
inline constexpr int kVkNumpad1 = 97;
inline constexpr int kVkNumpad2 = 98;
inline constexpr int kVkNumpad4 = 100;
inline constexpr int kVkNumpad6 = 102;
inline constexpr int kVkNumpad7 = 103;
inline constexpr int kVkNumpad8 = 104;
inline constexpr int kVkAdd = 107;
inline constexpr int kVkSubtract = 109;
inline constexpr int kVkOemPlus = 187;
inline constexpr int kVkOemMinus = 189;

// The virtual-key code of the event's key, or 0 for a key the table lacks.
int VirtualKeyOf(const QKeyEvent& event);
int VirtualKeyOf(int qtKey, bool keypad);

}  // namespace dashboard

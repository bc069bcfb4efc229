#pragma once
// A two-state button drawn from bitmaps (unchecked, checked, disabled) with
// an optional shape from a mask. A left click while enabled toggles it and
// sends WM_DASH_MODE to the parent: 0 when it became checked, 1 when it
// became unchecked. The owner sets the state from the device with SetChecked.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QPixmap>
#include <QRegion>
#include <string>

#include "platform/ui/CWnd.h"

class CMyCheckButton : public platform::ui::CWnd {
public:
    static constexpr int kNotifyChecked = 0;
    static constexpr int kNotifyUnchecked = 1;

    // Tooltip texts of the two states; "Unchecked" and "Checked" when none.
    CMyCheckButton(const char* uncheckedText = nullptr, const char* checkedText = nullptr);

    bool Create(platform::ui::CWnd* parent, int unchecked, int checked, int mask, int disabled, int x, int y,
                int id, bool rectangular);

    // 0 unchecked, 1 checked; any other value is remembered but draws nothing.
    void SetChecked(int state);
    void Redraw();
    void SetDisabled(bool disabled);

    int IsChecked() const { return m_checked; }
    bool IsDisabled() const { return m_disabled != 0; }
    int Id() const { return m_id; }
    QRegion Shape() const;
    // The tooltip text for the current state.
    const std::string& CurrentText() const { return m_checked ? m_checkedText : m_uncheckedText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_unchecked, m_checkedPicture, m_disabledPicture;
    int m_id = 0;
    int m_checked = 0;
    int m_disabled = 0;
    std::string m_uncheckedText;
    std::string m_checkedText;
    bool m_rectangular = true;
    platform::HWND m_parent = nullptr;
};

#include "ptz/PresetMove.h"

#include <cmath>

void PresetMove::Begin(const DigitalPosition& from, const DigitalPosition& to, std::uint32_t startMs,
                       std::uint32_t durationMs) {
    m_from = from;
    m_to = to;
    m_startMs = startMs;
    m_durationMs = durationMs;
    m_active = true;
}

double PresetMove::Ease(double t) {
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    // Cubic ease-in-out: the speed is zero at both ends and greatest halfway.
    return t < 0.5 ? 4.0 * t * t * t : 1.0 - std::pow(-2.0 * t + 2.0, 3.0) / 2.0;
}

bool PresetMove::Sample(std::uint32_t nowMs, DigitalPosition& position) {
    if (!m_active) return false;
    // Unsigned difference: right across the wrap of the tick.
    const std::uint32_t elapsed = nowMs - m_startMs;
    if (m_durationMs == 0 || elapsed >= m_durationMs) {
        position = m_to;
        m_active = false;
        return true;
    }
    const double share = Ease(static_cast<double>(elapsed) / static_cast<double>(m_durationMs));
    const auto between = [share](double a, double b) { return a + (b - a) * share; };
    position.zoom = static_cast<float>(between(m_from.zoom, m_to.zoom));
    position.panX = static_cast<std::int32_t>(std::lround(between(m_from.panX, m_to.panX)));
    position.panY = static_cast<std::int32_t>(std::lround(between(m_from.panY, m_to.panY)));
    return true;
}

#pragma once
// A recalled preset's way from where the digital window is to where the
// preset has it, over a set time and eased at both ends, so a recall glides
// instead of jumping. Sampled once per frame; a new command ends it where it
// has got to, and a new recall starts from there.
//
// Thread rule: the owner's (PanTiltZoomWrapper guards it with its preset lock). Lock rule: none of its own.
#include <cstdint>

// How long a recall takes unless the user chose otherwise.
inline constexpr std::uint32_t kDefaultPresetMoveMs = 1000;

struct DigitalPosition {
    float zoom = 1.0f;
    std::int32_t panX = 0;
    std::int32_t panY = 0;
};

class PresetMove {
public:
    // From `from` at `startMs` to `to` at startMs + durationMs; a duration of
    // 0 arrives on the next sample.
    void Begin(const DigitalPosition& from, const DigitalPosition& to, std::uint32_t startMs, std::uint32_t durationMs);
    void Cancel() { m_active = false; }
    bool Active() const { return m_active; }
    // The position at `nowMs` (a millisecond tick that may wrap); the move
    // ends once it has given the target. False when no move runs.
    bool Sample(std::uint32_t nowMs, DigitalPosition& position);

    // The eased share of the way at `t` (0..1): slow off, slow in.
    static double Ease(double t);

private:
    bool m_active = false;
    DigitalPosition m_from;
    DigitalPosition m_to;
    std::uint32_t m_startMs = 0;
    std::uint32_t m_durationMs = 0;
};

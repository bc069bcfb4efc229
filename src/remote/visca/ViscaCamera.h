#pragma once
// One VISCA camera as a controller sees it: each datagram becomes the
// Dashboard messages that the web remote sends for the same command (so it
// drives whichever zoom and pan method is active), and the answer is the
// protocol's acknowledge and completion, an inquiry's data, or its error.
// Permissions are the web remote's: pan and tilt, zoom, and both for
// presets. A malformed datagram gets the syntax error and changes nothing.
//
// A pan/tilt drive runs until its stop: while Driving(), the owner calls
// Tick every kDriveTickMs, and each tick moves by the drive's speed, as a
// drag on the Dashboard's pad does. A zoom drive holds the Dashboard's zoom
// button down until the stop.
//
// Every message is sent, not posted: the Dashboard serves sends before posts,
// so only sends keep a release ahead of the zoom-to that follows it, and a
// busy Dashboard slows the controller down instead of piling up drive steps.
//
// Thread rule: one thread (the server's) for all calls.
// Lock rule: none of its own; the sends go through the owner's SendGroup,
// which the owner calls off before it waits for this thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/message/SendGroup.h"
#include "remote/visca/ViscaMessage.h"

namespace visca {

// A tick a little faster than a 25 frames/s picture, so that a drive moves on every frame.
inline constexpr std::uint32_t kDriveTickMs = 30;
// Picture pixels a drive moves per tick at speed 1; the speed multiplies it.
inline constexpr int kDrivePixelsPerSpeed = 1;
// The digital zoom factor at the zoom position's ends, in tenths as WM_DASH_ZOOMTO takes it.
inline constexpr int kWideTenths = 10;
inline constexpr int kTeleTenths = 30;

class ViscaCamera {
public:
    explicit ViscaCamera(platform::SendGroup& sends) : m_sends(sends) {}

    // The replies to one datagram, in the order they go out; none for an empty one.
    std::vector<Bytes> Handle(const std::uint8_t* data, std::size_t size);
    // The same for one bare VISCA message as the TCP form carries it (no
    // header; a command or an inquiry by its second byte): bare replies.
    std::vector<Bytes> HandleMessage(const std::uint8_t* message, std::size_t size);

    bool Driving() const { return m_dx != 0 || m_dy != 0; }
    void Tick();

    // Ends a drive and lets go of a held zoom button.
    void StopAll();
    // The same once the sends are called off (the server stops): the release is posted.
    void LetGo();

private:
    Bytes Carry(const Command& command);
    Bytes Answer(const Command& command);
    bool Allowed(const Command& command) const;
    void ReleaseZoom();
    bool SendToDashboard(platform::UINT message, platform::WPARAM first, platform::LPARAM second,
                         platform::LRESULT* result);
    void Deliver(platform::UINT message, platform::WPARAM first, platform::LPARAM second);

    platform::SendGroup& m_sends;
    int m_dx = 0;  // the drive's move per tick: right and up are positive
    int m_dy = 0;
    int m_heldZoomButton = 0;  // the zoom button held down, 0 for none
};

// The zoom position of a digital zoom percentage (100 at the wide end), and
// the zoom factor in tenths for a position.
std::uint16_t ZoomPositionOfPercent(int percent);
int ZoomTenthsOfPosition(std::uint16_t position);

}  // namespace visca

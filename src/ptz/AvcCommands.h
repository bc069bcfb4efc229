#pragma once
// The camcorder operations of the pan/tilt/zoom layer: optical zoom, focus,
// auto focus and the tape's record mode through the camcorder's external
// transport, and the check whether a capture device is a camcorder that
// zooms on command.
//
// Results are true/false. Every operation on an absent transport does
// nothing and gives false; the camcorder's answers to control commands are
// not examined (a camcorder that refuses simply does not move).
// Thread rule: the thread that created the transport's filter (the command layer's control thread, or the device dialog's worker for SupportsOpticalZoom).
// Lock rule: none; the operations keep no state.
#include "platform/media/IAMExtTransport.h"
#include "platform/media/IBaseFilter.h"
#include "video/DeviceRecord.h"

// Direction by sign: positive zooms in (tele), negative out (wide), zero stops.
bool AvcZoom(platform::IAMExtTransport* transport, int direction);
// Positive focuses far, negative near, zero stops.
bool AvcFocus(platform::IAMExtTransport* transport, int direction);
bool AvcSetAutoFocus(platform::IAMExtTransport* transport, bool on);
// True only when the status call succeeds and the camcorder says on.
bool AvcGetAutoFocus(platform::IAMExtTransport* transport);
// True when the capability status call succeeds and reports the zoom command.
bool AvcSupportsZoom(platform::IAMExtTransport* transport);

// Record (on) or record-pause (off).
bool SetRecordMode(platform::IAMExtTransport* transport, bool on);
// state: 1 recording, 0 record-pause, -1 any other mode or a failed call;
// true when the call succeeded.
bool GetRecordMode(platform::IAMExtTransport* transport, int& state);

// True when an output pin of the filter offers a "dvsd" or "DVSD" subtype.
bool HasDvOutput(platform::IBaseFilter* filter);
// Binds the device's video input filter by path and asks it for DV output,
// an external transport and the zoom capability; releases all it bound.
bool SupportsOpticalZoom(const DeviceRecord& record);

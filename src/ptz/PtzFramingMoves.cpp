#include "ptz/PtzFramingMoves.h"

#include "ptz/PanTiltZoomWrapper.h"

void PtzFramingMoves::Pan(int step) {
    if (step > 0) m_ptz.PanRight(step);
    else if (step < 0) m_ptz.PanLeft(-step);
}

void PtzFramingMoves::Tilt(int step) {
    if (step > 0) m_ptz.TiltUp(step);
    else if (step < 0) m_ptz.TiltDown(-step);
}

void PtzFramingMoves::ZoomStep(int direction) {
    m_ptz.ZoomStart(direction);
    m_ptz.ZoomStop();
}

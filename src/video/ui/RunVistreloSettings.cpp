#include "video/ui/RunVistreloSettings.h"

#include "store/SettingsStore.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "video/CaptureGlobals.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"
#include "video/ui/CVistreloSettings.h"

bool RunVistreloSettings(CCameraTest& window) {
    PanTiltZoomWrapper* ptz = window.PanTiltZoom();
    dshow* graph = window.Graph();
    CVistreloSettings dialog(&window);
    dialog.SetGraph(graph);
    dialog.SetPanTiltZoom(ptz);
    if (dialog.DoModal() != platform::IDOK) return false;

    if (ptz) {
        ptz->SetZoomQuality(dialog.Quality());
        ptz->SetFitHeight(dialog.ScaleVideo());
    }
    const bool sizeChanged = OutputWidth != dialog.OutputWidth() || OutputHeight != dialog.OutputHeight();
    OutputWidth = dialog.OutputWidth();
    OutputHeight = dialog.OutputHeight();
    SaveSplitterSettings(OutputWidth, OutputHeight, dialog.ScaleVideo() ? 1 : 0, dialog.Quality());

    // A new capture format needs the rebuild as well: our capture pins take a
    // format only while they are not connected, so the dialog's own apply on
    // the running graph is refused and the build applies it instead.
    if ((sizeChanged || dialog.FormatStored()) && graph && graph->Rebuild()) window.RefitPreview();
    return true;
}

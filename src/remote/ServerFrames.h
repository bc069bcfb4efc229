#pragma once
// The pictures the web server hands out: the shared JPEG of the current frame
// that image requests answer with, and the live stream's fan-out, whose
// frames are those same shared encodings.
//
// Thread rule: any connection thread; the fan-out's producer thread calls
// CurrentFrameJpeg too. Lock rule: CurrentFrameJpeg takes the image lock while
// the Dashboard encodes, and the image share's lock, never both at once.
#include "platform/message/Window.h"
#include "remote/MjpegFanout.h"
#include "remote/SharedImage.h"

namespace remote {

// The JPEG of the current output frame, shared with the requests of other
// viewers that arrive while it is made or shortly after (SharedImage); empty
// when the Dashboard has none. The image buffer is held only until the bytes
// are copied, so a slow browser holds up no other request.
SharedImage::Bytes CurrentFrameJpeg(platform::HWND dashboard);

// The live stream of the web server. Its source gives no picture while there
// is no Dashboard or the remote image is not allowed.
MjpegFanout& ServerStream();

}  // namespace remote

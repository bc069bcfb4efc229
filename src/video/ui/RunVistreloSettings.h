#pragma once
// "Vistrelo Settings" of the camera test window: the output settings dialog
// over the window and, after OK, its results applied: the command layer's
// quality and stretching, the output size, the saved splitter settings, and a
// rebuilt graph when the picture must change.
//
// Thread rule: GUI thread only. Lock rule: none.
class CCameraTest;

// True when the dialog ended with OK.
bool RunVistreloSettings(CCameraTest& window);

#pragma once

// Whether the phone's active window has a bottom safe-area inset (the home indicator); bottom
// controls are lifted by it. NO on a device that is not a phone. Main thread.
bool KVHasBottomSafeAreaInset();

#pragma once

#include "KVPhotoPickerConfig.h"

#include <platform/ui/PopupAlertController.h>

// What the account screens share for pictures. Main thread.

// The picture list's configuration of these screens: pictures only, at most maxNum, no
// editing, "确定" and the theme's button colours.
KVPhotoPickerConfig kv_picturePickerConfig(qint64 maxNum);
// An action sheet of the pop-up controller without title or message, presented in the custom
// style (the app's automatic full-screen style off); the caller adds the actions.
platform::PopupAlertController *kv_plainActionSheet();

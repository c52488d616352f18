#pragma once

// Pictures the account screens store (camera photos) go to the signed-in user's picture
// folder. Installs that folder for the photo picker's storage; any number of calls. Main thread.
void kv_usePerUserPhotoFolder();

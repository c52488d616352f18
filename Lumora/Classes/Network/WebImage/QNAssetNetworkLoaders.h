#pragma once

// Gives the store's assets (QNAsset) their web side: the shared picture cache, picture
// downloads through the picture downloader (kept in the cache under their address) and file
// downloads through KVNetwork. Called once at start-up (and by tests), on the main thread.
void installQNAssetNetworkLoaders();

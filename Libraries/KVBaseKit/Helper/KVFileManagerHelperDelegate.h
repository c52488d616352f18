#pragma once

#include <QtGlobal>

#include <optional>

// Supplies the uid of the signed-in user to KVFileManagerHelper. The helper holds it weakly:
// a delegate that goes away unregisters itself.
class KVFileManagerHelperDelegate {
public:
    virtual ~KVFileManagerHelperDelegate();

    // The signed-in user's uid, asked on the calling thread each time a current-user path is
    // built (never cached). None - the default - means the delegate does not answer, and the
    // current-user paths fall back to the Caches directory.
    virtual std::optional<qint32> fileManagerCurrentUserUid() { return std::nullopt; }
};

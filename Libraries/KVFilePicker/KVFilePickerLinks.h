#pragma once

#include <functional>

class KVDocumentManager;

// What the file picker uses besides its data source and delegate. Main thread.
struct KVFilePickerLinks {
    // The document manager a picked document goes through, asked at each pick; none: the one
    // in use (KVDocumentManager::shared()).
    std::function<KVDocumentManager &()> documents;
};

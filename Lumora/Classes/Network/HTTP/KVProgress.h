#pragma once

#include <QtGlobal>

// Progress of one transfer, in bytes. The total is -1 while unknown.
struct KVProgress {
    qint64 completedUnitCount = 0;
    qint64 totalUnitCount = -1;

    double fractionCompleted() const
    {
        return totalUnitCount > 0 ? double(completedUnitCount) / double(totalUnitCount) : 0.0;
    }
};

#pragma once

#include "VideoFragment.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <map>
#include <optional>

namespace conference {

// Puts the peer's frames together from their pieces. A frame is handed on whole only, in
// order: one still missing pieces when a later frame is whole is dropped, and so is any piece of
// a frame older than the last one handed on. Engine thread.
class VideoReassembler {
public:
    // The frame's JPEG when this piece completed it.
    std::optional<QByteArray> push(const VideoFragment &fragment);

    quint64 framesWhole() const { return m_whole; }
    quint64 framesDropped() const { return m_dropped; }

private:
    struct Partial {
        QList<QByteArray> pieces;
        int have = 0;
    };

    bool m_any = false;
    qint64 m_highest = 0;      // unwrapped frame numbers
    qint64 m_lastWhole = -1;
    std::map<qint64, Partial> m_partial;
    quint64 m_whole = 0;
    quint64 m_dropped = 0;
    int m_staleRun = 0; // pieces of past frames in a row
};

} // namespace conference

#include "VideoReassembler.h"

namespace conference {

namespace {
// Frames kept open at once: a piece of a frame this far behind the newest will not be waited for.
constexpr qint64 kOpenFrames = 8;
// Pieces of past frames in a row (some frames' worth) after which the numbering is taken as new.
constexpr int kStaleToRestart = 64;
} // namespace

std::optional<QByteArray> VideoReassembler::push(const VideoFragment &fragment)
{
    if (m_staleRun > kStaleToRestart) {
        // Everything for a while was of frames long past: the peer numbers its frames anew.
        m_any = false;
        m_lastWhole = -1;
        m_dropped += m_partial.size();
        m_partial.clear();
        m_staleRun = 0;
    }
    qint64 frame = fragment.frame;
    if (!m_any) {
        m_any = true;
        m_highest = frame;
    } else {
        frame = m_highest + qint16(quint16(fragment.frame - quint16(m_highest)));
        m_highest = std::max(m_highest, frame);
    }
    if (frame <= m_lastWhole || frame <= m_highest - kOpenFrames) {
        ++m_staleRun;
        return std::nullopt;
    }
    m_staleRun = 0;

    Partial &partial = m_partial[frame];
    if (partial.pieces.isEmpty())
        partial.pieces.resize(fragment.count);
    if (partial.pieces.size() != fragment.count || !partial.pieces[fragment.index].isNull())
        return std::nullopt; // a piece count that disagrees, or a piece already there
    partial.pieces[fragment.index] = fragment.data;
    if (++partial.have < fragment.count) {
        // Frames left too far behind will not be finished.
        for (auto it = m_partial.begin(); it != m_partial.end() && it->first <= m_highest - kOpenFrames;) {
            ++m_dropped;
            it = m_partial.erase(it);
        }
        return std::nullopt;
    }

    QByteArray jpeg;
    for (const QByteArray &piece : partial.pieces)
        jpeg.append(piece);
    // The frames before this one that are still incomplete are too late now.
    for (auto it = m_partial.begin(); it != m_partial.end() && it->first < frame;) {
        ++m_dropped;
        it = m_partial.erase(it);
    }
    m_partial.erase(frame);
    m_lastWhole = frame;
    ++m_whole;
    return jpeg;
}

} // namespace conference

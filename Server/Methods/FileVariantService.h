#pragma once

#include "LumoraServer.h"
#include "ServerConfig.h"

#include <QHash>
#include <QList>
#include <QRegularExpressionMatch>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace lumora {

// Sized variants of the stored files, as the app asks for them by address, made from the
// stored file on first request and kept (in the files folder's "variants" folder, owner-only):
//   <name>.<ext>_<W>x<H>.<ext>          a picture within W × H (never enlarged), in its own
//   <name>.<ext>_<W>x<H>_<q>.<ext>      format at quality q (90 when none): "_960x960",
//                                       "_960x960_90", "_960x960_40"
//   <name>.gif_<W>x<H>.gif              an animated picture within W × H, every frame kept
//   <video>_<W>x<H>.jpg                 a video's poster: its frame at 0.1 s, upright, filling
//                                       exactly W × H (the bubble it is shown in)
//   <video>_<W>x<H>_<q>.jpg             that frame within W × H at quality q
// The box is one the app asks for (960 × 960 for a still picture, 240 × 240 for an animated one;
// a video's poster filling its bubble: up to 512 × 512, at most 8 kept per video), the quality
// 90 or 40, and the variant's extension the stored file's own (a video's poster: jpg), so a file
// has a few variants at most: a still's "_960x960" is its "_960x960_90", and where the format has
// no qualities (PNG) its quality forms are one file, compressed. A variant is never larger than
// its file: one that would be is answered with the file itself (nothing kept). The variants kept
// hold at most VariantLimits::keptBytes (what earlier runs kept included), the oldest going first;
// a picture is measured from its header before any decoding, and one of more than
// VariantLimits::maxSourcePixels (an animated one: frames times pixels) gets none, as a variant
// would take the disk below the store's reserve (LumoraServer::filesHaveRoomFor) gets none. Any other
// name, a stored file that is missing or not such a picture or video: no variant (404). Made on the HTTP side's variant workers, never on the thread serving files;
// different variants are made at once, and one asked for again while it is being made is
// waited for, not made twice.
class FileVariantService {
public:
    explicit FileVariantService(LumoraServer &server);
    ~FileVariantService();
    FileVariantService(const FileVariantService &) = delete;
    FileVariantService &operator=(const FileVariantService &) = delete;

    // The variant's path, made now when it is not kept yet; empty when there is none. Any thread
    // (the variant workers).
    QString variantPath(const QString &name);
    // Variants made so far (not counting those served from the folder).
    int madeCount() const { return m_made.load(); }

    // Tests: called on the worker as a variant starts being made, with no lock of this service
    // held, so that a test can hold it there; null: none. Set before variants are asked for.
    using Gate = std::function<void(const QString &name)>;
    void setGate(Gate gate);
    // Askers waiting now for a variant that another worker is making (tests).
    int waitingAskers() const;
    // The bytes of the variants kept now.
    qint64 keptBytes() const;

private:
    QString make(const QRegularExpressionMatch &match, const QString &target);
    // The file a variant's name is kept as.
    static QString keptName(const QRegularExpressionMatch &match);
    // Under m_mutex: counts a kept variant (last in age), and removes the oldest while the kept
    // bytes are above the budget, sparing one.
    void keep(const QString &path, qint64 bytes);
    void evictOver(const QString &spare);
    void refuseSource(const QString &name, const QSize &size);

    LumoraServer &m_server;
    QString m_folder;
    const VariantLimits m_limits;
    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_madeOne;
    std::set<QString> m_making; // the variants' paths being made now
    int m_waiting = 0;
    Gate m_gate;
    std::atomic<int> m_made{0};
    // Whether "not kept: no room" was logged since a variant was last kept: logged once a spell.
    std::atomic<bool> m_loggedNoRoom{false};
    QHash<QString, qint64> m_keptSizes; // by path
    QList<QString> m_keptOrder;         // oldest first
    qint64 m_keptBytes = 0;
    QSet<QString> m_asSource;           // variants' paths answered with their file
};

} // namespace lumora

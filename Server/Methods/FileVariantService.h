#pragma once

#include "LumoraServer.h"

#include <QRegularExpressionMatch>
#include <QString>

#include <atomic>
#include <mutex>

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
// The box is one the app asks for (960 × 960 or 240 × 240; a video's poster filling its bubble:
// up to 512 × 512, at most 8 kept per video), the quality 90 or 40, and the variant's extension
// the stored file's own (a video's poster: jpg), so a file has a few variants at most. Any other name, a stored file that is missing or not such a picture or video: no
// variant (404). Made on the HTTP side's variant workers, never on the thread serving files.
class FileVariantService {
public:
    explicit FileVariantService(LumoraServer &server);
    ~FileVariantService();
    FileVariantService(const FileVariantService &) = delete;
    FileVariantService &operator=(const FileVariantService &) = delete;

    // The variant's path, made now when it is not kept yet; empty when there is none.
    QString variantPath(const QString &name);
    // Variants made so far (not counting those served from the folder).
    int madeCount() const { return m_made.load(); }

private:
    QString make(const QRegularExpressionMatch &match, const QString &target);

    LumoraServer &m_server;
    QString m_folder;
    std::mutex m_mutex;
    std::atomic<int> m_made{0};
};

} // namespace lumora

#include "LumoraScreenshotPng.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Compressed data goes out in IDAT chunks of this size.
constexpr size_t kChunkBytes = 64 * 1024;

void putBigEndian(std::vector<unsigned char> &out, quint32 value)
{
    out.push_back(static_cast<unsigned char>(value >> 24));
    out.push_back(static_cast<unsigned char>(value >> 16));
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

class PngFile {
public:
    explicit PngFile(const QString &path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    bool write(const unsigned char *data, size_t size)
    {
        return m_file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
    }
    // Length, type, data, and the CRC of type and data.
    bool chunk(const char type[4], const unsigned char *data, size_t size)
    {
        std::vector<unsigned char> head;
        putBigEndian(head, quint32(size));
        head.insert(head.end(), type, type + 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
        if (size > 0)
            crc = crc32(crc, data, uInt(size));
        std::vector<unsigned char> tail;
        putBigEndian(tail, quint32(crc));
        return write(head.data(), head.size()) && (size == 0 || write(data, size)) && write(tail.data(), tail.size());
    }
    bool close()
    {
        const bool flushed = m_file.flush();
        m_file.close();
        return flushed && m_file.error() == QFileDevice::NoError;
    }

private:
    QFile m_file;
};

// Rows are deflated in bands of this many, each thread taking the next band as it finishes one
// (a window's rows differ much in cost).
constexpr int kBandRows = 32;

// A band of rows as RGB, each after the "sub" filter (a byte less the same byte of the pixel to
// its left), deflated at the quickest level as raw deflate data. The last band ends the data;
// another ends on a byte boundary without ending it, so the bands' data join into one stream.
struct Band {
    std::vector<unsigned char> deflated;
    uLong adler = adler32(0, nullptr, 0);
    size_t length = 0; // filtered bytes in
    bool ok = false;
};

// One thread's deflate state, reset for each band it takes.
class BandDeflater {
public:
    BandDeflater() { m_ready = deflateInit2(&m_stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~BandDeflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    BandDeflater(const BandDeflater &) = delete;
    BandDeflater &operator=(const BandDeflater &) = delete;

    Band deflateRows(const QImage &image, int firstRow, int endRow, bool last)
    {
        Band band;
        if (!m_ready || deflateReset(&m_stream) != Z_OK)
            return band;
        const int width = image.width();
        m_row.resize(1 + size_t(width) * 3);
        bool ok = true;
        for (int y = firstRow; y < endRow && ok; ++y) {
            const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            unsigned char *p = m_row.data();
            *p++ = 1; // sub
            unsigned char r = 0, g = 0, b = 0;
            for (int x = 0; x < width; ++x) {
                const QRgb pixel = pixels[x];
                const auto red = static_cast<unsigned char>(qRed(pixel));
                const auto green = static_cast<unsigned char>(qGreen(pixel));
                const auto blue = static_cast<unsigned char>(qBlue(pixel));
                *p++ = static_cast<unsigned char>(red - r);
                *p++ = static_cast<unsigned char>(green - g);
                *p++ = static_cast<unsigned char>(blue - b);
                r = red;
                g = green;
                b = blue;
            }
            band.adler = adler32(band.adler, m_row.data(), uInt(m_row.size()));
            band.length += m_row.size();
            m_stream.next_in = m_row.data();
            m_stream.avail_in = uInt(m_row.size());
            ok = pump(band, Z_NO_FLUSH);
        }
        band.ok = ok && pump(band, last ? Z_FINISH : Z_SYNC_FLUSH);
        return band;
    }

private:
    bool pump(Band &band, int flush)
    {
        do {
            m_stream.next_out = m_out;
            m_stream.avail_out = sizeof m_out;
            if (deflate(&m_stream, flush) == Z_STREAM_ERROR)
                return false;
            band.deflated.insert(band.deflated.end(), m_out, m_out + (sizeof m_out - m_stream.avail_out));
        } while (m_stream.avail_out == 0);
        return true;
    }

    z_stream m_stream{};
    bool m_ready = false;
    std::vector<unsigned char> m_row;
    unsigned char m_out[16 * 1024];
};

} // namespace

struct LumoraScreenshotWriter::State {
    QImage image;
    QString path;
    int bandCount = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;
    std::vector<Band> bands;

    bool fast() const
    {
        return !image.isNull() && image.format() == QImage::Format_RGB32 && !image.colorSpace().isValid()
            && image.textKeys().isEmpty();
    }

    // Deflates bands until none is left to take.
    void work()
    {
        BandDeflater deflater;
        for (int i = next++; i < bandCount; i = next++) {
            const int rows = image.height();
            Band band = deflater.deflateRows(image, i * kBandRows, std::min(rows, (i + 1) * kBandRows), i == bandCount - 1);
            std::lock_guard lock(mutex);
            bands[size_t(i)] = std::move(band);
            if (++done == bandCount)
                allDone.notify_all();
        }
    }

    // The file: signature, header, resolution, the zlib stream (its header, the bands' data in
    // order, the Adler-32 of all), end.
    bool write()
    {
        {
            std::unique_lock lock(mutex);
            allDone.wait(lock, [this] { return done == bandCount; });
        }
        std::vector<unsigned char> data{0x78, 0x01}; // deflate, 32 KB window, quickest
        uLong adler = adler32(0, nullptr, 0);
        for (const Band &band : bands) {
            if (!band.ok)
                return false;
            data.insert(data.end(), band.deflated.begin(), band.deflated.end());
            adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        }
        putBigEndian(data, quint32(adler));

        PngFile file(path);
        if (!file.open() || !file.write(kSignature.data(), kSignature.size()))
            return false;
        std::vector<unsigned char> header;
        putBigEndian(header, quint32(image.width()));
        putBigEndian(header, quint32(image.height()));
        header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, no interlace
        if (!file.chunk("IHDR", header.data(), header.size()))
            return false;
        // The resolution, as Qt's writer keeps it.
        if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
            std::vector<unsigned char> physical;
            putBigEndian(physical, quint32(std::max(0, image.dotsPerMeterX())));
            putBigEndian(physical, quint32(std::max(0, image.dotsPerMeterY())));
            physical.push_back(1); // per metre
            if (!file.chunk("pHYs", physical.data(), physical.size()))
                return false;
        }
        for (size_t at = 0; at < data.size(); at += kChunkBytes) {
            if (!file.chunk("IDAT", data.data() + at, std::min(kChunkBytes, data.size() - at)))
                return false;
        }
        return file.chunk("IEND", nullptr, 0) && file.close();
    }
};

LumoraScreenshotWriter::LumoraScreenshotWriter(QImage image, QString path) : m_state(std::make_shared<State>())
{
    State &state = *m_state;
    state.image = std::move(image);
    state.path = std::move(path);
    if (state.fast()) {
        state.bandCount = std::max(1, (state.image.height() + kBandRows - 1) / kBandRows);
        state.bands.resize(size_t(state.bandCount));
    }
    m_thread = std::thread([state = m_state, &result = m_result] {
        if (!state->fast()) {
            QImageWriter writer(state->path, "png");
            writer.setQuality(80);
            result = writer.write(state->image);
            return;
        }
        state->work();
        result = state->write();
    });
}

LumoraScreenshotWriter::~LumoraScreenshotWriter()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool LumoraScreenshotWriter::wait()
{
    if (m_thread.joinable()) {
        m_state->work();
        m_thread.join();
    }
    return m_result;
}

bool writeLumoraScreenshotPng(const QImage &image, const QString &path) { return LumoraScreenshotWriter(image, path).wait(); }

/*
 * Turns GIF bytes or a list of images into a shared, read-only picture, and writes such a picture
 * back as a GIF. Both factories store premultiplied ARGB frames and apply the same rule to short
 * delays, so playback need not care about the source. Writing handles one frame at a time:
 * quantize() yields a palette and one index byte per pixel, and GifLzwWriter compresses the
 * indices straight into the output. The only state shared between pictures is an atomic count of
 * decode requests.
 */
#include "AnimatedImage.h"

#include "Image.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

#include <atomic>

namespace platform {

namespace {
std::atomic<quint64> g_gifDecodes{0};
}

quint64 AnimatedImage::gifDecodeCount() { return g_gifDecodes.load(std::memory_order_relaxed); }

std::shared_ptr<const AnimatedImage> AnimatedImage::animatedImageWithGIFData(const QByteArray &data)
{
    // Counted before the header check, so refused data counts too. Relaxed order is enough because
    // no other data depends on the counter.
    g_gifDecodes.fetch_add(1, std::memory_order_relaxed);
    if (!data.startsWith("GIF87a") && !data.startsWith("GIF89a"))
        return nullptr;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    if (!reader.canRead())
        return nullptr;
    // Refuse before decoding when the canvas alone says the frames cannot fit.
    const QSize canvas = reader.size();
    // An unknown size is -1 x -1, which would multiply to one pixel without the clamps. At 1000 x
    // 1000 a frame takes 4,000,000 bytes, so 16 frames fit the limit of 67,108,864 and 17 are
    // refused. When size or count is unknown, the running total in the loop takes over.
    const qint64 frameBytes = qint64(qMax(0, canvas.width())) * qMax(0, canvas.height()) * 4;
    const int expected = reader.imageCount();
    if (frameBytes > 0 && expected > 0 && frameBytes * expected > kMaximumDecodedBytes)
        return nullptr;

    std::shared_ptr<AnimatedImage> image(new AnimatedImage);
    qint64 decoded = 0;
    while (reader.canRead()) {
        QImage frame = reader.read();
        // Damaged data ends the picture here, and the frames read before it are kept.
        if (frame.isNull())
            break;
        const int delayMs = reader.nextImageDelay(); // of the frame just read
        decoded += frame.sizeInBytes();
        if (decoded > kMaximumDecodedBytes)
            return nullptr;
        const double delay = delayMs / 1000.0;
        image->m_frames.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // A delay of 10 ms becomes 0.1 s, while exactly 20 ms stays as it is.
        image->m_delays.append(delay < kMinimumDelay ? kDefaultDelay : delay);
    }
    if (image->m_frames.isEmpty())
        return nullptr;
    // Qt answers -1 for a picture that loops for ever, 0 for one without a loop extension
    // (played once) and the count otherwise.
    const int loops = reader.loopCount();
    // So -1 becomes 0, 0 becomes 1 and 3 stays 3.
    image->m_loopCount = loops < 0 ? 0 : qMax(1, loops);
    image->m_data = data;
    return image;
}

QSizeF AnimatedImage::size() const { return imageSize(posterImage()); }

} // namespace platform

namespace platform {

// One null frame refuses the whole list. A negative loop count is taken as 0, without end, and
// m_data stays empty because there is no source file.
std::shared_ptr<const AnimatedImage> AnimatedImage::animatedImageWithFrames(const QList<QImage> &frames,
                                                                            const QList<double> &delays, int loopCount)
{
    if (frames.isEmpty())
        return nullptr;
    std::shared_ptr<AnimatedImage> image(new AnimatedImage);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames[i].isNull())
            return nullptr;
        image->m_frames.append(frames[i].convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // Delays of 0.5 and 0.05 for four frames give 0.5, 0.05, 0.05, 0.05.
        const double delay = delays.isEmpty() ? kDefaultDelay : delays.value(i, delays.last());
        image->m_delays.append(delay < kMinimumDelay ? kDefaultDelay : delay);
    }
    image->m_loopCount = qMax(0, loopCount);
    return image;
}

namespace {

// Variable-width LZW codes of GIF image data, packed least significant bit first into
// sub-blocks of at most 255 bytes.
class GifLzwWriter {
public:
    GifLzwWriter(QByteArray &out, int minCodeSize) : m_out(out), m_minCodeSize(minCodeSize) {}

    // Extends the pending string while the table knows it, and otherwise writes its code and adds
    // the longer string. With a minimum code size of 8, clear is 256, end is 257 and the first new
    // code is 258; the indices 7, 7, 7 come out as 256, 7, 258, 257.
    void encode(const QByteArray &indices)
    {
        m_out.append(char(m_minCodeSize));
        const int clear = 1 << m_minCodeSize;
        const int end = clear + 1;
        resetTable();
        put(clear);
        // Negative means that no string is pending, which is the case only before the first index;
        // empty input therefore writes just the clear and end codes.
        int prefix = -1;
        for (const char c : indices) {
            const int k = uchar(c);
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            // Codes stay below 4096, so prefix and index together take at most 20 bits and each
            // pair has its own key.
            const quint32 key = (quint32(prefix) << 8) | quint32(k);
            const auto it = m_table.constFind(key);
            if (it != m_table.constEnd()) {
                prefix = *it;
                continue;
            }
            put(prefix);
            if (m_next < 4096) {
                // Starting at 9 bits, adding code 512 makes m_next 513, and the codes after it
                // take 10 bits.
                m_table.insert(key, m_next++);
                // The decoder widens its codes one code later than the encoder adds them.
                if (m_next > (1 << m_codeSize) && m_codeSize < 12)
                    ++m_codeSize;
            } else {
                // The clear code must go out at the current width, because the decoder returns to
                // the short width only after reading it. Resetting first would write it too
                // narrow.
                put(clear);
                resetTable();
            }
            prefix = k;
        }
        if (prefix >= 0)
            put(prefix);
        put(end);
        flushBits();
        m_out.append(char(0)); // block terminator
    }

private:
    void resetTable()
    {
        m_table.clear();
        m_codeSize = m_minCodeSize + 1;
        m_next = (1 << m_minCodeSize) + 2;
    }
    // Fewer than 8 bits are left over between calls and a code has at most 12, so 32 bits are
    // ample. At 9 bits, code 256 pushes byte 0x00 and leaves a single 1 bit.
    void put(int code)
    {
        m_bits |= quint32(code) << m_bitCount;
        m_bitCount += m_codeSize;
        while (m_bitCount >= 8) {
            pushByte(char(m_bits & 0xFF));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }
    // Pads the last partial byte with zero bits, then writes the unfinished sub-block behind its
    // length.
    void flushBits()
    {
        if (m_bitCount > 0)
            pushByte(char(m_bits & 0xFF));
        m_bits = 0;
        m_bitCount = 0;
        if (!m_block.isEmpty()) {
            m_out.append(char(m_block.size()));
            m_out.append(m_block);
            m_block.clear();
        }
    }
    // A sub-block goes out when it reaches 255 bytes, the largest length its leading byte can
    // hold.
    void pushByte(char b)
    {
        m_block.append(b);
        if (m_block.size() == 255) {
            m_out.append(char(255));
            m_out.append(m_block);
            m_block.clear();
        }
    }

    QByteArray &m_out;
    int m_minCodeSize;
    int m_codeSize = 0;
    int m_next = 0;
    QHash<quint32, int> m_table;
    quint32 m_bits = 0;
    int m_bitCount = 0;
    QByteArray m_block;
};

void appendLE16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// A palette of at most 255 colours for the frame (index 255 is transparent) and the frame's
// pixels as indices.
void quantize(const QImage &frame, QList<QRgb> *palette, QByteArray *indices)
{
    // Premultiplied channels are scaled down by alpha, so colours are compared in the plain
    // format.
    const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> exact;
    bool fits = true;
    for (int y = 0; y < argb.height() && fits; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            const QRgb c = line[x] | 0xFF000000u;
            if (!exact.contains(c)) {
                // A 256th colour would need index 255, which is kept for transparent pixels.
                // Clearing fits ends the outer loop as well.
                if (exact.size() == 255) {
                    fits = false;
                    break;
                }
                exact.insert(c, int(exact.size()));
            }
        }
    }
    palette->clear();
    if (fits) {
        palette->resize(exact.size());
        for (auto it = exact.cbegin(); it != exact.cend(); ++it)
            (*palette)[it.value()] = it.key();
    } else {
        // 6 x 7 x 6 levels of red, green and blue.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette->append(qRgb(r * 255 / 5, g * 255 / 6, b * 255 / 5));
    }
    indices->resize(qsizetype(argb.width()) * argb.height());
    char *out = indices->data();
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = line[x];
            int index = 255;
            if (qAlpha(c) >= 128) {
                if (fits) {
                    index = exact.value(c | 0xFF000000u);
                } else {
                    const int r = (qRed(c) * 5 + 127) / 255, g = (qGreen(c) * 6 + 127) / 255,
                              b = (qBlue(c) * 5 + 127) / 255;
                    // Follows the order in which the fixed palette was filled, up to (5 * 7 + 6) *
                    // 6 + 5 = 251. The colour (255, 128, 0) gives r 5, g 3, b 0 and index 228,
                    // which is (255, 127, 0).
                    index = (r * 7 + g) * 6 + b;
                }
            }
            *out++ = char(index);
        }
    }
}

} // namespace

QByteArray AnimatedImage::gifData() const
{
    if (m_frames.isEmpty())
        return {};
    const QSize canvas = m_frames.first().size();
    QByteArray out("GIF89a");
    appendLE16(out, canvas.width());
    appendLE16(out, canvas.height());
    out.append(char(0x00)); // no global colour table
    out.append(char(0));    // background colour index
    out.append(char(0));    // pixel aspect ratio
    // Netscape application extension: the loop count (0 for ever); none plays once.
    if (m_loopCount != 1) {
        // Loop count 1 writes no extension, which decoding turns back into 1.
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        appendLE16(out, qBound(0, m_loopCount, 0xFFFF));
        out.append(char(0));
    }
    for (qsizetype i = 0; i < m_frames.size(); ++i) {
        // Frames of another size are cropped to the first one's, or filled up with transparent
        // pixels.
        const QImage frame = m_frames[i].size() == canvas ? m_frames[i] : m_frames[i].copy(QRect(QPoint(), canvas));
        QList<QRgb> palette;
        QByteArray indices;
        quantize(frame, &palette, &indices);
        // Graphic control: restore to the background after the frame, transparent index 255.
        out.append("\x21\xF9\x04", 3);
        out.append(char((2 << 2) | 0x01));
        // A delay of 0.1 s is written as 10. The lower bound of 2 equals kMinimumDelay, so reading
        // the file back does not replace it.
        appendLE16(out, qBound(2, int(qRound(m_delays.value(i, kDefaultDelay) * 100)), 0xFFFF));
        out.append(char(255));
        out.append(char(0));
        // Image descriptor with a local colour table of 256 entries.
        out.append(char(0x2C));
        appendLE16(out, 0);
        appendLE16(out, 0);
        appendLE16(out, canvas.width());
        appendLE16(out, canvas.height());
        out.append(char(0x80 | 7));
        for (int c = 0; c < 256; ++c) {
            // Missing entries are written as black, since the table must always have 256.
            const QRgb rgb = palette.value(c, 0);
            out.append(char(qRed(rgb)));
            out.append(char(qGreen(rgb)));
            out.append(char(qBlue(rgb)));
        }
        GifLzwWriter(out, 8).encode(indices);
    }
    out.append(char(0x3B));
    return out;
}

} // namespace platform

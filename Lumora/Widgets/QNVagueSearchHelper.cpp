#include "QNVagueSearchHelper.h"

#include "KVContactItem.h"
#include "KVPinyin.h"

#include <platform/DispatchQueue.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// "Contains, ignoring case" and "contains exactly" as the phone's substring search: an empty
// search text is never contained.
bool containsIgnoringCase(QStringView text, QStringView search)
{
    return !search.isEmpty() && text.contains(search, Qt::CaseInsensitive);
}

bool containsExactly(const QString &text, const QString &search)
{
    return !search.isEmpty() && text.contains(search, Qt::CaseSensitive);
}

QStringView view(const KVPinyin::Buffer &buffer) { return QStringView(buffer.constData(), buffer.size()); }

// The test of one text against a search whose kind is known (a list search works it out once):
// the pinyin keys are built on the stack, so testing a name allocates nothing.
struct Search {
    explicit Search(const QString &text) : text(text), hasChinese(QNVagueSearchHelper::hasChinese(text))
    {
        if (hasChinese)
            lowered = text.toLower();
    }

    bool matches(const QString &string) const
    {
        if (string.isNull() || text.isEmpty())
            return false;
        if (hasChinese)
            return containsIgnoringCase(string.toLower(), lowered);
        if (QNVagueSearchHelper::hasChinese(string)) {
            KVPinyin::Buffer full, initials;
            KVPinyin::appendKeys(string, full, initials);
            return containsIgnoringCase(view(full), text) || containsIgnoringCase(view(initials), text);
        }
        return containsIgnoringCase(string, text);
    }

    const QString text;
    const bool hasChinese;
    QString lowered;
};

platform::ConcurrentQueue &searchQueue()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("QNVagueSearchHelper"));
    return *queue;
}

// The processors this process may run on (a process pinned to four cores of eight gets four),
// not every processor of the machine: more threads than that only queue for the same cores.
int allowedProcessors()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    return qMax(1, QThread::idealThreadCount());
}

} // namespace

bool QNVagueSearchHelper::hasChinese(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        if (QChar::script(KVPinyin::nextCodePoint(text, i)) == QChar::Script_Han)
            return true;
    }
    return false;
}

bool QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(const QString &string, const QString &searchString)
{
    if (string.isNull() || searchString.isEmpty())
        return false;
    return Search(searchString).matches(string);
}

bool QNVagueSearchHelper::couldBeSearchFrom(const QString &pinyin, const QString &pinyinHead,
                                            const QString &searchString)
{
    if (pinyin.isNull())
        return false;
    if (containsIgnoringCase(pinyin, searchString))
        return true;
    return !pinyinHead.isNull() && containsIgnoringCase(pinyinHead, searchString);
}

bool QNVagueSearchHelper::couldBeSearchFromItem(const KVContactItem &item, const QString &searchString)
{
    if (searchString.isEmpty())
        return false;
    // The name with parentheses around it, so "(" and ")" can match at its edges.
    const QString nickname = item.nickname();
    const QString name = nickname.isNull() ? QString(QLatin1String("")) : QStringLiteral("(%1)").arg(nickname);
    if (!name.isEmpty() && containsExactly(name, searchString))
        return true;
    if (!hasChinese(searchString)) {
        if (hasChinese(name))
            return couldBeSearchFrom(item.mSearchPinYin, item.mSearchPinYinHead, searchString);
        return containsIgnoringCase(name, searchString);
    }
    return containsIgnoringCase(name, searchString);
}

QStringList QNVagueSearchHelper::vagueSearchFromArray(const QStringList &array, const QString &searchString)
{
    QStringList result;
    if (array.isEmpty() || searchString.isEmpty())
        return result;

    // The list is cut into chunks of 63 texts; a chunk's outcome is one word, the matches as
    // bits plus a done bit, published with one compare-and-swap by whichever thread finishes
    // the chunk first. The queue's threads and the caller take chunks in turn; once none is
    // left to take, the caller tests any chunk still unpublished itself rather than wait for it
    // (a helper that lost its core mid-chunk then delays nothing). Only the caller appends to
    // the result, after every chunk is published.
    constexpr qsizetype kChunk = 63;
    constexpr quint64 kDone = quint64(1) << 63;
    struct Shared {
        Shared(const QStringList &t, const QString &s, qsizetype n) : texts(t), search(s), chunks(n), found(size_t(n)) {}
        const QStringList texts; // read by every thread: const, so nothing detaches it
        const Search search;
        const qsizetype chunks;
        std::vector<std::atomic<quint64>> found;
        std::atomic<qsizetype> next{0};

        void test(qsizetype chunk)
        {
            const qsizetype begin = chunk * kChunk;
            const qsizetype end = qMin(begin + kChunk, texts.size());
            quint64 bits = kDone;
            for (qsizetype i = begin; i < end; ++i) {
                if (search.matches(texts.at(i)))
                    bits |= quint64(1) << (i - begin);
            }
            quint64 unpublished = 0;
            found[size_t(chunk)].compare_exchange_strong(unpublished, bits, std::memory_order_release,
                                                         std::memory_order_relaxed);
        }
        void takeChunks()
        {
            for (;;) {
                const qsizetype chunk = next.fetch_add(1, std::memory_order_relaxed);
                if (chunk >= chunks)
                    return;
                test(chunk);
            }
        }
        // A helper wakes the next one before it starts, so the caller wakes only the first (on
        // a busy machine a woken thread may take the waker's core, and each wake-up the caller
        // makes is a chance of that).
        static void help(const std::shared_ptr<Shared> &shared, qsizetype helpers)
        {
            if (helpers > 1 && shared->next.load(std::memory_order_relaxed) < shared->chunks)
                searchQueue().async([shared, helpers] { help(shared, helpers - 1); });
            shared->takeChunks();
        }
    };
    const qsizetype chunks = (array.size() + kChunk - 1) / kChunk;
    auto shared = std::make_shared<Shared>(array, searchString, chunks);

    const qsizetype helpers = qMin<qsizetype>(allowedProcessors(), chunks) - 1;
    if (helpers > 0)
        searchQueue().async([shared, helpers] { Shared::help(shared, helpers); });
    shared->takeChunks();
    for (qsizetype chunk = 0; chunk < chunks; ++chunk) {
        if (!(shared->found[size_t(chunk)].load(std::memory_order_acquire) & kDone))
            shared->test(chunk);
    }

    qsizetype total = 0;
    for (const std::atomic<quint64> &bits : shared->found)
        total += qPopulationCount(bits.load(std::memory_order_relaxed) & ~kDone);
    result.reserve(total);
    for (qsizetype chunk = 0; chunk < chunks; ++chunk) {
        quint64 bits = shared->found[size_t(chunk)].load(std::memory_order_relaxed) & ~kDone;
        while (bits) {
            const int bit = qCountTrailingZeroBits(bits);
            result.append(array.at(chunk * kChunk + bit));
            bits &= bits - 1;
        }
    }
    return result;
}

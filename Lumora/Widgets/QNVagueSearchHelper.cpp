#include "QNVagueSearchHelper.h"

#include "KVContactItem.h"
#include "KVPinyin.h"

#include <platform/DispatchQueue.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// "Contains, ignoring case" and "contains exactly" as the phone's substring search: an empty
// search text is never contained.
bool containsIgnoringCase(const QString &text, const QString &search)
{
    return !search.isEmpty() && text.contains(search, Qt::CaseInsensitive);
}

bool containsExactly(const QString &text, const QString &search)
{
    return !search.isEmpty() && text.contains(search, Qt::CaseSensitive);
}

platform::ConcurrentQueue &searchQueue()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("QNVagueSearchHelper"));
    return *queue;
}

} // namespace

bool QNVagueSearchHelper::hasChinese(const QString &text)
{
    for (const char32_t cp : text.toUcs4()) {
        if (QChar::script(cp) == QChar::Script_Han)
            return true;
    }
    return false;
}

bool QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(const QString &string, const QString &searchString)
{
    if (string.isNull() || searchString.isEmpty())
        return false;
    if (hasChinese(searchString))
        return containsIgnoringCase(string.toLower(), searchString.toLower());
    if (hasChinese(string)) {
        if (containsIgnoringCase(KVPinyin::fullPinyin(string), searchString))
            return true;
        return containsIgnoringCase(KVPinyin::initials(string), searchString);
    }
    return containsIgnoringCase(string, searchString);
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

    // The list is cut into chunks that the queue's threads and the caller take in turn. Each
    // chunk's matches go to a slot of their own, so the threads share nothing but two counters;
    // the caller joins the slots once every chunk is done.
    struct Shared {
        Shared(const QStringList &t, const QString &s) : texts(t), search(s) {}
        const QStringList texts; // read by every thread: const, so nothing detaches it
        const QString search;
        qsizetype chunkSize = 1;
        qsizetype chunks = 0;
        std::vector<QStringList> found;
        std::atomic<qsizetype> next{0};
        std::atomic<qsizetype> done{0};
        std::mutex mutex;
        std::condition_variable cv;
    };
    auto shared = std::make_shared<Shared>(array, searchString);
    const int threads = qMax(1, QThread::idealThreadCount());
    shared->chunkSize = qMax<qsizetype>(64, array.size() / (threads * 4));
    shared->chunks = (array.size() + shared->chunkSize - 1) / shared->chunkSize;
    shared->found.resize(size_t(shared->chunks));

    auto work = [](const std::shared_ptr<Shared> &s) {
        for (;;) {
            const qsizetype chunk = s->next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= s->chunks)
                return;
            const qsizetype begin = chunk * s->chunkSize;
            const qsizetype end = qMin(begin + s->chunkSize, s->texts.size());
            QStringList &found = s->found[size_t(chunk)];
            for (qsizetype i = begin; i < end; ++i) {
                if (judgeStrCanBeVagueSearchedFrom(s->texts.at(i), s->search))
                    found.append(s->texts.at(i));
            }
            if (s->done.fetch_add(1, std::memory_order_acq_rel) + 1 == s->chunks) {
                std::lock_guard lock(s->mutex);
                s->cv.notify_all();
            }
        }
    };
    const qsizetype helpers = qMin<qsizetype>(threads, shared->chunks) - 1;
    for (qsizetype i = 0; i < helpers; ++i)
        searchQueue().async([shared, work] { work(shared); });
    work(shared);
    {
        std::unique_lock lock(shared->mutex);
        shared->cv.wait(lock, [&] { return shared->done.load(std::memory_order_acquire) == shared->chunks; });
    }
    qsizetype total = 0;
    for (const QStringList &part : shared->found)
        total += part.size();
    result.reserve(total);
    for (const QStringList &part : shared->found)
        result.append(part);
    return result;
}

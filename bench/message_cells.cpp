// Row heights and cell binding for 10,000 mixed chat messages, as the chat table asks for them,
// with a cold text-size cache and again warm, against laying out the same texts with
// QTextLayout alone (the bare cost of the text).
#include "KVChatCache.h"
#include "KVContactItem.h"
#include "KVMessageItem.h"
#include "QNBaseMessageCell.h"
#include "QNTableViewCellUtility.h"

#include <platform/Device.h>
#include <platform/ui/Style.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include "TextLayoutBaseline.h"
#include "widgets_bench_main.h"

#include <memory>
#include <vector>

namespace {

constexpr double kWidth = 375;

QString sentence(int i)
{
    static const QStringList parts = {"您好，", "我是您的翻译，", "明天上午十点", "在大使馆门口见，", "请带上护照", "和两张照片。",
                                      "See you there. ", "电话 138 0013 8000 "};
    QString s;
    for (int w = 0; w <= i % 9; ++w)
        s += parts[(i * 7 + w) % parts.size()];
    return s;
}

// Mostly texts, as chats are, with every other kind among them, on both sides.
std::vector<KVMessageItemPtr> makeMessages(int count)
{
    std::vector<KVMessageItemPtr> out;
    for (int i = 0; i < count; ++i) {
        auto m = std::make_shared<KVMessageItem>();
        m->guid = QStringLiteral("bench-%1").arg(i);
        m->isMyMsg = i % 2 == 0;
        m->chatId = 500;
        m->fromId = m->isMyMsg ? 1001 : 20002;
        m->content = sentence(i);
        switch (i % 10) {
        case 6:
            m->msgType = KVMessageTypeVoice;
            m->duration = i % 61;
            m->isRead = true;
            break;
        case 7:
            m->msgType = KVMessageTypeFile;
            m->filename = QStringLiteral("材料%1.pdf").arg(i);
            m->filesize = i * 1000;
            break;
        case 8:
            m->msgType = KVMessageTypeLocation;
            m->filename = QStringLiteral("北京市东城区");
            break;
        case 9:
            m->msgType = KVMessageTypePicture;
            m->width = 300 + i % 400;
            m->height = 200 + i % 300;
            m->filename = QStringLiteral("p.jpg");
            break;
        default:
            m->msgType = KVMessageTypeText;
        }
        out.push_back(m);
    }
    return out;
}

void heightsAndBinding(benchmark::State &state, bool cold)
{
    const auto messages = makeMessages(int(state.range(0)));
    // One cell per class, reused for every row of its kind as the table does.
    QHash<QString, std::shared_ptr<QNBaseMessageCell>> cells;
    for (const auto &m : messages) {
        const QString id = QNTableViewCellUtility::cellIdentifierWithMessage(m);
        if (!cells.contains(id))
            cells.insert(id, std::shared_ptr<QNBaseMessageCell>(QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(m, {}, nullptr)));
    }
    KVChatCache &cache = KVChatCache::shared();
    // The chat's contact is known, as in a chat that is open.
    auto contact = std::make_shared<KVContactItem>();
    contact->setNickname(QStringLiteral("王译员"));
    cache.chatUserCache().setObject(contact, QStringLiteral("500"));
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            cache.msgSizeCache().removeAllObjects();
            cache.msgContentCache().removeAllObjects();
            state.ResumeTiming();
        }
        double total = 0;
        int row = 0;
        for (const auto &m : messages) {
            // The event loop turns between screenfuls of rows (deferred layouts and deletes).
            if (++row % 10 == 0) {
                QCoreApplication::sendPostedEvents();
                // Outside a running loop deferred deletes go only when asked for by name.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            const double height = QNTableViewCellUtility::heightForRowWithMessage(m, 1);
            QNBaseMessageCell *cell = cells.value(QNTableViewCellUtility::cellIdentifierWithMessage(m)).get();
            cell->prepareForReuse();
            cell->configChateMessageCell(m, {0, 0}, 1, false);
            cell->setFrame(QRectF(0, 0, kWidth, height));
            cell->layoutIfNeeded();
            total += height;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_rowHeightsAndBindingColdCache(benchmark::State &state) { heightsAndBinding(state, true); }
BENCHMARK(BM_rowHeightsAndBindingColdCache)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_rowHeightsAndBindingWarmCache(benchmark::State &state) { heightsAndBinding(state, false); }
BENCHMARK(BM_rowHeightsAndBindingWarmCache)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The texts of the same messages laid out once with QTextLayout at the text cells' width.
void BM_baselineTextLayoutOnly(benchmark::State &state)
{
    const auto messages = makeMessages(int(state.range(0)));
    const QFont font = platform::systemFont(16);
    const double width = kWidth - 153;
    for (auto _ : state) {
        double total = 0;
        for (const auto &m : messages) {
            if (m->msgType != KVMessageTypeText)
                continue;
            total += layOutTextOnly(m->content, font, width, QTextOption::WrapAnywhere);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_baselineTextLayoutOnly)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv, [] {
        platform::ScreenMetrics screen;
        screen.size = QSizeF(kWidth, 812);
        platform::Device::current().setScreen(screen);
    });
}

// Configuring and sizing the cards of 1,000 notices, as the notice list does for its rows,
// against laying out the same texts with QTextLayout alone (the bare cost of the text).
#include "KVMessageTemplate1Cell.h"
#include "KVMessageTemplate2Cell.h"
#include "KVMessageTemplate3Cell.h"
#include "KVMessageTemplate4Cell.h"
#include "KVMessageTemplate5Cell.h"
#include "KVMessageTemplate6Cell.h"
#include "KVNoticeTemplateValue.h"

#include <platform/ui/Style.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QJsonArray>
#include "TextLayoutBaseline.h"
#include "widgets_bench_main.h"

#include <memory>
#include <vector>

namespace {

// Both benchmarks start from this width, so the cards and the bare layout wrap their texts for the
// same screen.
constexpr double kWidth = 375;

QJsonObject value(const QString &text) { return QJsonObject{{"text", text}, {"color", "#121813"}}; }

// Joins `words` parts starting at part i and wraps round the list: i = 4 with 3 words takes parts
// 4, 5 and 0.
QString sentence(int i, int words)
{
    static const QStringList parts = {"您的订单", "已经支付成功，", "翻译官将按时", "与您联系，", "请保持网络通畅", "并留意来电。"};
    QString s;
    for (int w = 0; w < words; ++w)
        s += parts[(i + w) % parts.size()];
    return s;
}

// A mix of every template, with texts of varied length.
std::vector<KVNoticeMessageItemPtr> makeNotices(int count)
{
    // The position in this list also decides the extras below, because i % 6 fixes both i % 3 and
    // i % 2.
    static const QStringList ids = {"1", "2", "3", "4", "5", "8"};
    std::vector<KVNoticeMessageItemPtr> out;
    for (int i = 0; i < count; ++i) {
        auto n = std::make_shared<KVNoticeMessageItem>();
        n->tplId = ids[i % ids.size()];
        n->messageId = i + 1;
        n->time = 1700000000 + i * 60;
        // True for every third notice, which with six ids in turn means templates 1 and 4 only.
        n->timeDisplayStatus = i % 3 == 0;
        QJsonObject values;
        // Keys 2 and 3 get one to seven parts, the others one. As 7 and 6 share no factor, each
        // template meets every length within 42 notices.
        for (int k = 1; k <= 6; ++k)
            values.insert(QStringLiteral("key_%1").arg(k), value(sentence(i + k, k == 2 || k == 3 ? 1 + i % 7 : 1)));
        // Replaces the sentence the loop has just stored under key_1.
        if (n->tplId == "2")
            values.insert("key_1", value("file:///no-picture.png"));
        n->tplParamer = values;
        // Even positions hold templates 1, 3 and 5, so only those get a link here; template 8 gets
        // its two titles through tplLinkList instead.
        if (i % 2 == 0)
            n->linkParamer = QJsonObject{{"page", "tkm://webview"}, {"link_title", value("查看详情")}};
        if (n->tplId == "8")
            n->tplLinkList = QJsonArray{QJsonObject{{"link_title", value("查看记录")}}, QJsonObject{{"link_title", value("再次投诉")}}};
        out.push_back(n);
    }
    return out;
}

void BM_configureAndSizeNoticeCards(benchmark::State &state)
{
    const auto notices = makeNotices(int(state.range(0)));
    // One cell per template, reused for every row of its kind as the table does.
    KVMessageTemplate1Cell one;
    KVMessageTemplate2Cell two;
    KVMessageTemplate3Cell three;
    KVMessageTemplate4Cell four;
    KVMessageTemplate5Cell five;
    KVMessageTemplate6Cell six;
    // An id without a test of its own falls through to the sixth cell; in this mix that is only
    // "8". The pointers are to the locals above.
    auto cellFor = [&](const QString &id) -> KVBaseMessageCell * {
        if (id == "1")
            return &one;
        if (id == "2")
            return &two;
        if (id == "3")
            return &three;
        if (id == "4")
            return &four;
        if (id == "5")
            return &five;
        return &six;
    };
    for (auto _ : state) {
        double total = 0;
        for (const auto &n : notices) {
            KVBaseMessageCell *cell = cellFor(n->tplId);
            // The cell still holds the last notice of its template, so it must be configured
            // before it is measured.
            cell->configMessageTypeItem(n);
            total += cell->sizeThatFits(QSizeF(kWidth, 0)).height();
        }
        benchmark::DoNotOptimize(total);
    }
    // Counts notices, so the reported rate is notices per second in both benchmarks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_configureAndSizeNoticeCards)->Arg(1000)->Unit(benchmark::kMillisecond);

// Every text a card shows, laid out once with QTextLayout at the card's text width.
void BM_baselineTextLayoutOnly(benchmark::State &state)
{
    // makeNotices depends only on the count, so these are the same notices as the cards get.
    const auto notices = makeNotices(int(state.range(0)));
    const QFont font = platform::systemFont(15);
    // 375 - 30 - 28 leaves 317 for the text.
    const double width = kWidth - 30 - 28;
    for (auto _ : state) {
        double total = 0;
        for (const auto &n : notices) {
            // Gathering the eight strings happens inside the timed loop, so the baseline includes
            // reading the values as well as laying them out.
            QStringList texts;
            for (int k = 1; k <= 6; ++k)
                texts << KVNoticeTemplateValue::valueForKey(n->tplParamer, QStringLiteral("key_%1").arg(k)).text;
            texts << KVNoticeTemplateValue::valueForKey(n->linkParamer, "link_title").text << n->displayTime();
            for (const QString &text : texts)
                total += layOutTextOnly(text, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_baselineTextLayoutOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}

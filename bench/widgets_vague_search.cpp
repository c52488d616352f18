// The fuzzy list search over 10,000 Chinese names, tested side by side on the concurrent queue,
// against a serial loop of the same per-name test in the same run. Run it on 4 cores with
// `taskset -c 0-3 build/bin/bench_widgets_vague_search`.
#include "QNVagueSearchHelper.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>

#include <random>

namespace {

QStringList chineseNames(int count)
{
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红梅鑫波斌宇浩凯健俊帆帅旭宁龙林欣佳琳雪琪晨阳璐瑶婷颖倩慧晶辉峰建国成云飞鹏志文亮海燕丹");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> s(0, int(surnames.size()) - 1), g(0, int(given.size()) - 1), len(1, 2);
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name(surnames[s(random)]);
        for (int k = len(random); k > 0; --k)
            name += given[g(random)];
        out << name;
    }
    return out;
}

const QStringList &names()
{
    static const QStringList list = chineseNames(10000);
    return list;
}

const char *const kSearches[] = {"zh", "wf", "lin", "xiao"};

void BM_vagueSearchFromArray(benchmark::State &state)
{
    const QString search = QString::fromLatin1(kSearches[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(QNVagueSearchHelper::vagueSearchFromArray(names(), search));
    state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_vagueSearchFromArray)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_baselineSerialLoop(benchmark::State &state)
{
    const QString search = QString::fromLatin1(kSearches[state.range(0)]);
    for (auto _ : state) {
        QStringList found;
        for (const QString &name : names()) {
            if (QNVagueSearchHelper::judgeStrCanBeVagueSearchedFrom(name, search))
                found.append(name);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_baselineSerialLoop)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Every reading is looked up once before timing, as in a running app.
    QNVagueSearchHelper::vagueSearchFromArray(names(), QStringLiteral("a"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

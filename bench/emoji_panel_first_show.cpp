// The emoji panel's first show with 100 faces and 1,000 emoji characters: a new data manager's
// group request (the bundle's two lists read on its queue, the recent rule, the groups handed to
// the main thread), then a new QNEmojiMenuView at 375 x 240 given the groups and drawn into an
// image (its page strip, the face page's grid with headers and the delete key, the tab bar).
// Baseline: the same visible face pictures, characters and section titles painted at the same
// places into a QImage with QPainter alone, printed as a figure. The floor, which makes the same
// hand-offs: a panel of the same platform widgets as the panel (a page strip, a grid of the face
// page's sections, a delete key, a bottom bar with a tab strip and a send key), its groups handed
// from a queue to the main thread, drawn the same way (BM_floorPlatformWidgets). Goal: <= 1.5x
// that floor. The ratios are printed at the end.
// A process reads a bundle's lists once and every manager shares them, so a new manager in a
// process that has read them (as every run here after the first) takes them as read; the first
// show in a process that has not is measured apart, with the lists in a bundle folder of each
// run's own. Also measured apart: the floor of any panel made of widgets (the request's hop to a
// queue and back, and one bare widget per thing drawn), printed with its ratio.
#include "KeptRunsReporter.h"
#include "widgets_bench_main.h"

#include "QNEmojiCells.h"
#include "QNEmojiDataManager.h"
#include "QNEmojiMenuView.h"
#include "QNEmojiPages.h"
#include "QNFaceList.h"

#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/Paths.h>
#include <platform/PropertyList.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/CollectionView.h>
#include <platform/ui/View.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>

namespace {
constexpr int kBenchFaces = 100;
constexpr int kBenchCharacters = 1000;
constexpr QSize kPanelSize(375, 240);

std::optional<platform::Bundle> g_lists; // a bundle holding the two lists of the sizes above

// The app's faces repeated to 100 entries, and its characters repeated to 1,000 keys.
bool writeLists(const QString &folder)
{
    const QStringList names = QNFaceList::shared().faceNames();
    std::optional<QVariant> chars = platform::PropertyList::propertyListWithContentsOfFile(
        platform::Bundle::main().pathForResource(QStringLiteral("EmojisList"), QStringLiteral("plist")));
    if (names.isEmpty() || !chars || chars->toMap().isEmpty())
        return false;
    const QStringList characters = [&] {
        QStringList out;
        for (const QVariant &v : chars->toMap())
            out << v.toString();
        return out;
    }();
    QByteArray faces = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (int i = 0; i < kBenchFaces; ++i)
        faces += "\t<string>" + names.at(i % names.size()).toHtmlEscaped().toUtf8() + "</string>\n";
    faces += "</array>\n</plist>\n";
    QByteArray emojis = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < kBenchCharacters; ++i)
        emojis += "\t<key>" + QByteArray::number(i + 1) + "</key>\n\t<string>" +
                  characters.at(i % characters.size()).toUtf8() + "</string>\n";
    emojis += "</dict>\n</plist>\n";
    for (const auto &[name, data] : {std::pair{QStringLiteral("FaceList.plist"), faces}, std::pair{QStringLiteral("EmojisList.plist"), emojis}}) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return false;
    }
    return true;
}

// A new manager's group request, to its completion on the main thread.
QNEmojiGroupList requestGroups(const platform::Bundle &lists)
{
    QNEmojiDataManager manager(lists);
    std::optional<QNEmojiGroupList> groups;
    manager.emojiGroupDataByUserID(QStringLiteral("1"), 0, [&](const QNEmojiGroupList &g) { groups = g; });
    manager.waitForQueue();
    while (!groups)
        QCoreApplication::processEvents();
    return *groups;
}

// A new panel given the groups, shown and drawn.
QImage drawPanel(const QNEmojiGroupList &groups)
{
    QNEmojiMenuView panel;
    panel.setFrame(QRectF(QPointF(0, 0), QSizeF(kPanelSize)));
    panel.setEmojiGroupData(groups);
    panel.show();
    panel.layoutIfNeeded();
    QImage image(kPanelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    panel.render(&image);
    return image;
}

QNEmojiGroupList requestGroups() { return requestGroups(*g_lists); }

// Group request to the first drawn face page.
QImage showPanelOnce() { return drawPanel(requestGroups()); }

// What the first show draws of the face page: pictures and characters in their frames, section
// titles in theirs (panel coordinates).
struct Visible {
    // The face page's grid: per section its number of items and whether they show pictures.
    QList<QPair<qint64, bool>> sections;
    QSizeF itemSize;
    double headerHeight = 0;
    QList<QPair<QRectF, QImage>> pictures;
    QList<QPair<QRectF, QString>> characters;
    QList<QPair<QRectF, QString>> titles;
    QFont characterFont;
    QFont titleFont;
};
Visible g_visible;

bool collectVisible()
{
    QNEmojiDataManager manager(*g_lists);
    std::optional<QNEmojiGroupList> groups;
    manager.emojiGroupDataByUserID(QStringLiteral("1"), 0, [&](const QNEmojiGroupList &g) { groups = g; });
    manager.waitForQueue();
    while (!groups)
        QCoreApplication::processEvents();
    QNEmojiMenuView panel;
    panel.setFrame(QRectF(QPointF(0, 0), QSizeF(kPanelSize)));
    panel.setEmojiGroupData(*groups);
    panel.show();
    panel.layoutIfNeeded();
    panel.collectionView()->layoutIfNeeded();
    auto *page = qobject_cast<QNEmojiScrollFaceCell *>(panel.collectionView()->cellForItemAtIndexPath({0, 0}));
    if (!page)
        return false;
    platform::CollectionView *grid = page->collectionView();
    grid->layoutIfNeeded();
    const QPointF origin = grid->mapTo(&panel, QPoint(0, 0));
    const QRectF visible(grid->contentOffset(), grid->size());
    g_visible.itemSize = grid->frameForItemAtIndexPath({0, 0}).size();
    g_visible.headerHeight = grid->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionHeader, 0).height();
    for (qint64 s = 0; s < grid->numberOfSections(); ++s) {
        bool pictures = false;
        for (qint64 r = 0; r < grid->numberOfItemsInSection(s) && !pictures; ++r)
            if (auto *cell = qobject_cast<QNEmojiFaceItemCell *>(grid->cellForItemAtIndexPath({s, r})))
                pictures = cell->emojiItem()->type != QNEmojiTypeImage;
        g_visible.sections.append({grid->numberOfItemsInSection(s), pictures});
    }
    for (qint64 s = 0; s < grid->numberOfSections(); ++s) {
        const QRectF head = grid->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionHeader, s);
        if (auto *view = qobject_cast<QNEmojiFaceHeadView *>(grid->supplementaryViewForElementKind(platform::CollectionView::kSectionHeader, s))) {
            g_visible.titles.append({head.translated(origin - visible.topLeft()), view->titleS()});
            g_visible.titleFont = view->titleLabel()->font();
        }
        for (qint64 r = 0; r < grid->numberOfItemsInSection(s); ++r) {
            auto *cell = qobject_cast<QNEmojiFaceItemCell *>(grid->cellForItemAtIndexPath({s, r}));
            if (!cell)
                continue;
            const QRectF at = grid->frameForItemAtIndexPath({s, r}).translated(origin - visible.topLeft());
            if (cell->emojiItem()->type == QNEmojiTypeImage) {
                g_visible.characters.append({at, cell->emojiItem()->emojiPath()});
                g_visible.characterFont = cell->emojiLabel()->font();
            } else if (const auto picture = cell->imageView()->animatedImage()) {
                g_visible.pictures.append({QRectF(at.center() - QPointF(18, 18), QSizeF(36, 36)), picture->posterImage()});
            }
        }
    }
    return !g_visible.pictures.isEmpty();
}

QImage paintBare()
{
    QImage image(kPanelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(g_visible.titleFont);
    for (const auto &[at, title] : g_visible.titles)
        p.drawText(at.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    for (const auto &[at, picture] : g_visible.pictures)
        p.drawImage(at, picture);
    p.setFont(g_visible.characterFont);
    for (const auto &[at, text] : g_visible.characters)
        p.drawText(at, Qt::AlignCenter, text);
    return image;
}

// The floor of any panel made of widgets: one bare widget for each thing the first show draws
// (its picture, character or title painted as above), made, shown, drawn into an image and
// destroyed; no page, grid, bar or key around them.
class BareItem : public QWidget {
public:
    BareItem(QWidget *parent, QImage picture, QString text, QFont font, Qt::Alignment alignment)
        : QWidget(parent), m_picture(std::move(picture)), m_text(std::move(text)), m_alignment(alignment)
    {
        setFont(font);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!m_picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(rect()), m_picture);
        } else {
            p.drawText(rect(), int(m_alignment), m_text);
        }
    }

private:
    QImage m_picture;
    QString m_text;
    Qt::Alignment m_alignment;
};

QImage drawBareWidgets()
{
    QWidget top;
    top.resize(kPanelSize);
    for (const auto &[at, title] : g_visible.titles)
        (new BareItem(&top, {}, title, g_visible.titleFont, Qt::AlignLeft | Qt::AlignVCenter))->setGeometry(at.adjusted(16, 0, 0, 0).toRect());
    for (const auto &[at, picture] : g_visible.pictures)
        (new BareItem(&top, picture, {}, {}, {}))->setGeometry(at.toRect());
    for (const auto &[at, text] : g_visible.characters)
        (new BareItem(&top, {}, text, g_visible.characterFont, Qt::AlignCenter))->setGeometry(at.toRect());
    top.show();
    QImage image(kPanelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    top.render(&image);
    return image;
}

void BM_panelFirstShow(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(showPanelOnce());
}

// The two halves of the first show, apart.
void BM_partGroupRequest(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(requestGroups());
}

void BM_partPanelDrawn(benchmark::State &state)
{
    const QNEmojiGroupList groups = requestGroups();
    for (auto _ : state)
        benchmark::DoNotOptimize(drawPanel(groups));
}

void BM_baselinePaintVisible(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(paintBare());
    state.counters["pictures"] = double(g_visible.pictures.size());
    state.counters["characters"] = double(g_visible.characters.size());
}

// The first show in a process that has not read the lists yet: each run takes them from a
// bundle folder of its own (copied there untimed), which no manager has read. The process keeps
// every bundle's lists it read, so the runs are few.
void BM_panelFirstShowListsUnread(benchmark::State &state)
{
    std::optional<QTemporaryDir> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        folder.emplace();
        for (const QString &name : {QStringLiteral("FaceList.plist"), QStringLiteral("EmojisList.plist")})
            if (!QFile::copy(g_lists->bundlePath() + QLatin1Char('/') + name, folder->filePath(name)))
                state.SkipWithError("the lists could not be copied");
        const platform::Bundle lists(folder->path());
        state.ResumeTiming();
        benchmark::DoNotOptimize(drawPanel(requestGroups(lists)));
    }
}

// The floor's parts: the request's hop to a new queue and back with nothing read, and the bare
// widgets above.
void BM_floorQueueHop(benchmark::State &state)
{
    for (auto _ : state) {
        platform::SerialQueue queue(QStringLiteral("bench.emoji.hop"));
        bool done = false;
        queue.async([&done] { platform::mainQueue().async([&done] { done = true; }); });
        queue.sync([] {});
        while (!done)
            QCoreApplication::processEvents();
    }
}

void BM_floorBareWidgets(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(drawBareWidgets());
}


// The floor of a panel made of the same platform widgets as the panel, and nothing of its own:
// the groups handed from a queue to the main thread; a horizontal page strip (375 x 203) whose
// one page holds a vertical grid of the face page's sections (a title header each, an image view
// per picture and a label per character, at the grid's item size), a delete key; a bottom bar
// (375 x 37) with a tab strip of one 45 x 30 tab and a 58 x 30 send key. Platform widgets
// throughout, drawn into an image.
class FloorItem : public platform::CollectionViewCell {
public:
    FloorItem()
    {
        picture = new platform::ImageView(contentView());
        character = new platform::Label(contentView());
        character->setFont(g_visible.characterFont);
        character->setTextAlignment(platform::TextAlignment::Center);
    }
    platform::ImageView *picture;
    platform::Label *character;
};

class FloorTitle : public platform::CollectionReusableView {
public:
    FloorTitle() : title(new platform::Label(this)) { title->setFont(g_visible.titleFont); }
    platform::Label *title;
};

class FloorGrid : public platform::CollectionViewDataSource, public platform::CollectionViewDelegate {
public:
    qint64 numberOfSectionsInCollectionView(platform::CollectionView *) override { return g_visible.sections.size(); }
    qint64 numberOfItemsInSection(platform::CollectionView *, qint64 section) override
    {
        return g_visible.sections.at(section).first;
    }
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *grid, const platform::IndexPath &ip) override
    {
        auto *cell = static_cast<FloorItem *>(grid->dequeueReusableCellWithReuseIdentifier(QStringLiteral("item"), ip));
        const QSizeF size = g_visible.itemSize;
        if (g_visible.sections.at(ip.section).second) {
            cell->character->setHidden(true);
            cell->picture->setHidden(false);
            cell->picture->setFrame(QRectF(QPointF(size.width() / 2 - 18, size.height() / 2 - 18), QSizeF(36, 36)));
            cell->picture->setImage(g_visible.pictures.at(ip.row % g_visible.pictures.size()).second);
        } else {
            cell->picture->setHidden(true);
            cell->character->setHidden(false);
            cell->character->setFrame(QRectF(QPointF(0, 0), size));
            cell->character->setText(g_visible.characters.isEmpty() ? QString()
                                                                     : g_visible.characters.at(ip.row % g_visible.characters.size()).second);
        }
        return cell;
    }
    platform::CollectionReusableView *viewForSupplementaryElementOfKind(platform::CollectionView *grid, const QString &kind,
                                                                        const platform::IndexPath &ip) override
    {
        auto *head = static_cast<FloorTitle *>(grid->dequeueReusableSupplementaryViewOfKind(kind, QStringLiteral("title"), ip));
        head->title->setFrame(QRectF(16, 0, kPanelSize.width() - 16, g_visible.headerHeight));
        head->title->setText(ip.section < g_visible.titles.size() ? g_visible.titles.at(ip.section).second : QString());
        return head;
    }
    QSizeF sizeForItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &) override { return g_visible.itemSize; }
    platform::EdgeInsets insetForSectionAtIndex(platform::CollectionView *, qint64) override { return {0, 9, 0, 9}; }
    double minimumLineSpacingForSectionAtIndex(platform::CollectionView *, qint64) override { return 0; }
    double minimumInteritemSpacingForSectionAtIndex(platform::CollectionView *, qint64) override { return 0; }
    QSizeF referenceSizeForHeaderInSection(platform::CollectionView *, qint64) override
    {
        return QSizeF(kPanelSize.width(), g_visible.headerHeight);
    }
};

// The strip's one page: the grid and the delete key.
class FloorPage : public platform::CollectionViewCell {
public:
    FloorPage()
    {
        grid = new platform::CollectionView(contentView());
        grid->setFrame(QRectF(0, 0, kPanelSize.width(), 203));
        grid->registerClass([] { return new FloorItem; }, QStringLiteral("item"));
        grid->registerClassForSupplementaryViewOfKind([] { return new FloorTitle; }, platform::CollectionView::kSectionHeader,
                                                      QStringLiteral("title"));
        grid->setDataSource(&source);
        grid->setDelegate(&source);
        deleteKey = new platform::Button(platform::Button::Type::Custom, contentView());
        deleteKey->setFrame(QRectF(kPanelSize.width() - 60, 203 - 45, 50, 35));
        deleteKey->setTitle(QStringLiteral("⌫"));
    }
    ~FloorPage() override
    {
        grid->setDataSource(nullptr);
        grid->setDelegate(nullptr);
    }
    FloorGrid source;
    platform::CollectionView *grid;
    platform::Button *deleteKey;
};

class FloorStrip : public platform::CollectionViewDataSource, public platform::CollectionViewDelegate {
public:
    QSizeF size;
    QString identifier;
    std::function<platform::CollectionViewCell *(platform::CollectionViewCell *)> fill;
    qint64 numberOfItemsInSection(platform::CollectionView *, qint64) override { return 1; }
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *strip, const platform::IndexPath &ip) override
    {
        return fill(strip->dequeueReusableCellWithReuseIdentifier(identifier, ip));
    }
    QSizeF sizeForItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &) override { return size; }
};

QImage drawPlatformWidgets()
{
    // The groups' hand-over from the data's queue to the main thread.
    platform::SerialQueue queue(QStringLiteral("bench.emoji.floor"));
    bool handed = false;
    queue.async([&handed] { platform::mainQueue().async([&handed] { handed = true; }); });
    while (!handed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    platform::View panel;
    panel.setFrame(QRectF(QPointF(0, 0), QSizeF(kPanelSize)));
    FloorStrip pages;
    pages.size = QSizeF(kPanelSize.width(), 203);
    pages.identifier = QStringLiteral("page");
    pages.fill = [](platform::CollectionViewCell *cell) {
        static_cast<FloorPage *>(cell)->grid->reloadData();
        return cell;
    };
    auto *strip = new platform::CollectionView(&panel);
    strip->setFrame(QRectF(0, 0, kPanelSize.width(), 203));
    strip->setScrollDirection(platform::CollectionView::ScrollDirection::Horizontal);
    strip->registerClass([] { return new FloorPage; }, pages.identifier);
    strip->setDataSource(&pages);
    strip->setDelegate(&pages);
    auto *bar = new platform::View(&panel);
    bar->setFrame(QRectF(0, 203, kPanelSize.width(), 37));
    FloorStrip tabs;
    tabs.size = QSizeF(45, 30);
    tabs.identifier = QStringLiteral("tab");
    tabs.fill = [](platform::CollectionViewCell *cell) {
        if (cell->contentView()->findChildren<platform::ImageView *>().isEmpty())
            (new platform::ImageView(g_visible.pictures.first().second, cell->contentView()))->setFrame(QRectF(7, 0, 30, 30));
        return cell;
    };
    auto *tabStrip = new platform::CollectionView(bar);
    tabStrip->setFrame(QRectF(0, 4, kPanelSize.width() - 68, 30));
    tabStrip->setScrollDirection(platform::CollectionView::ScrollDirection::Horizontal);
    tabStrip->registerClass([] { return new platform::CollectionViewCell; }, tabs.identifier);
    tabStrip->setDataSource(&tabs);
    tabStrip->setDelegate(&tabs);
    auto *send = new platform::Button(platform::Button::Type::Custom, bar);
    send->setFrame(QRectF(kPanelSize.width() - 68, 4, 58, 30));
    send->setTitle(QStringLiteral("发送"));
    strip->reloadData();
    tabStrip->reloadData();
    panel.show();
    panel.layoutIfNeeded();
    QImage image(kPanelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    panel.render(&image);
    strip->setDataSource(nullptr);
    strip->setDelegate(nullptr);
    tabStrip->setDataSource(nullptr);
    tabStrip->setDelegate(nullptr);
    return image;
}

void BM_floorPlatformWidgets(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(drawPlatformWidgets());
}

BENCHMARK(BM_panelFirstShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_panelFirstShowListsUnread)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_partGroupRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_partPanelDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselinePaintVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floorQueueHop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floorBareWidgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floorPlatformWidgets)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    platform::Paths::setHome(home.path());
    QTemporaryDir lists;
    if (!writeLists(lists.path())) {
        std::fprintf(stderr, "bench_emoji_panel_first_show: the lists could not be written\n");
        return 1;
    }
    g_lists = platform::Bundle(lists.path());
    // LUMORA_BENCH_SHOT=FILE keeps one first show's picture, to look at.
    if (const QString shot = qEnvironmentVariable("LUMORA_BENCH_SHOT"); !shot.isEmpty())
        showPanelOnce().save(shot);
    if (!collectVisible()) {
        std::fprintf(stderr, "bench_emoji_panel_first_show: the panel showed no face\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeptRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double panel = reporter.realTime("BM_panelFirstShow"), bare = reporter.realTime("BM_baselinePaintVisible");
    if (panel > 0 && bare > 0)
        std::printf("emoji panel first show: %.2f ms, bare painting of its %lld pictures and %lld characters %.2f ms, "
                    "ratio %.2fx\n",
                    panel, qlonglong(g_visible.pictures.size()), qlonglong(g_visible.characters.size()), bare,
                    panel / bare);
    const double hop = reporter.realTime("BM_floorQueueHop"), widgets = reporter.realTime("BM_floorBareWidgets");
    if (hop > 0 && widgets > 0 && bare > 0)
        std::printf("floor of a widget panel: queue hop %.3f ms + one bare widget per thing shown %.3f ms, ratio %.2fx\n",
                    hop, widgets, (hop + widgets) / bare);
    if (const double floor = reporter.realTime("BM_floorPlatformWidgets"); panel > 0 && floor > 0)
        std::printf("emoji panel first show / a panel of the same platform widgets (%.2f ms): %.2fx (goal <= 1.5x)\n", floor,
                    panel / floor);
    benchmark::Shutdown();
    return 0;
}

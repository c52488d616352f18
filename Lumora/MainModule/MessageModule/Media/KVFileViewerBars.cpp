/*
 * Builds and lays out three views for a received file: an icon, name and size header, a bottom bar
 * whose visible controls follow a status number, and a guide with two app cards. The constructors
 * create all child views once; later calls change what those children show, and layoutSubviews
 * places them by fixed margins and measured text heights. Taps leave through a function the owner
 * installs, and are dropped while there is none. The header and the guide also answer a preferred
 * height, summed from the same gaps their layout uses, so the two sums have to change together.
 */
#include "KVFileViewerBars.h"

#include "KVLocalizedHelper.h"

#include <platform/Bundle.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/Style.h>

#include <QPainter>

#include <algorithm>

using namespace platform;

namespace {

// The bar's disabled title colour repeats these three numbers with an alpha of 110, so a new blue
// has to be entered there too.
const QColor kFileViewerBlue(24, 180, 237);

QImage fileViewerImage(const char *name) { return Bundle::main().imageNamed(QString::fromLatin1(name)); }

// A picture button's look while its operations are off.
QImage fileViewerDimmed(const QImage &image)
{
    // A null image has no size to paint on, so it goes back unchanged.
    if (image.isNull())
        return image;
    // This format has an alpha channel even when the source has none, which the reduced opacity
    // needs.
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the painter blends over what is there, so it
    // is cleared first.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.4);
    painter.drawImage(0, 0, image);
    painter.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

// The text with its parts in colours of their own (each part's first occurrence).
AttributedString fileViewerColouredText(const QString &text, const QFont &font, const QColor &colour,
                                        const QList<QPair<QString, QColor>> &parts)
{
    struct Span {
        qsizetype from, length;
        QColor colour;
    };
    QList<Span> spans;
    for (const auto &part : parts) {
        const qsizetype at = text.indexOf(part.first);
        // A part the text does not contain gets no span, and the text simply keeps its base
        // colour.
        if (at >= 0)
            spans.append({at, part.first.size(), part.second});
    }
    // Parts come in the caller's order, while the loop below walks the text from left to right and
    // needs them by position.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
    AttributedString out;
    // Everything before this index has already been appended. For a text of 10 characters with one
    // part of 3 at index 4, the pieces are 0 to 3 in the base colour, 4 to 6 in the part's, and 7
    // to 9 in the base colour again.
    qsizetype at = 0;
    for (const Span &s : spans) {
        // Of two overlapping parts the one starting first wins and the other is dropped whole:
        // after a span covering 0 to 4 the index is 5, so a span from 3 is skipped. Without this,
        // characters would be appended twice.
        if (s.from < at)
            continue;
        if (s.from > at)
            out.append(text.mid(at, s.from - at), TextAttributes{font, colour, {}});
        out.append(text.mid(s.from, s.length), TextAttributes{font, s.colour, {}});
        at = s.from + s.length;
    }
    if (at < text.size())
        out.append(text.mid(at), TextAttributes{font, colour, {}});
    ParagraphStyle paragraph;
    paragraph.alignment = TextAlignment::Left;
    out.setParagraphStyle(paragraph);
    return out;
}

} // namespace

// KVFileInfoView -------------------------------------------------------------------------------

KVFileInfoView::KVFileInfoView(QWidget *parent) : View(parent)
{
    m_fileTypeView = new ImageView(this);
    m_fileTypeView->setContentMode(ContentMode::AspectFit);
    m_nameLabel = new Label(this);
    m_nameLabel->setFont(systemFont(16));
    m_nameLabel->setTextAlignment(TextAlignment::Center);
    // The name may wrap over several lines; both height methods measure it instead of assuming one
    // line.
    m_nameLabel->setNumberOfLines(0);
    m_sizeLabel = new Label(this);
    m_sizeLabel->setFont(systemFont(14));
    m_sizeLabel->setTextColor(Qt::gray);
    m_sizeLabel->setTextAlignment(TextAlignment::Center);
}

// New texts can change both measured heights, so an owner that sizes the header by preferredHeight
// has to ask again after this call.
void KVFileInfoView::configIconName(const QImage &icon, const QString &name, const QString &size)
{
    m_fileTypeView->setImage(icon);
    m_nameLabel->setText(name);
    m_sizeLabel->setText(size);
    setNeedsLayout();
}

// Adds the icon (60), a gap of 12, the name, a gap of 8 and the size text. With both texts at the
// minimum of 15 the answer is 110. Depends on the texts set so far, so configIconName comes first.
double KVFileInfoView::preferredHeight(double width) const
{
    const double inner = std::max(0.0, width - 30);
    const double name = std::max(15, m_nameLabel->heightForWidth(int(inner)));
    const double size = std::max(15, m_sizeLabel->heightForWidth(int(inner)));
    return 60 + 12 + name + 8 + size;
}

// The name hangs from the top, at 72 for the icon plus its gap, while the size text is anchored to
// the bottom edge. The gap between them is 8 only at the preferred height; a taller frame widens
// it and a shorter one makes them meet.
void KVFileInfoView::layoutSubviews()
{
    const double w = width();
    const double inner = std::max(0.0, w - 30);
    m_fileTypeView->setFrame(QRectF((w - 60) / 2, 0, 60, 60));
    const double name = std::max(15, m_nameLabel->heightForWidth(int(inner)));
    m_nameLabel->setFrame(QRectF(15, 72, inner, name));
    const double size = std::max(15, m_sizeLabel->heightForWidth(int(inner)));
    m_sizeLabel->setFrame(QRectF(15, height() - size, inner, size));
}

// KVFileToolBarView ----------------------------------------------------------------------------

KVFileToolBarView::KVFileToolBarView(QWidget *parent) : View(parent)
{
    setBackgroundColor(QColor(248, 248, 248));
    // The picture buttons keep their artwork's colours (a system button would tint them whole).
    auto makeButton = [this](qint64 tag) {
        auto *button = new Button(tag == 1 ? Button::Type::System : Button::Type::Custom, this);
        // The tag is captured by value because makeButton's parameter is gone by the time a tap
        // comes.
        button->addAction(ControlEvent::TouchUpInside, [this, tag](Control *) { operateBtnClicked(tag); });
        return button;
    };
    // The constructor leaves the bar looking as in state 0, the initial m_barStatus: the other
    // controls are hidden one by one, so the bar is right before any setBarStatus call.
    m_downBtn = makeButton(0);
    m_downBtn->setImage(fileViewerImage("btn_file_review_download_normal"));
    m_downBtn->setImage(fileViewerDimmed(fileViewerImage("btn_file_review_download_normal")), ControlState::Disabled);
    // Its "resume download" title (state 2) in the bar's link colour.
    m_downBtn->setTitleColor(kFileViewerBlue);
    m_downBtn->setTitleColor(QColor(24, 180, 237, 110), ControlState::Disabled);
    m_externalOpenBtn = makeButton(1);
    m_externalOpenBtn->setTitle(kvLocalized("用其他应用打开"));
    m_externalOpenBtn->setTitleColor(kFileViewerBlue);
    m_externalOpenBtn->hide();
    m_transmitBtn = makeButton(2);
    m_transmitBtn->setImage(fileViewerImage("btn_file_review_forward_normal"));
    m_transmitBtn->hide();
    m_progressView = new ProgressView(this);
    m_progressView->hide();
    m_closeBtn = makeButton(3);
    m_closeBtn->setImage(fileViewerImage("icon_common_error_tip_normal"));
    m_closeBtn->hide();
    m_progressLabel = new Label(this);
    m_progressLabel->setFont(systemFont(10));
    m_progressLabel->setTextColor(Qt::gray);
    m_progressLabel->setTextAlignment(TextAlignment::Center);
    m_progressLabel->hide();
}

void KVFileToolBarView::setBarStatus(qint64 status)
{
    // Stored before the range check, so barStatus() can answer a number whose views are not the
    // ones showing; the last valid state stays on screen.
    m_barStatus = status;
    if (status < 0 || status > 3)
        return;
    // One button serves two states, with a picture in state 0 and a title in state 2. States 1 and
    // 3 hide it and leave its look alone, since the next visible state sets picture and title
    // again.
    m_downBtn->setVisible(status == 0 || status == 2);
    if (status == 0) {
        const QImage image = fileViewerImage("btn_file_review_download_normal");
        m_downBtn->setImage(image);
        m_downBtn->setImage(fileViewerDimmed(image), ControlState::Disabled);
        m_downBtn->setTitle(QString());
    } else if (status == 2) {
        m_downBtn->setImage(QImage());
        // The disabled picture is cleared as well, or a bar disabled in state 2 would still carry
        // the dimmed download icon.
        m_downBtn->setImage(QImage(), ControlState::Disabled);
        m_downBtn->setTitle(kvLocalized("恢复下载"));
    }
    m_externalOpenBtn->setVisible(status == 3);
    m_progressView->setVisible(status == 1);
    m_progressLabel->setVisible(status == 1);
    m_closeBtn->setVisible(status == 1);
    m_transmitBtn->hide();
    // A picture and a title have different fitting heights, so the button frames have to be worked
    // out again.
    setNeedsLayout();
}

// Fills the progress views without touching the state; they appear only through setBarStatus(1),
// so values may be set before or after it.
void KVFileToolBarView::configProgress(double progress, const QString &formatedSize)
{
    m_progressView->setProgress(float(progress));
    m_progressLabel->setText(formatedSize);
}

// Applies to hidden buttons too, so the setting carries over when setBarStatus brings another
// button up.
void KVFileToolBarView::setOperateEnable(bool enable)
{
    m_downBtn->setEnabled(enable);
    m_externalOpenBtn->setEnabled(enable);
    m_transmitBtn->setEnabled(enable);
}

// Turns a button's build tag into the operation code through a table: the close mark has tag 3 and
// reports 1 (cancel), the open button has tag 1 and reports 2.
void KVFileToolBarView::operateBtnClicked(qint64 tag)
{
    // Tags in the order the bar was built; codes in the order the owner acts on them.
    static const qint64 codeOfTag[] = {0, 2, 3, 1};
    // The range check matches the four table entries; a new button needs a new entry and a wider
    // check.
    if (m_operationHandle && tag >= 0 && tag < 4)
        m_operationHandle(codeOfTag[tag]);
}

void KVFileToolBarView::layoutSubviews()
{
    const double w = width();
    // Controls are centred on a fixed line, the middle of a bar 50 high; in a taller bar the extra
    // room falls below them.
    const double middle = 25;
    // Gives a button its fitting size, no wider than allowed, around the middle line: a fitting
    // height of 30 puts its top at 10.
    auto centred = [middle](Button *b, double x, double wide) {
        const QSizeF fit = b->sizeThatFits(QSizeF(wide, 50));
        b->setFrame(QRectF(x, middle - fit.height() / 2, std::min(fit.width(), wide), fit.height()));
    };
    const double inner = std::max(0.0, w - 30);
    // The download and open buttons fill the bar's width so that their whole line is a target.
    centred(m_downBtn, 15, inner);
    // Reuses the y and height that centred() has just set and replaces only the width, so it must
    // come after that call.
    m_downBtn->setFrame(QRectF(15, m_downBtn->frame().y(), inner, m_downBtn->frame().height()));
    centred(m_externalOpenBtn, 15, inner);
    m_externalOpenBtn->setFrame(QRectF(15, m_externalOpenBtn->frame().y(), inner, m_externalOpenBtn->frame().height()));
    const QSizeF forward = m_transmitBtn->sizeThatFits(QSizeF(50, 50));
    m_transmitBtn->setFrame(QRectF(w - 15 - forward.width(), middle - forward.height() / 2, forward.width(), forward.height()));
    // Leaves room on the right for the cancel mark. At a width of 320 the progress bar is 255
    // wide, and the mark runs from 274 to 304.
    const double barWidth = std::max(0.0, w - 15 - 50);
    m_progressView->setFrame(QRectF(15, middle - 1, barWidth, 2));
    m_closeBtn->setFrame(QRectF(15 + barWidth + 4, middle - 15, 30, 30));
    // Ends 2 above the progress bar: the text takes 8 to 22 and the bar starts at 24.
    m_progressLabel->setFrame(QRectF(15, middle - 1 - 2 - 14, inner, 14));
}

// KVNotSupportGuideView ------------------------------------------------------------------------

KVNotSupportGuideView::KVNotSupportGuideView(QWidget *parent) : View(parent)
{
    const QFont font = systemFont(14);
    m_tipLabel = new Label(this);
    m_tipLabel->setNumberOfLines(0);
    const QString tip = kvLocalized("当前文件暂不支持在线预览，您可通过点击下载以下推荐的软件后再尝试打开该文件");
    // The phrase is localised apart from the tip and found by exact search, so a translated tip
    // has to contain it word for word for the blue to appear.
    m_tipLabel->setAttributedText(fileViewerColouredText(tip, font, Qt::gray, {{kvLocalized("点击下载"), kFileViewerBlue}}));

    // Each card is the app's artwork (its icon on the left) with the app's name beside the icon,
    // so that a person knows what the store page offers before opening it.
    auto makeApp = [this](qint64 tag, const char *image, const char *name) {
        auto *button = new Button(Button::Type::System, this);
        button->setBackgroundImage(fileViewerImage(image));
        button->setTitle(kvLocalized(name));
        button->setTitleColor(QColor(0x2B, 0x3A, 0x47));
        button->titleLabel()->setFont(boldSystemFont(14));
        button->titleLabel()->setNumberOfLines(2);
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        button->setContentHorizontalAlignment(Button::HorizontalAlignment::Left);
        button->addAction(ControlEvent::TouchUpInside, [this, tag](Control *) { appBtnClicked(tag); });
        return button;
    };
    // The tags have to agree with appButton(), which answers the first card for 0 and the second
    // for anything else.
    m_firstApp = makeApp(0, "btn_fileReview_king", "文件管理器");
    m_secondApp = makeApp(1, "btn_fileReview_izip", "解压工具");

    m_stepsLabel = new Label(this);
    m_stepsLabel->setNumberOfLines(0);
    const QString heading = kvLocalized("操作步骤：");
    // The same key titles the tool bar's open button, so the guide quotes that button as the user
    // sees it. The variable also serves as the coloured part, which keeps text and search in step.
    const QString openIn = kvLocalized("用其他应用打开");
    const QString steps = heading + QLatin1Char('\n') + kvLocalized("成功下载软件后，点击当前页面左下角") + QLatin1Char('"')
                          + openIn + QLatin1Char('"') + kvLocalized(",选择下载好的软件即可预览。如下图：");
    m_stepsLabel->setAttributedText(
        fileViewerColouredText(steps, font, Qt::black, {{heading, Qt::gray}, {openIn, kFileViewerBlue}}));

    m_guideImage = new ImageView(fileViewerImage("pic_fileReview_guide"), this);
    m_guideImage->setContentMode(ContentMode::AspectFit);
}

void KVNotSupportGuideView::appBtnClicked(qint64 tag)
{
    if (m_jumpHandle)
        m_jumpHandle(tag);
}

double KVNotSupportGuideView::preferredHeight(double width) const
{
    const double inner = std::max(0.0, width - 30);
    // Two cards share the width with a gap of 15: a view 375 wide leaves 345 inside its margins
    // and 165 for each card.
    const double buttonWidth = std::max(0.0, (inner - 15) / 2);
    const QImage app = m_firstApp->backgroundImageForState(ControlState::Normal);
    // The height follows the first card's artwork and holds for both cards; without artwork it is
    // 44. The divisor is kept at 1 or more.
    const double buttonHeight = app.isNull() ? 44 : buttonWidth * app.height() / std::max(1, app.width());
    const QImage guide = m_guideImage->image();
    const double guideHeight = guide.isNull() ? 0 : inner * guide.height() / std::max(1, guide.width());
    return 15 + m_tipLabel->heightForWidth(int(inner)) + 15 + buttonHeight + 15 + m_stepsLabel->heightForWidth(int(inner)) + 10
           + guideHeight + 15;
}

// Stacks the parts downwards with a running y, using the gaps that preferredHeight adds up. The
// guide picture takes whatever height is left above the bottom margin.
void KVNotSupportGuideView::layoutSubviews()
{
    const double inner = std::max(0.0, double(width()) - 30);
    double y = 15;
    const double tip = m_tipLabel->heightForWidth(int(inner));
    m_tipLabel->setFrame(QRectF(15, y, inner, tip));
    y += tip + 15;
    const double buttonWidth = std::max(0.0, (inner - 15) / 2);
    const QImage app = m_firstApp->backgroundImageForState(ControlState::Normal);
    const double buttonHeight = app.isNull() ? 44 : buttonWidth * app.height() / std::max(1, app.width());
    m_firstApp->setFrame(QRectF(15, y, buttonWidth, buttonHeight));
    m_secondApp->setFrame(QRectF(15 + buttonWidth + 15, y, buttonWidth, buttonHeight));
    // The names start past the artwork's icon (it ends 56 points into the 165-point card).
    const double scale = buttonWidth / 165.0;
    // The insets shrink with the card: at a view width of 320 a card is 137.5 wide, the scale is
    // about 0.83, and the title starts about 46.7 in and stops 5 before the right edge.
    for (Button *app : {m_firstApp.data(), m_secondApp.data()})
        app->setTitleEdgeInsets(EdgeInsets{0, 56 * scale, 0, 6 * scale});
    y += buttonHeight + 15;
    const double steps = m_stepsLabel->heightForWidth(int(inner));
    m_stepsLabel->setFrame(QRectF(15, y, inner, steps));
    y += steps + 10;
    // A view too short for its texts gives the picture no height instead of a negative one.
    m_guideImage->setFrame(QRectF(15, y, inner, std::max(0.0, height() - 15 - y)));
}

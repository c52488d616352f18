/*
 * Shows a column of icon, text lines and button whose content a subclass supplies through virtual
 * methods. viewDidLoad creates the icon view and the button once, then reloadPage reads the
 * content, matches the number of labels to the lines and lays the column out.
 */
#include "KVInfoPageController.h"

#include <platform/ui/Style.h>
#include <platform/ui/View.h>

using namespace platform;

KVInfoPageController::KVInfoPageController(QObject *parent) : ViewController(parent) { setHidesBottomBarWhenPushed(true); }

KVInfoPageController::~KVInfoPageController() = default;

QStringList KVInfoPageController::lines() const
{
    QStringList out;
    for (const auto &label : m_labels)
        if (label)
            out << label->text();
    return out;
}

void KVInfoPageController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    m_iconView = new ImageView(view());
    m_iconView->setContentMode(ContentMode::AspectFit);
    m_actionButton = new Button(Button::Type::Custom, view());
    m_actionButton->setTitleColor(Qt::white);
    m_actionButton->setBackgroundColor(QColor(0x66, 0xdc, 0x79));
    m_actionButton->titleLabel()->setFont(systemFont(16));
    m_actionButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { actionTapped(); });
    reloadPage();
}

void KVInfoPageController::reloadPage()
{
    // The icon view doubles as the sign that the view has loaded; before that a reload does
    // nothing, and viewDidLoad reads the content itself.
    if (!m_iconView)
        return;
    m_iconView->setImage(pageIcon());
    m_iconView->setHidden(m_iconView->image().isNull());
    const QStringList texts = pageLines();
    // Labels are reused and surplus ones go from the end, so the label at index 0 keeps its title
    // style.
    while (m_labels.size() > texts.size())
        delete m_labels.takeLast().data();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i == m_labels.size()) {
            auto *label = new Label(view());
            label->setNumberOfLines(0);
            label->setTextAlignment(TextAlignment::Center);
            label->setFont(systemFont(i == 0 ? 17 : 14, i == 0 ? QFont::Medium : QFont::Normal));
            label->setTextColor(i == 0 ? QColor(0x12, 0x18, 0x13) : QColor(0x76, 0x79, 0x77));
            // Qt keeps a child added to an already visible widget hidden until it is shown.
            label->show();
            m_labels << label;
        }
        m_labels[i]->setText(texts.at(i));
    }
    const QString title = actionTitle();
    m_actionButton->setTitle(title);
    m_actionButton->setHidden(title.isEmpty());
    view()->update();
    viewDidLayoutSubviews();
}

void KVInfoPageController::viewDidLayoutSubviews()
{
    const double w = view()->width();
    double y = safeAreaInsets().top + 60;
    // Reads the icon's own flag, which holds even before the page is on screen; a hidden icon
    // leaves no gap.
    if (!m_iconView->isHidden()) {
        m_iconView->setFrame(QRectF((w - 64) / 2, y, 64, 64));
        y += 64 + 20;
    }
    for (const auto &label : m_labels) {
        const double h = label->heightForWidth(int(w - 48));
        label->setFrame(QRectF(24, y, w - 48, h));
        y += h + 10;
    }
    m_actionButton->setFrame(QRectF(24, y + 30, w - 48, 44));
}

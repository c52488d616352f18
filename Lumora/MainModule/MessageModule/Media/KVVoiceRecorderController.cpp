/*
 * Hosts the recording panel on a transparent page laid over the current screen. viewDidLoad saves
 * the app's idle-timer setting, then hooks the panel's blocks: a begun recording switches the
 * timer off, a finished, cancelled or too short one puts the saved setting back, and the event
 * goes on to the presenter's block if one is set. A touch on the page runs the other way,
 * cancelling the recording in the panel before the page is dismissed.
 */
#include "KVVoiceRecorderController.h"

#include "InterfaceOrientationsConfig.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Window.h>

using namespace platform;

namespace {
ImageView *decoration(const QString &name, QWidget *parent)
{
    auto *view = new ImageView(Bundle::main().imageNamed(name), parent);
    view->setObjectName(name);
    view->setContentMode(ContentMode::ScaleToFill);
    return view;
}
} // namespace

KVVoiceRecorderController::KVVoiceRecorderController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    // Over the screen below, whatever the app's rule for presented screens says.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setKv_automaticallySetModalPresentationStyle(this, false);
}

KVVoiceRecorderController::~KVVoiceRecorderController()
{
    // Before the view loads nothing has been saved, and restoring would write the default false
    // over the app's own setting.
    if (isViewLoaded())
        restoreIdleTimer();
}

QList<ImageView *> KVVoiceRecorderController::decorations() const
{
    QList<ImageView *> out;
    for (ImageView *v : {m_lineView.data(), m_badgeView.data(), m_closeView.data()})
        if (v)
            out.append(v);
    return out;
}

void KVVoiceRecorderController::restoreIdleTimer() { m_links.application.setIdleTimerDisabled(m_preIdleTimerDisabled); }

void KVVoiceRecorderController::loadView()
{
    auto *root = new View;
    root->setBackgroundColor(Qt::transparent);
    setView(root);
}

void KVVoiceRecorderController::viewDidLoad()
{
    // Saved before a recording can switch the timer off. restoreIdleTimer puts back this value,
    // not plain false, so a screen the app already kept awake stays so.
    m_preIdleTimerDisabled = m_links.application.isIdleTimerDisabled();
    QWidget *root = view();
    QPointer<KVVoiceRecorderController> self(this);

    m_backGroudView = new View(root);
    m_backGroudView->setObjectName(QStringLiteral("voiceRecorderPage"));
    m_backGroudView->setBackgroundColor(Qt::transparent);
    const auto hide = [self](GestureRecognizer *g) {
        // A drag closes the page once it is recognised, not at each of its moves.
        if (self && (g->state() == GestureRecognizer::State::Ended || g->state() == GestureRecognizer::State::Began))
            self->didHideVoiceRecorderView();
    };
    // A tap acts at Ended, a drag at Began and again at Ended, so didHideVoiceRecorderView must
    // bear being called twice for one drag.
    addGestureRecognizer(m_backGroudView, new TapGestureRecognizer(hide));
    addGestureRecognizer(m_backGroudView, new PanGestureRecognizer(hide));

    m_voiceRecordView = new KVVoiceRecorderView(root);
    m_voiceRecordView->preparebeginRecordBlock = [self] {
        if (self && self->preparebeginRecordBlock)
            self->preparebeginRecordBlock();
    };
    m_voiceRecordView->beginRecordBlock = [self] {
        if (!self)
            return;
        self->m_links.application.setIdleTimerDisabled(true);
        if (self->beginRecordBlock)
            self->beginRecordBlock();
    };
    m_voiceRecordView->finishRecordBlock = [self](const QString &path, qint32 seconds) {
        if (!self)
            return;
        self->restoreIdleTimer();
        if (self->finishRecordBlock)
            self->finishRecordBlock(path, seconds);
    };
    m_voiceRecordView->cancelRecordBlock = [self] {
        if (!self)
            return;
        self->restoreIdleTimer();
        if (self->cancelRecordBlock)
            self->cancelRecordBlock();
    };
    m_voiceRecordView->failRecordBlock = [self] {
        if (!self)
            return;
        self->restoreIdleTimer();
        if (self->failRecordBlock)
            self->failRecordBlock();
    };

    // Read once, here. The three decoration views are made together, which is why the layout tests
    // only the line view.
    if (recorderVCType == 1) {
        m_backGroudView->setBackgroundColor(QColor(0, 0, 0, int(0.5 * 255 + 0.5)));
        m_lineView = decoration(QStringLiteral("连接竖线"), root);
        m_badgeView = decoration(QStringLiteral("语音祝福2"), root);
        // No action of its own: the page under it closes the screen.
        m_closeView = decoration(QStringLiteral("关闭叉"), root);
        m_closeView->setUserInteractionEnabled(false);
    }
}

void KVVoiceRecorderController::viewDidLayoutSubviews()
{
    QWidget *root = view();
    const double w = root->width();
    const double h = root->height();
    double panel = 240;
    if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Phone) {
        Window *key = Window::keyWindow() ? Window::keyWindow() : Window::appDelegateWindow();
        if (key && key->safeAreaInsets().bottom > 0)
            panel = 274;
    }
    // On a 375 x 812 phone with a bottom inset the panel is 274 high and the page above it 538.
    // The line then sits at (52, 517), the badge centred over it at (38, 482) and the cross at
    // (333, 511).
    m_voiceRecordView->setFrame(QRectF(0, h - panel, w, panel));
    m_backGroudView->setFrame(QRectF(0, 0, w, h - panel));
    if (m_lineView) {
        const QRectF line(52, h - panel - 21, 7, 21);
        m_lineView->setFrame(line);
        m_badgeView->setFrame(QRectF(line.center().x() - 17.5, line.top() - 35, 35, 35));
        m_closeView->setFrame(QRectF(w - 23 - 19, h - panel - 8 - 19, 19, 19));
    }
}

void KVVoiceRecorderController::didHideVoiceRecorderView()
{
    // The cancel comes before the dismissal, so a running recording ends and reaches the
    // presenter's cancelRecordBlock while the page is still up. A page that is not presented only
    // cancels.
    if (m_voiceRecordView)
        m_voiceRecordView->cancelRecordVoice();
    if (presentingViewController())
        dismissViewControllerAnimated(true);
}

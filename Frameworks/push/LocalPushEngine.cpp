/*
 * Takes a push notification from its arrival to the user's tap and settles whether notifications
 * are allowed. deliverPayload() turns the service's JSON into a Notification, deliver() chooses a
 * presenter from the permission and whether the app is in front, and a tap returns through open()
 * to the notification centre's delegate. The permission comes from the installation's answer, else
 * from the remembered one, else from a question that waiting callers share. The mutex is there for
 * the device identifier and the installation's answer; the other state relies on the main thread.
 */
#include "LocalPushEngine.h"

#include "IconBadgeDisplay.h"
#include "KeepOnTop.h"
#include "NotificationBanner.h"
#include "RemotePushConnection.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/KeyboardHostView.h>
#include <platform/ui/Window.h>

#include <QCryptographicHash>
#include <QPointer>

#include <memory>
#include <utility>

namespace push {

namespace {

// The words of the system's question, in the language the screens show.
struct AskWords {
    QString title;
    QString message;
    QString refuse;
    QString allow;
};

AskWords askWords()
{
    // Languages match by prefix, so both "zh" and "zh-Hans" get the Chinese words; whatever
    // matches neither prefix, an empty string included, gets English.
    const QString language = platform::KeyboardHostView::language();
    if (language.startsWith(QLatin1String("zh")))
        return {QStringLiteral("“Lumora”想给您发送通知"), QStringLiteral("“通知”可能包括提醒、声音和图标标记。"),
                QStringLiteral("不允许"), QStringLiteral("允许")};
    if (language.startsWith(QLatin1String("th")))
        return {QStringLiteral("\"Lumora\" ต้องการส่งการแจ้งเตือนถึงคุณ"),
                QStringLiteral("การแจ้งเตือนอาจมีการเตือน เสียง และเครื่องหมายบนไอคอน"), QStringLiteral("ไม่อนุญาต"),
                QStringLiteral("อนุญาต")};
    return {QStringLiteral("\"Lumora\" Would Like to Send You Notifications"),
            QStringLiteral("Notifications may include alerts, sounds and icon badges."), QStringLiteral("Don't Allow"),
            QStringLiteral("Allow")};
}

platform::Window *appWindow() { return notificationHostWindow(); }

// The app is in front: active, and its window (when it has one) the desktop's active window,
// not minimised.
bool inFront()
{
    if (platform::Application::shared().applicationState() != platform::Application::State::Active)
        return false;
    platform::Window *window = appWindow();
    if (!window)
        return true;
    return window->isVisible() && !window->isMinimized() && window->isActiveWindow();
}

} // namespace

LocalPushEngine::LocalPushEngine() = default;

LocalPushEngine &LocalPushEngine::shared()
{
    // Never deleted, because blocks queued on the main loop and the alert's handlers capture the
    // bare engine pointer.
    static LocalPushEngine *engine = new LocalPushEngine; // lives for the process
    return *engine;
}

void LocalPushEngine::configure(const QString &deviceIdentifier, std::optional<bool> installationAnswer)
{
    std::lock_guard lock(m_mutex);
    m_deviceIdentifier = deviceIdentifier;
    m_installationAnswer = installationAnswer;
}

QString LocalPushEngine::deviceIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceIdentifier;
}

// The installation's answer wins over the remembered one: with false in the defaults,
// configure(id, std::nullopt) gives Denied, while configure(id, true) gives Authorized.
LocalPushEngine::Authorization LocalPushEngine::authorizationStatus() const
{
    std::optional<bool> answer;
    {
        // The lock covers just the copy and is released before the defaults are read. The mutex is
        // not recursive, so code that holds it must not call the methods here that lock it.
        std::lock_guard lock(m_mutex);
        answer = m_installationAnswer;
    }
    if (!answer) {
        const QVariant remembered = platform::UserDefaults::standard().value(kAuthorizationDefaultsKey);
        if (remembered.isValid())
            answer = remembered.toBool();
    }
    if (!answer)
        return Authorization::NotDetermined;
    return *answer ? Authorization::Authorized : Authorization::Denied;
}

bool LocalPushEngine::authorizationDecidedByInstallation() const
{
    std::lock_guard lock(m_mutex);
    return m_installationAnswer.has_value();
}

void LocalPushEngine::setAuthorizationStatus(Authorization status)
{
    if (authorizationDecidedByInstallation())
        return;
    auto &defaults = platform::UserDefaults::standard();
    // The key is removed rather than set to false: authorizationStatus() takes a stored false as a
    // refusal and only a missing value as undecided.
    if (status == Authorization::NotDetermined)
        defaults.remove(kAuthorizationDefaultsKey);
    else
        defaults.setValue(kAuthorizationDefaultsKey, status == Authorization::Authorized);
    defaults.synchronize();
    // A refusal that was reported is reported again the next time it holds.
    m_refusedReported = false;
}

void LocalPushEngine::requestAuthorization(std::function<void(bool)> completion)
{
    const Authorization status = authorizationStatus();
    if (status != Authorization::NotDetermined) {
        // An answer already known still goes through the queue, so the caller sees the same order
        // of events whether or not a question was needed.
        platform::mainQueue().async([completion = std::move(completion), granted = status == Authorization::Authorized] {
            if (completion)
                completion(granted);
        });
        return;
    }
    // Requests made while a question is pending join this list and return. Three calls before the
    // user answers give one alert and three completions.
    m_waitingForAnswer.append(std::move(completion));
    if (m_asking)
        return;
    m_asking = true;
    // Asked once the launch has handed back to the loop, as the system's question comes.
    platform::mainQueue().async([this] {
        // The question is settled once: by a button, or by its window going away unanswered.
        auto settled = std::make_shared<bool>(false);
        // The flag is shared by both buttons and the layer's destroyed handler; whichever comes
        // first sets it, and the later ones return at once.
        auto answer = [this, settled](bool granted) {
            if (std::exchange(*settled, true))
                return;
            auto &defaults = platform::UserDefaults::standard();
            defaults.setValue(kAuthorizationDefaultsKey, granted);
            defaults.synchronize();
            m_asking = false;
            m_authorizationAlert = nullptr;
            // The list is emptied before the completions run, so one that calls
            // requestAuthorization() again cannot change the list being walked.
            const auto waiting = std::exchange(m_waitingForAnswer, {});
            for (const auto &done : waiting) {
                if (done)
                    done(granted);
            }
        };
        platform::Window *host = appWindow();
        if (!host) {
            // No window to ask in: not decided, so asked again next time.
            platform::reportProblem(QStringLiteral("No window to ask whether notifications are allowed; none are shown"));
            m_asking = false;
            // m_asking is already false and the list empty when the completions run, so one that
            // asks again starts a new round. Nothing is written to the defaults, which keeps the
            // status undecided.
            const auto waiting = std::exchange(m_waitingForAnswer, {});
            for (const auto &done : waiting) {
                if (done)
                    done(false);
            }
            return;
        }
        // The system's question stands over the app in a window of its own, as on the phone:
        // the app's own presentations (the consent card, the sign-in screen) neither replace
        // it nor are replaced by it, and routes still see nothing presented by the app.
        auto *layer = new platform::Window(host);
        layer->setObjectName(QStringLiteral("notificationPermissionWindow"));
        auto *root = new platform::ViewController;
        layer->setRootViewController(root);
        if (auto *v = qobject_cast<platform::View *>(root->view()))
            v->setBackgroundColor(Qt::transparent);
        layer->setBackgroundColor(Qt::transparent);
        layer->setOpaque(false);
        layer->setGeometry(host->rect());
        layer->show();
        // One level below the banner's, which leaves the banner's level above the question.
        layer->setWindowLevel(NotificationBanner::kLevel - 1);
        keepOnTop(layer);
        // Closed, or gone with the app's window, before an answer: nothing was decided, so the
        // waiters hear "no" and the next request asks again.
        layer->setAttribute(Qt::WA_DeleteOnClose);
        // After a button was pressed this still fires when the layer is deleted, and finds the
        // flag set. Without that check it could clear m_asking and the waiters of a newer
        // question.
        QObject::connect(layer, &QObject::destroyed, [this, settled] {
            if (std::exchange(*settled, true))
                return;
            m_asking = false;
            m_authorizationAlert = nullptr;
            const auto waiting = std::exchange(m_waitingForAnswer, {});
            // The waiters are called from the queue because this handler runs in the middle of the
            // layer's destruction, possibly along with the whole app window.
            platform::mainQueue().async([waiting] {
                for (const auto &done : waiting) {
                    if (done)
                        done(false);
                }
            });
        });
        // The layer can be deleted with its host window before a button's handler runs, so the
        // handlers hold a guarded pointer.
        QPointer<platform::Window> layerGuard(layer);
        auto closeLayer = [layerGuard] {
            if (layerGuard) {
                layerGuard->hide();
                // Deletion must be deferred: the buttons call closeLayer() before answer(), and an
                // immediate delete would fire the destroyed handler first, settle the question as
                // unanswered and lose the user's choice. It also keeps the alert alive while its
                // own handler is running.
                layerGuard->deleteLater();
            }
        };
        const AskWords words = askWords();
        auto *alert = new platform::AlertController(words.title, words.message, platform::AlertController::Style::Alert);
        alert->setObjectName(QStringLiteral("NotificationPermissionAlert"));
        alert->addAction(new platform::AlertAction(words.refuse, platform::AlertAction::Style::Default,
                                                   [answer, closeLayer](platform::AlertAction *) {
                                                       closeLayer();
                                                       answer(false);
                                                   }));
        alert->addAction(new platform::AlertAction(words.allow, platform::AlertAction::Style::Default,
                                                   [answer, closeLayer](platform::AlertAction *) {
                                                       closeLayer();
                                                       answer(true);
                                                   }));
        m_authorizationAlert = alert;
        root->presentViewController(alert, true);
    });
}

QByteArray LocalPushEngine::deviceTokenForIdentifier(const QString &deviceIdentifier)
{
    // The same identifier gives the same 32 raw bytes in every run. Changing any byte of the
    // prefix, the newline included, would give every device a new token.
    return QCryptographicHash::hash("lumora-push-token\n" + deviceIdentifier.toUtf8(), QCryptographicHash::Sha256);
}

void LocalPushEngine::connectToService(const QString &signInBody, int maxPayloadBytes)
{
    // An existing connection is kept and started again with the new body; only
    // disconnectFromService() and reset() destroy it.
    if (!m_connection)
        m_connection = std::make_unique<RemotePushConnection>();
    m_connection->start(signInBody, maxPayloadBytes);
}

void LocalPushEngine::disconnectFromService() { m_connection.reset(); }

bool LocalPushEngine::isSignedInToService() const { return m_connection && m_connection->isSignedIn(); }

void LocalPushEngine::deliverPayload(const QJsonObject &payload)
{
    Notification n;
    // The counter keeps identifiers distinct until reset() sets it back: the first payload is
    // "remote-1", the next "remote-2".
    n.identifier = QStringLiteral("remote-%1").arg(++m_received);
    const QJsonValue alert = payload.value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert"));
    // The alert may be a plain string or an object. {"aps":{"alert":"Hi"}} gives the body "Hi" and
    // no title. When "aps" or "alert" is missing, the object branch yields two empty strings and
    // the notification is still delivered.
    if (alert.isString()) {
        n.body = alert.toString();
    } else {
        n.title = alert.toObject().value(QStringLiteral("title")).toString();
        n.body = alert.toObject().value(QStringLiteral("body")).toString();
    }
    n.userInfo = payload;
    deliver(n);
}

void LocalPushEngine::deliver(const Notification &notification)
{
    const bool allowed = authorizationGranted();
    if (!allowed) {
        // Reported once for a run of refused notifications; setAuthorizationStatus() and reset()
        // clear the flag.
        if (!m_refusedReported)
            platform::reportProblem(QStringLiteral("Notifications are not allowed: a notification that arrived is not shown"));
        m_refusedReported = true;
    }
    static NoNotificationPresenter *const nobody = new NoNotificationPresenter; // for the process
    // A refused notification also goes to the policy, with allowed set to false, so keeping it off
    // the screen is up to the presenter the policy picks.
    NotificationPresenter &presenter = m_policy ? m_policy(PresentationCircumstances{allowed, inFront()}) : *nobody;
    // The handler owns a copy of the notification, since the tap can come long after deliver() has
    // returned and its argument is gone.
    presenter.present(notification, [notification] { LocalPushEngine::shared().open(notification); }, {});
}

void LocalPushEngine::setPresenterPolicy(PresenterPolicy policy) { m_policy = std::move(policy); }

bool LocalPushEngine::open(const Notification &notification)
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    UserNotificationCenterDelegate *delegate = center.delegate();
    if (!delegate)
        return false;
    // The flag is shared with the completion handler because the delegate may keep the handler and
    // call it after open() has returned. In that case the result is false, even though the
    // response was handed over.
    auto done = std::make_shared<bool>(false);
    NotificationResponse response;
    response.notification = notification;
    delegate->didReceiveNotificationResponse(&center, response, [done] { *done = true; });
    return *done;
}

platform::AlertController *LocalPushEngine::authorizationAlert() const { return m_authorizationAlert; }

IconBadgeDisplay &LocalPushEngine::iconBadgeDisplay()
{
    // Made on demand, so after reset() the next call gives a new display that has not been
    // installed; references taken earlier are no longer valid.
    if (!m_badge)
        m_badge = std::make_unique<IconBadgeDisplay>();
    return *m_badge;
}

void LocalPushEngine::reset()
{
    m_connection.reset();
    m_badge.reset();
    std::lock_guard lock(m_mutex);
    m_deviceIdentifier.clear();
    // Back to the member's initial value: until configure() is called again, notifications count
    // as allowed and no question is asked.
    m_installationAnswer = true;
    m_asking = false;
    m_waitingForAnswer.clear();
    m_received = 0;
    m_refusedReported = false;
}

} // namespace push

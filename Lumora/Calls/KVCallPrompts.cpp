/*
 * Maps a call's message kind to one of the shared overlay helpers, and builds the charge prompt
 * with its confirm and cancel handlers. The prompt is taken away through its presenter, which the
 * handlers hold weakly, so a button that fires after the presenter has gone does nothing.
 */
#include "KVCallPrompts.h"

#include "CommonStyle.h"
#include "KVChargeAmountController.h"
#include "KVNavigationController.h"
#include "KVProgressHUD.h"

#include <platform/ui/PopupAlertController.h>

#include <QPointer>

using namespace platform;
using MessageKind = KVCall::MessageKind;

void kv_showCallMessage(QWidget *where, MessageKind kind, const QString &text, double seconds,
                        std::function<void()> hidden)
{
    switch (kind) {
    case MessageKind::Plain:
        // Only the plain form is handed `hidden`; the other kinds drop it.
        if (hidden)
            kv_showMessage(where, text, seconds, std::move(hidden));
        else
            kv_showMessage(where, text, seconds);
        return;
    case MessageKind::PassThrough:
        kv_showMessageWithGestureEnable(where, text, seconds);
        return;
    case MessageKind::Notice:
        kv_showMeetingErrorActivityMessage(where, text, seconds, 0);
        return;
    case MessageKind::Activity:
        kv_showActivityMessage(where, text);
        return;
    case MessageKind::Error:
        kv_showError(where, text, seconds);
        return;
    case MessageKind::Success:
        kv_showSuccess(where, text, seconds);
        return;
    }
}

void kv_presentChargePrompt(const KVCallFlowLinks &links, ViewController *presenter, const QString &content,
                            std::function<ViewController *()> rechargeHost)
{
    QPointer<ViewController> guard(presenter);
    PopupAlertController *prompt = factoryChargeAlertCtlWithContent(
        content,
        [guard, links, rechargeHost] {
            if (!guard)
                return;
            guard->dismissViewControllerAnimated(true, [links, rechargeHost] {
                // The host is asked for after the prompt has been taken away, so the answer
                // reflects the screens as they are then. An empty function or a null answer ends
                // here.
                if (ViewController *host = rechargeHost ? rechargeHost() : nullptr) {
                    auto *charge = new KVChargeAmountController(links.screen, links.charge);
                    host->presentViewController(new KVNavigationController(charge), true);
                }
            });
        },
        [guard] {
            if (guard)
                guard->dismissViewControllerAnimated(true);
        });
    // `presenter` is used unchecked, so it must not be null.
    presenter->presentViewController(prompt, true);
}

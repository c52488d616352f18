#pragma once

#include "KVCall.h"
#include "KVCallFlowLinks.h"

#include <functional>

class QWidget;
namespace platform {
class ViewController;
}

// What a call puts before the user over its screens: its messages in their overlay forms, and
// the charge prompt whose confirm leads to the recharge screen. Main thread.

// Shows a call's message on `where`; `hidden` runs when it hides (an activity overlay stays
// until replaced and never runs it).
void kv_showCallMessage(QWidget *where, KVCall::MessageKind kind, const QString &text, double seconds,
                        std::function<void()> hidden);

// The charge prompt with its text, presented by `presenter`: its confirm takes it away, then
// presents the recharge screen, made with `links`, on a stack of its own from what `rechargeHost`
// answers then (nothing when it answers none); its cancel only takes it away.
void kv_presentChargePrompt(const KVCallFlowLinks &links, platform::ViewController *presenter, const QString &content,
                            std::function<platform::ViewController *()> rechargeHost);

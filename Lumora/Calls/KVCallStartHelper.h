#pragma once

#include "KVCallFlowLinks.h"

#include <QJsonObject>
#include <QString>

namespace platform {
class ViewController;
}

// What a calling screen runs when the user taps its button for calling an interpreter (the home
// page's call button without an interpreter; the interpreter page's for one interpreter):
//  1. the sign-in gate: nobody signed in presents the sign-in screen and ends the sequence;
//  2. a camera that is restricted or denied: the "无法使用相机" alert, whose "确定" opens the
//     app's page of the device settings; the sequence ends;
//  3. a call already on screen: "通话中,请结束通话后再试!" for 1.2 s; the sequence ends;
//  4. the call manager's pre-call check with its alerts; only "allowed" goes on;
//  5. the loading panel, and "translate.User.Call.callInterpreter" with "from" "CN", "to" "TH",
//     "keep_call" and, for one interpreter, "interpreter_id";
//  6. the verdict: 0 opens the call window with the reply's configuration (a voice call placed
//     by this user); 1 the fee prompt with the reply's message ("立即充值" pushes the recharge
//     screen once the prompt has gone, "下次再充" shows "已取消", untranslated); 2 the fee prompt with the
//     balance and the minutes it buys ("下次再充" asks again with "keep_call" "1"); a failure or
//     any other verdict shows the reply's message for 1.2 s.
// The request is bounded (KVBoundedRequest), so the loading panel always goes. Everything that
// waits holds the screen weakly: a screen that has gone by then sees nothing, though a granted
// call still opens. The sign-in and recharge screens are made with the links the calling screen
// hands in. Main thread.
class KVCallStartHelper {
public:
    // The whole sequence from step 1. An empty interpreter id calls without naming one.
    static void beginCall(const KVCallFlowLinks &links, platform::ViewController *caller,
                          const QString &interpreterId = {});
    // From step 2.
    static void checkAccessAndBuildCall(const KVCallFlowLinks &links, platform::ViewController *caller,
                                        const QString &interpreterId = {});
    // From step 5; forceCall sends "keep_call" "1".
    static void reqForCallWithForceCall(const KVCallFlowLinks &links, platform::ViewController *caller, bool forceCall,
                                        const QString &interpreterId = {});

    // The request's body.
    static QJsonObject callBody(bool forceCall, const QString &interpreterId);
    // The fee prompt's text for a low balance: "当前费用余额12.5元，还可通话大约6分钟，请及时充值，
    // 费用用完系统将自动挂断。" in the interface language (one minute in the singular).
    static QString lowBalanceContent(const QJsonObject &data);
};

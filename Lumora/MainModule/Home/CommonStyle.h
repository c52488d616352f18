#pragma once

#include <QString>

#include <functional>

namespace platform {
class PopupAlertController;
}

// The app's dialogs on the pop-up alert controller (CommonStyle): each factory builds a dialog
// in the app's look around the text it is given and returns the controller ready to present.
// The caller presents it; the caller's blocks decide what the buttons do, dismissing included
// (a button without a block does nothing). A tap beside the dialog does nothing. Fixed texts
// are looked up in the string tables; the given text is shown as it is. Main thread.

using CommonStyleBlock = std::function<void()>;

// A message (system font 16, line spacing 6, 30 from every edge of the dialog) as the header
// of a centred alert that keeps 50 from the screen's edges; the caller adds its actions.
platform::PopupAlertController *factoryCommonAlertCtl(const QString &message);

// The fee prompt: "费用提示" over the content (system font 15, line spacing 5, 30 from both
// edges), then "立即充值" (runs chargeBlock) and "下次再充" (runs cancelBlock); 30 from the
// screen's edges, corners of 15, frosted glass over what lies behind.
platform::PopupAlertController *factoryChargeAlertCtlWithContent(const QString &content, CommonStyleBlock chargeBlock,
                                                                  CommonStyleBlock cancelBlock);

// The fee explanation: "费用说明" over the content in a scroll view, then "我知道了" (runs
// doneBlock); white, 33 from the screen's edges, corners of 10. The content is h high (see
// below); the scroll view is 290 high when h is above 290 (the whole text then scrolls into
// view), else h + 15.
platform::PopupAlertController *factoryPayIntroducationCtlWithContent(const QString &content, CommonStyleBlock doneBlock);

// h: the content's height in the fee explanation (its measure at the screen width less 106,
// system font 15, line spacing 5) plus 1.
double payIntroducationContentHeight(const QString &content);
// The height of the fee explanation's scroll view for a content of height h.
double payIntroducationScrollHeight(double contentHeight);

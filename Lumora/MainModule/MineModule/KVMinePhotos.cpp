/*
 * Makes a fresh picker configuration or action sheet on each call and keeps no state of its own.
 * Button title and colours are looked up during the call.
 */
#include "KVMinePhotos.h"

#include "InterfaceOrientationsConfig.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

KVPhotoPickerConfig kv_picturePickerConfig(qint64 maxNum)
{
    KVPhotoPickerConfig config;
    config.type = 0;
    // Taken as given; a sensible maximum is the caller's to pass.
    config.maxNum = maxNum;
    config.videoMaxNum = 0;
    config.photoCanEdit = false;
    config.videoCanEdit = false;
    config.btnTitle = KVLocalizedString("确定");
    config.badgeNumColor = Qt::white;
    config.badgeNumDisableColor = Qt::white;
    config.btnNormalColor = buttonNormalBackgroundColor();
    config.btnHighColor = buttonHighlightedBackgroundColor();
    config.btnDisableColor = buttonDisableBackgroundColor();
    return config;
}

platform::PopupAlertController *kv_plainActionSheet()
{
    // The pop-up controller is built around a content view, so a zero-sized one stands in where
    // title and message would be.
    auto *empty = new platform::View;
    empty->resize(0, 0);
    auto *sheet = new platform::PopupAlertController(empty, platform::PopupAlertController::Style::ActionSheet,
                                                     platform::PopupAlertController::Transition::SlideUp);
    setKv_automaticallySetModalPresentationStyle(sheet, false);
    sheet->setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
    return sheet;
}

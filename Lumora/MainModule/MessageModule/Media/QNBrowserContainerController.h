#pragma once

#include "QNAsset.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

#include <memory>

// The paged picture and video browser, in its least form until the full browser comes: it keeps
// the assets and where it was opened from, shows the asset at the current index (its loaded
// picture, else its placeholder) with "n/total" above it, swipes to the neighbours and closes
// on a tap. Main thread.
class QNBrowserContainerController : public platform::ViewController {
    Q_OBJECT
public:
    QNBrowserContainerController(const QList<std::shared_ptr<QNAsset>> &assets, quint64 initialIndex, bool muted = false);
    ~QNBrowserContainerController() override;

    QList<std::shared_ptr<QNAsset>> assets() const { return m_assets; }
    quint64 initialIndex() const { return m_initialIndex; }
    quint64 currentIndex() const { return m_currentIndex; }
    bool isMuted() const { return m_muted; }
    qint64 fromType() const { return m_fromType; }
    void setFromType(qint64 type) { m_fromType = type; }
    qint64 chatType() const { return m_chatType; }
    void setChatType(qint64 chatType) { m_chatType = chatType; }
    qint64 chatId() const { return m_chatId; }
    void setChatId(qint64 chatId) { m_chatId = chatId; }

    platform::ImageView *imageView() const { return m_imageView; }
    platform::Label *indexLabel() const { return m_indexLabel; }
    // Moves to an asset (clamped to the list) and starts its load.
    void showAssetAtIndex(qint64 index);

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void refresh();

    QList<std::shared_ptr<QNAsset>> m_assets;
    quint64 m_initialIndex = 0;
    quint64 m_currentIndex = 0;
    bool m_muted = false;
    qint64 m_fromType = 0;
    qint64 m_chatType = 0;
    qint64 m_chatId = 0;
    QPointer<platform::ImageView> m_imageView;
    QPointer<platform::Label> m_indexLabel;
};

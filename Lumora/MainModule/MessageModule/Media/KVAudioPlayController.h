#pragma once

#include "KVAudioItem.h"
#include "KVInfoPageController.h"

// The modal voice player, in its least form until the player comes: it keeps the voice it was
// given, names its file and closes with its button. Main thread.
class KVAudioPlayController : public KVInfoPageController {
    Q_OBJECT
public:
    explicit KVAudioPlayController(QObject *parent = nullptr);

    KVAudioItemPtr audio() const { return m_audio; }
    void setAudio(const KVAudioItemPtr &audio);

protected:
    QImage pageIcon() const override;
    QStringList pageLines() const override;
    QString actionTitle() const override;
    void actionTapped() override;

private:
    KVAudioItemPtr m_audio;
};

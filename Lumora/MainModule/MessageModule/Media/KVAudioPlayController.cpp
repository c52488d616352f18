#include "KVAudioPlayController.h"

#include "KVLocalizedHelper.h"

#include <platform/Bundle.h>

#include <QFileInfo>
#include <QUrl>

KVAudioPlayController::KVAudioPlayController(QObject *parent) : KVInfoPageController(parent) {}

void KVAudioPlayController::setAudio(const KVAudioItemPtr &audio)
{
    m_audio = audio;
    reloadPage();
}

QImage KVAudioPlayController::pageIcon() const
{
    return platform::Bundle::main().imageNamed(QStringLiteral("icon_message_audio_left_animation_3"));
}

QStringList KVAudioPlayController::pageLines() const
{
    if (!m_audio)
        return {};
    QString name = QFileInfo(m_audio->filepath).fileName();
    if (name.isEmpty())
        name = QUrl(m_audio->fileurl).fileName();
    return {KVLocalizedString("语音"), name};
}

QString KVAudioPlayController::actionTitle() const { return KVLocalizedString("关闭"); }

void KVAudioPlayController::actionTapped() { dismissViewControllerAnimated(false); }

#include "KVVoiceRecorderView.h"

#include "KVLocalizedHelper.h"
#include "KVProgressHUD.h"
#include "QNMessageUtility.h"
#include "Theme.h"

#include <platform/Clock.h>
#include <platform/Paths.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

#include <cmath>

namespace {

// One silent AAC-LC frame (ADTS, 16 kHz, mono): 1024 samples, 64 ms.
QByteArray silentAdtsFrame()
{
    const QByteArray payload = QByteArray::fromHex("0118200700");
    const int length = 7 + int(payload.size());
    QByteArray header(7, '\0');
    header[0] = char(0xFF);
    header[1] = char(0xF1);                          // MPEG-4, layer 0, no CRC
    header[2] = char((1 << 6) | (8 << 2) | 0);       // AAC LC, 16 kHz, channel config high bit 0
    header[3] = char((1 << 6) | ((length >> 11) & 0x03)); // mono
    header[4] = char((length >> 3) & 0xFF);
    header[5] = char(((length & 0x07) << 5) | 0x1F);
    header[6] = char(0xFC);
    return header + payload;
}
} // namespace

KVVoiceRecorderView::KVVoiceRecorderView(QWidget *parent) : platform::View(parent)
{
    setObjectName(QStringLiteral("voiceRecordView"));
    setBackgroundColor(chatBackgroundColor());
    m_tipLabel = new platform::Label(this);
    m_tipLabel->setText(kvLocalized(QStringLiteral("按住说话")));
    m_tipLabel->setFont(platform::systemFont(15));
    m_tipLabel->setTextColor(textDarkGrayColor());
    m_tipLabel->setTextAlignment(platform::TextAlignment::Center);
    m_recordButton = new platform::Button(platform::Button::Type::Custom, this);
    m_recordButton->setBackgroundColor(buttonNormalBackgroundColor());
    m_recordButton->setCornerRadius(50);
    m_recordButton->setTitle(kvLocalized(QStringLiteral("按住说话")));
    m_recordButton->setTitleColor(Qt::white);
    m_recordButton->titleLabel()->setFont(platform::systemFont(14));
    QPointer<KVVoiceRecorderView> self(this);
    m_recordButton->addAction(platform::ControlEvent::TouchDown, [self](platform::Control *) {
        if (self)
            self->beginRecordVoice();
    });
    m_recordButton->addAction(platform::ControlEvent::TouchUpInside | platform::ControlEvent::TouchUpOutside,
                              [self](platform::Control *) {
                                  if (self)
                                      self->endRecordVoice();
                              });
    m_recordButton->addAction(platform::ControlEvent::TouchCancel, [self](platform::Control *) {
        if (self)
            self->cancelRecordVoice();
    });
}

void KVVoiceRecorderView::layoutSubviews()
{
    const double w = width();
    m_tipLabel->setFrame(QRectF(0, 24, w, 20));
    m_recordButton->setFrame(QRectF((w - 100) / 2, 70, 100, 100));
}

void KVVoiceRecorderView::beginRecordVoice()
{
    if (m_recording)
        return;
    if (preparebeginRecordBlock)
        preparebeginRecordBlock();
    m_recording = true;
    m_startMs = platform::Clock::nowMs();
    m_tipLabel->setText(kvLocalized(QStringLiteral("松开发送")));
    if (beginRecordBlock)
        beginRecordBlock();
}

void KVVoiceRecorderView::endRecordVoice()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_tipLabel->setText(kvLocalized(QStringLiteral("按住说话")));
    const double seconds = double(platform::Clock::nowMs() - m_startMs) / 1000.0;
    if (seconds < kLeastSeconds) {
        if (QWidget *w = window())
            kv_showError(w, kvLocalized(QStringLiteral("按键时间太短")), kTooShortTipSeconds);
        if (failRecordBlock)
            failRecordBlock();
        return;
    }
    const QString path = writeStandInRecording(seconds);
    if (path.isEmpty()) {
        // Nothing was recorded to send: the recording ends as a cancelled one.
        if (cancelRecordBlock)
            cancelRecordBlock();
        return;
    }
    if (finishRecordBlock)
        finishRecordBlock(path, qint32(std::lround(seconds)));
}

void KVVoiceRecorderView::cancelRecordVoice()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (m_tipLabel)
        m_tipLabel->setText(kvLocalized(QStringLiteral("按住说话")));
    if (cancelRecordBlock)
        cancelRecordBlock();
}

QString KVVoiceRecorderView::voiceFolder() { return platform::Paths::documents() + QStringLiteral("/Voice"); }

QString KVVoiceRecorderView::writeStandInRecording(double seconds)
{
    const QString folder = voiceFolder();
    if (!QDir().mkpath(folder))
        return {};
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = QDir(folder).filePath(QNMessageUtility::createHashName(QStringLiteral("voice.aac")));
    const int frames = std::max(1, int(std::ceil(seconds * 16000.0 / 1024.0)));
    const QByteArray frame = silentAdtsFrame();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < frames; ++i)
        file.write(frame);
    if (!file.commit())
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

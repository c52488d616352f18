/*
 * Keeps the process's one utility and its parsed parameters; replacing or destroying it first
 * cancels the shared recognizer's work.
 */
#include "SpeechUtility.h"

#include "SpeechRecognizer.h"

#include <QStringList>

#include <memory>

namespace speech {

namespace {
std::unique_ptr<SpeechUtility> g_utility;
QString g_serviceAppId;
int g_creations = 0;
} // namespace

SpeechUtility::SpeechUtility(const QString &params)
{
    for (const QString &pair : params.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Pairs with no '=' or nothing before it are skipped. A second '=' stays in the value:
        // "k=a=b" stores "a=b" under "k".
        if (eq > 0)
            m_params.insert(pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed());
    }
}

SpeechUtility *SpeechUtility::createUtility(const QString &params)
{
    destroy();
    g_utility.reset(new SpeechUtility(params));
    ++g_creations;
    return g_utility.get();
}

bool SpeechUtility::destroy()
{
    // Raises the recognizer's session, so callbacks already queued are dropped, even when no
    // utility exists.
    SpeechRecognizer::sharedInstance()->cancel();
    return bool(std::exchange(g_utility, nullptr));
}

SpeechUtility *SpeechUtility::getUtility() { return g_utility.get(); }
void SpeechUtility::setServiceAppId(const QString &appId) { g_serviceAppId = appId; }
QString SpeechUtility::serviceAppId() { return g_serviceAppId; }
int SpeechUtility::creations() { return g_creations; }

} // namespace speech

#include "Frames.h"

#include <QRegularExpression>

namespace imclient {

QString ClientMeta::sessionId() const
{
    static const QRegularExpression re(QStringLiteral("(?:^|;\\s*)session_id=([^;]*)"));
    const auto m = re.match(cookie);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QDataStream &operator<<(QDataStream &out, const ClientMeta &meta)
{
    return out << meta.uid << meta.cookie << meta.userAgent << meta.env << meta.project;
}

QDataStream &operator>>(QDataStream &in, ClientMeta &meta)
{
    return in >> meta.uid >> meta.cookie >> meta.userAgent >> meta.env >> meta.project;
}

} // namespace imclient

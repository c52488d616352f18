#include "KVMapNavigateController.h"

#include <platform/Bundle.h>

KVMapNavigateController::KVMapNavigateController(QObject *parent) : KVInfoPageController(parent) {}

void KVMapNavigateController::setBd09Coordinate(double latitude, double longitude)
{
    m_latitude = latitude;
    m_longitude = longitude;
    reloadPage();
}

void KVMapNavigateController::setAddress(const QString &address)
{
    m_address = address;
    reloadPage();
}

QImage KVMapNavigateController::pageIcon() const
{
    return platform::Bundle::main().imageNamed(QStringLiteral("icon_message_cell_map_center"));
}

QStringList KVMapNavigateController::pageLines() const
{
    return {title(), m_address,
            QStringLiteral("%1, %2").arg(m_latitude, 0, 'f', 6).arg(m_longitude, 0, 'f', 6)};
}

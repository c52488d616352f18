#pragma once

#include "KVInfoPageController.h"

// The place of a location message, in its least form until map navigation comes: the place
// name, the address line and the coordinates (bd09) it was given. Main thread.
class KVMapNavigateController : public KVInfoPageController {
    Q_OBJECT
public:
    explicit KVMapNavigateController(QObject *parent = nullptr);

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    void setBd09Coordinate(double latitude, double longitude);
    QString address() const { return m_address; }
    void setAddress(const QString &address);

protected:
    QImage pageIcon() const override;
    QStringList pageLines() const override;

private:
    double m_latitude = 0;
    double m_longitude = 0;
    QString m_address;
};

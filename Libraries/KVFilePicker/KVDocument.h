#pragma once

#include <platform/Document.h>

#include <QByteArray>

// A picked document read whole: keeps the contents of its last open. Main thread.
class KVDocument : public platform::Document {
    Q_OBJECT
public:
    explicit KVDocument(const QString &path, QObject *parent = nullptr);

    QByteArray data() const { return m_data; }

protected:
    bool loadFromContents(const QByteArray &contents, const QString &typeName, QString *error) override;

private:
    QByteArray m_data;
};

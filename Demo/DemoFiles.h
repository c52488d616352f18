#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumora {

// The files the demo chat sends, made here (nothing downloaded): a PDF, a text in GB 18030,
// a zip archive and a file of a type nothing knows. Any thread.
struct DemoFile {
    QString name;
    QByteArray bytes;
};

QList<DemoFile> demoFiles();

// The parts, for tests: a PDF of the given pages (one line of text each), a zip holding the
// files stored as they are (no compression), and the CRC-32 a zip keeps of each.
QByteArray makeDemoPdf(const QStringList &pageLines);
QByteArray makeStoredZip(const QList<DemoFile> &files);
quint32 demoCrc32(const QByteArray &bytes);

} // namespace lumora

/*
 * Turns an object into CBOR and back. The archive is a map with two entries, the class name and
 * the values the object encoded under its own keys. Reading looks the name up in a registry of
 * factories, makes an empty object and lets it decode itself, so a class has to be registered
 * before its data is read. The decode methods check the stored type and answer an empty or zero
 * value when the key is missing or holds something else.
 */
#include "KeyedArchiver.h"

#include <QBuffer>
#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QVariantList>

#include <mutex>

namespace platform {

namespace {
const QString kClassKey = QStringLiteral("$class");
const QString kValuesKey = QStringLiteral("$values");

std::mutex g_registryMutex;
QHash<QString, KeyedUnarchiver::Factory> &classRegistry()
{
    // Made on first use, so a class can register while other statics are still being constructed.
    static QHash<QString, KeyedUnarchiver::Factory> classes;
    return classes;
}
} // namespace

void KeyedArchiver::encodeRect(const QRectF &rect, const QString &key)
{
    m_values.insert(key, QVariantList{rect.x(), rect.y(), rect.width(), rect.height()});
}

void KeyedArchiver::encodeImage(const QImage &image, const QString &key)
{
    if (image.isNull()) {
        // Also drops a picture encoded earlier under the key, so decoding gives a null image and
        // not the old one.
        m_values.remove(key);
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    m_values.insert(key, png);
}

QByteArray KeyedArchiver::archivedDataWithRootObject(const Coding &object)
{
    KeyedArchiver coder;
    object.encodeWithCoder(coder);
    QCborMap root;
    root.insert(kClassKey, object.archiveClassName());
    // Held in a map of their own, so an object may use "$class" as a key without clashing with the
    // archive's entry.
    root.insert(kValuesKey, QCborValue::fromVariant(coder.m_values));
    return root.toCborValue().toCbor();
}

QString KeyedUnarchiver::decodeStringForKey(const QString &key) const
{
    const QVariant v = m_values.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString &key) const
{
    const QVariant v = m_values.value(key);
    // Integers only: a stored 2.5 gives 0, not 2.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: return v.toLongLong();
    default: return 0;
    }
}

double KeyedUnarchiver::decodeDoubleForKey(const QString &key) const
{
    const QVariant v = m_values.value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    // Whole numbers are taken too, so a value archived as the integer 3 reads as 3.0.
    case QMetaType::Int: return v.toDouble();
    default: return 0;
    }
}

bool KeyedUnarchiver::decodeBoolForKey(const QString &key) const
{
    const QVariant v = m_values.value(key);
    // No conversion from numbers: a stored 1 is false.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QRectF KeyedUnarchiver::decodeRectForKey(const QString &key) const
{
    const QVariantList l = m_values.value(key).toList();
    // x, y, width and height, in the order encodeRect wrote them.
    if (l.size() != 4)
        return {};
    for (const QVariant &v : l) {
        if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
            return {};
    }
    return QRectF(l[0].toDouble(), l[1].toDouble(), l[2].toDouble(), l[3].toDouble());
}

QImage KeyedUnarchiver::decodeImageForKey(const QString &key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return {};
    return QImage::fromData(v.toByteArray(), "PNG");
}

void KeyedUnarchiver::registerClass(const QString &className, Factory factory)
{
    std::lock_guard lock(g_registryMutex);
    // Registering a name again replaces its factory.
    classRegistry().insert(className, std::move(factory));
}

std::shared_ptr<Coding> KeyedUnarchiver::unarchiveObjectWithData(const QByteArray &data)
{
    const QCborValue root = QCborValue::fromCbor(data);
    if (!root.isMap())
        return nullptr;
    const QCborMap map = root.toMap();
    const QCborValue className = map.value(kClassKey);
    const QCborValue values = map.value(kValuesKey);
    // A missing entry comes back as undefined, which fails these tests as a wrong type does.
    if (!className.isString() || !values.isMap())
        return nullptr;
    Factory factory;
    {
        // The factory is copied out and called after the lock is released, so it may itself
        // register classes or unarchive objects without deadlocking.
        std::lock_guard lock(g_registryMutex);
        factory = classRegistry().value(className.toString());
    }
    if (!factory)
        return nullptr;
    std::shared_ptr<Coding> object = factory();
    if (!object)
        return nullptr;
    // The unarchiver is a temporary that ends with this statement; the object has to copy what it
    // wants to keep.
    object->initWithCoder(KeyedUnarchiver(values.toMap().toVariantMap()));
    return object;
}

} // namespace platform

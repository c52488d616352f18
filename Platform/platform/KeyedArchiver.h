#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that writes itself into a keyed archive and reads itself back. The archive
// records the class name, so reading it makes an object of the same registered class.
class Coding {
public:
    virtual ~Coding() = default;
    // The name under which the class is registered with KeyedUnarchiver.
    virtual QString archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver &coder) const = 0;
    // Reads the values back into a freshly made object; missing keys leave defaults.
    virtual void initWithCoder(const KeyedUnarchiver &coder) = 0;
};

// Writes values under keys and produces the archive's bytes (CBOR).
class KeyedArchiver {
public:
    void encodeString(const QString &value, const QString &key) { m_values.insert(key, value); }
    void encodeInt64(qint64 value, const QString &key) { m_values.insert(key, value); }
    void encodeDouble(double value, const QString &key) { m_values.insert(key, value); }
    void encodeBool(bool value, const QString &key) { m_values.insert(key, value); }
    void encodeRect(const QRectF &rect, const QString &key);
    // Stored as PNG.
    void encodeImage(const QImage &image, const QString &key);
    // Strings, numbers, booleans, lists and maps of them.
    void encodeObject(const QVariant &value, const QString &key) { m_values.insert(key, value); }

    static QByteArray archivedDataWithRootObject(const Coding &object);

private:
    QVariantMap m_values;
};

// Reads what KeyedArchiver wrote. A missing key, or a value of another type, reads as empty.
class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(QVariantMap values) : m_values(std::move(values)) {}

    bool containsValueForKey(const QString &key) const { return m_values.contains(key); }
    QString decodeStringForKey(const QString &key) const;
    qint64 decodeInt64ForKey(const QString &key) const;
    double decodeDoubleForKey(const QString &key) const;
    bool decodeBoolForKey(const QString &key) const;
    QRectF decodeRectForKey(const QString &key) const;
    QImage decodeImageForKey(const QString &key) const;
    QVariant decodeObjectForKey(const QString &key) const { return m_values.value(key); }

    using Factory = std::function<std::shared_ptr<Coding>()>;
    // Classes that archives may name; registering a name again replaces its factory.
    static void registerClass(const QString &className, Factory factory);
    // The object the data holds, or none when the data is not an archive or names a class
    // that is not registered.
    static std::shared_ptr<Coding> unarchiveObjectWithData(const QByteArray &data);
    template<typename T>
    static std::shared_ptr<T> unarchiveObjectOfClass(const QByteArray &data)
    {
        return std::dynamic_pointer_cast<T>(unarchiveObjectWithData(data));
    }

private:
    QVariantMap m_values;
};

} // namespace platform

#pragma once

#include <QList>

#include <deque>

namespace lumora {

// The last `capacity` entries, oldest first; a capacity of 0 keeps none. Not locked: its owner
// guards it.
template <typename T>
class BoundedLog {
public:
    void setCapacity(int capacity)
    {
        m_capacity = qMax(0, capacity);
        trim();
    }
    int capacity() const { return m_capacity; }
    bool isOn() const { return m_capacity > 0; }
    void append(T entry)
    {
        if (m_capacity == 0)
            return;
        m_entries.push_back(std::move(entry));
        trim();
    }
    QList<T> entries() const { return QList<T>(m_entries.begin(), m_entries.end()); }
    void clear() { m_entries.clear(); }

private:
    void trim()
    {
        while (qsizetype(m_entries.size()) > m_capacity)
            m_entries.pop_front();
    }

    std::deque<T> m_entries;
    int m_capacity = 0;
};

} // namespace lumora

#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <optional>

// Pushed texts not yet parsed, oldest first. Taking a text also drops every copy of it queued so
// far (a text pushed twice before parsing is parsed once). The dropped copies are only marked and
// skipped when they reach the front, so a burst of n texts costs O(n), not O(n²).
class KVPendingTexts {
public:
    void append(const QString &text)
    {
        m_texts.push_back(text);
        ++m_queued[text];
        ++m_live;
    }

    std::optional<QString> takeFirst()
    {
        while (!m_texts.empty()) {
            QString text = std::move(m_texts.front());
            m_texts.pop_front();
            if (auto skip = m_skip.find(text); skip != m_skip.end()) {
                if (--skip.value() == 0)
                    m_skip.erase(skip);
                continue;
            }
            auto queued = m_queued.find(text);
            const qsizetype copies = queued == m_queued.end() ? 1 : queued.value();
            if (queued != m_queued.end())
                m_queued.erase(queued);
            if (copies > 1)
                m_skip[text] += copies - 1;
            m_live -= copies;
            return text;
        }
        return std::nullopt;
    }

    void clear()
    {
        m_texts.clear();
        m_queued.clear();
        m_skip.clear();
        m_live = 0;
    }

    // Texts that a pass would still parse.
    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }

private:
    std::deque<QString> m_texts;
    QHash<QString, qsizetype> m_queued; // live copies of each text in m_texts
    QHash<QString, qsizetype> m_skip;   // copies already taken, dropped when they reach the front
    qsizetype m_live = 0;
};

#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <optional>

// Pushed texts not yet parsed, oldest first. Taking a text also drops every copy of it queued so
// far (a text pushed twice before parsing is parsed once). The dropped copies are only marked and
// skipped when they reach the front, so a burst of n texts costs O(n), not O(n²). A text is
// hashed once, when it is appended (by the thread that pushes it): the parser's thread, which
// takes it, finds it again by that hash.
class KVPendingTexts {
public:
    void append(const QString &text)
    {
        Entry entry{text, qHash(text, QHashSeed::globalSeed())};
        ++m_queued[entry];
        m_texts.push_back(std::move(entry));
        ++m_live;
    }

    std::optional<QString> takeFirst()
    {
        while (!m_texts.empty()) {
            Entry entry = std::move(m_texts.front());
            m_texts.pop_front();
            if (auto skip = m_skip.find(entry); skip != m_skip.end()) {
                if (--skip.value() == 0)
                    m_skip.erase(skip);
                continue;
            }
            auto queued = m_queued.find(entry);
            const qsizetype copies = queued == m_queued.end() ? 1 : queued.value();
            if (queued != m_queued.end())
                m_queued.erase(queued);
            if (copies > 1)
                m_skip[entry] += copies - 1;
            m_live -= copies;
            return std::move(entry.text);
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
    struct Entry {
        QString text;
        size_t hash; // of the text, with the process's seed
        friend bool operator==(const Entry &a, const Entry &b)
        {
            // Copies of one pushed text share their characters: no need to compare them.
            return a.hash == b.hash && a.text.size() == b.text.size()
                   && (a.text.constData() == b.text.constData() || a.text == b.text);
        }
        friend size_t qHash(const Entry &entry, size_t seed) { return entry.hash ^ seed; }
    };
    std::deque<Entry> m_texts;
    QHash<Entry, qsizetype> m_queued; // live copies of each text in m_texts
    QHash<Entry, qsizetype> m_skip;   // copies already taken, dropped when they reach the front
    qsizetype m_live = 0;
};

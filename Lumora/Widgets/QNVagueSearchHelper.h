#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class KVContactItem;

// A text and its pinyin, as a plain pair.
struct KVPinYinItem {
    QString string;
    QString pinYin;
};

// Whether a typed search text matches a name that may be written in Chinese characters: a
// search without Chinese characters matches a Chinese name through its full pinyin or its
// initials (any case); a search with Chinese characters matches by containment in the name.
// An empty search matches nothing. Stateless; any thread.
class QNVagueSearchHelper {
public:
    static bool judgeStrCanBeVagueSearchedFrom(const QString &string, const QString &searchString);
    // Either key contains the search, ignoring case; none when the full pinyin is null.
    static bool couldBeSearchFrom(const QString &pinyin, const QString &pinyinHead, const QString &searchString);
    static bool couldBeSearchFromItem(const KVContactItem &item, const QString &searchString);
    // Every text of the list that matches, tested side by side on a concurrent queue; the order
    // of the result is not fixed. Returns when every text was tested.
    static QStringList vagueSearchFromArray(const QStringList &array, const QString &searchString);

    // Whether the text holds a Han character.
    static bool hasChinese(const QString &text);
};

/*
 * Builds the emoji panel's groups from the bundle's property lists and the stored recent rows.
 * Reader does the reading on the manager's serial queue and gives a Reading; State::take then puts
 * it into one lasting face group on the main thread, so whoever holds that group sees the new
 * recent list. Asynchronous requests hold State weakly and end in a completion, while
 * configPrivateCircleEmojiData and a first defaultFaceGroup block the caller until the queue has
 * read. The fun, monkey and collect groups and the more panel's items are made directly, without
 * the queue.
 */
#include "QNEmojiDataManager.h"

#include "KVEmojiDBHelper.h"
#include "KVLog.h"

#include <platform/PropertyList.h>

#include <QSet>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

const QString kFaceIcon = QStringLiteral("icon_chat_input_emoji_bar_face");
const QString kFunIcon = QStringLiteral("icon_chat_input_emoji_bar_fun");
const QString kMonkeyIcon = QStringLiteral("icon_chat_input_emoji_bar_monkey");
const QString kCollectIcon = QStringLiteral("icon_chat_input_emoji_bar_collect");

QNEmojiPtr makeEmoji(QNEmojiType type, const QString &groupID, const QString &name)
{
    auto emoji = std::make_shared<QNEmoji>();
    emoji->type = type;
    emoji->groupID = groupID;
    emoji->emojiName = name;
    return emoji;
}

// Both icon fields take the same picture. The three lists stay unset, which differs from empty;
// the caller fills those its group needs, and the monkey group is handed out with none.
QNEmojiGroupPtr makeGroup(qint64 type, const QString &icon, const QString &groupID)
{
    auto group = std::make_shared<QNEmojiGroup>();
    group->type = type;
    group->groupIcon = icon;
    group->groupIconHigh = icon;
    group->groupID = groupID;
    return group;
}

// A property list of the bundle, or none (logged) when it is missing or unreadable.
std::optional<QVariant> readList(const platform::Bundle &bundle, const QString &name)
{
    const QString path = bundle.pathForResource(name, QStringLiteral("plist"));
    // A missing file is logged as a warning and an unreadable one as an error, but readResources
    // treats both alike and leaves the list empty.
    if (path.isEmpty()) {
        KVLogWarn(QStringLiteral("emoji: %1 is not in the bundle").arg(name));
        return std::nullopt;
    }
    QString error;
    auto root = platform::PropertyList::propertyListWithContentsOfFile(path, &error);
    if (!root)
        KVLogError(QStringLiteral("emoji: %1 unreadable: %2").arg(name, error));
    return root;
}

} // namespace

// What the bundle's lists give (read on a queue, once per process for each bundle, and never
// changed after) and the recent list of one read.
struct QNEmojiDataManager::Reading {
    struct Resources {
        QNEmojiList faces;
        QNEmojiList characters;
        QHash<QString, QString> emojiCache;
    };
    std::shared_ptr<const Resources> resources;
    QNEmojiList recent;
};

// The queue's side: the bundle and the lists read from it.
struct QNEmojiDataManager::Reader {
    platform::Bundle bundle;
    std::shared_ptr<const Reading::Resources> resources;

    std::shared_ptr<const Reading::Resources> loadResources()
    {
        // Keeping the pointer here spares later reads the process-wide lock.
        if (!resources)
            resources = sharedResources(bundle);
        return resources;
    }

    // A bundle's lists are read once per process (its files do not change while the app runs)
    // and shared by every manager reading that bundle; nothing changes them after. Any thread.
    static std::shared_ptr<const Reading::Resources> sharedResources(const platform::Bundle &bundle)
    {
        // Never destroyed: a reading queue's thread may still be at work while the process exits.
        static std::mutex *const mutex = new std::mutex;
        static auto *const byFolder = new std::map<QString, std::shared_ptr<const Reading::Resources>>;
        std::lock_guard lock(*mutex);
        // The lock is held through the reading, so a second manager asking for the same folder
        // waits and then finds the entry filled. A list that could not be read still gives a
        // non-null entry with that list empty, so it is not tried again in this process.
        auto &resources = (*byFolder)[bundle.bundlePath()];
        if (!resources)
            resources = readResources(bundle);
        return resources;
    }

    static std::shared_ptr<const Reading::Resources> readResources(const platform::Bundle &bundle)
    {
        auto r = std::make_shared<Reading::Resources>();
        if (auto faces = readList(bundle, QStringLiteral("FaceList")); faces && faces->typeId() == QMetaType::QVariantList) {
            for (const QVariant &v : faces->toList()) {
                // "[ab]" has four characters, so mid(1, 2) gives "ab". Entries that are not
                // strings, or are shorter than two characters, are passed over.
                const QString text = v.toString();
                // Each face stands in its brackets, the form the input shows; the name is inside.
                if (v.typeId() == QMetaType::QString && text.size() >= 2)
                    r->faces.append(makeEmoji(QNEmojiTypeFace, QStringLiteral("1"), text.mid(1, text.size() - 2)));
            }
        }
        if (auto chars = readList(bundle, QStringLiteral("EmojisList")); chars && chars->typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = chars->toMap();
            // The keys are decimal numbers giving the order (each converted once, not at
            // every comparison).
            std::vector<std::tuple<qlonglong, QString, QString>> ordered;
            ordered.reserve(size_t(map.size()));
            r->emojiCache.reserve(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QString character = it.value().toString();
                r->emojiCache.insert(it.key(), character);
                ordered.emplace_back(it.key().toLongLong(), it.key(), character);
            }
            // The map walks its keys as strings, with "10" before "2"; sorting by the converted
            // number puts 2 before 10. A key that is not a number converts to 0, and equal numbers
            // fall back to the string order of their keys.
            std::sort(ordered.begin(), ordered.end());
            r->characters.reserve(qsizetype(ordered.size()));
            for (const auto &[number, key, character] : ordered) {
                // For a character the name is its key in the list and the path carries the
                // character itself; read() restores the same pairing for stored rows.
                auto emoji = makeEmoji(QNEmojiTypeImage, QStringLiteral("1"), key);
                emoji->setEmojiPath(character);
                r->characters.append(emoji);
            }
        }
        return r;
    }

    // The recent rule: the stored rows (a character row showing today's character for its key),
    // topped up to seven with faces not among them; the first seven faces when none is stored.
    Reading read()
    {
        Reading reading;
        reading.resources = loadResources();
        // No value from the table counts as no rows, which leaves all seven places to faces.
        const QNEmojiList rows = KVEmojiDBHelper::selectRecentEmojis().value_or(QNEmojiList{});
        QSet<QString> names;
        for (const QNEmojiPtr &row : rows) {
            // Only the key is relied on here: the character is looked up afresh. A key the list
            // lacks gives an empty path, and the row still keeps its place.
            if (row->type == QNEmojiTypeImage)
                row->setEmojiPath(reading.resources->emojiCache.value(row->emojiName));
            names.insert(row->emojiName);
            reading.recent.append(row);
        }
        // With three rows stored, the first two faces and a character, the walk skips those two
        // faces and adds the third to the sixth, making seven. Seven rows or more add nothing, and
        // a short face list can leave fewer. The added faces are the objects of the face list
        // itself, not copies.
        for (const QNEmojiPtr &face : reading.resources->faces) {
            if (reading.recent.size() >= kRecentCount)
                break;
            if (!names.contains(face->emojiName))
                reading.recent.append(face);
        }
        return reading;
    }
};

// The main thread's side.
struct QNEmojiDataManager::State {
    QString userID;
    qint64 chatType = 0;
    // The last request's completion, called again by updateRecentEmoji and updateCollectEmoji.
    Completion complete;
    QNEmojiGroupList emojiGroupArray;
    QNEmojiGroupPtr faceGroup;
    QNEmojiGroupPtr funGroup;
    QNEmojiGroupPtr monkeyGroup;
    QHash<QString, QString> emojiCache;
    QList<std::shared_ptr<QNMoreMenuItem>> moreMenuDataSource;

    // The face group with the reading's lists in place of its own.
    void take(const Reading &reading)
    {
        // The group is created once and later readings replace only its recent list. A new group
        // each time would break the identity that the panel and its tab bar compare by; the
        // bundle's lists cannot have changed, so they need no second copy.
        if (!faceGroup) {
            faceGroup = makeGroup(0, kFaceIcon, QStringLiteral("0"));
            faceGroup->data = reading.resources->faces;
            faceGroup->emojiData = reading.resources->characters;
            emojiCache = reading.resources->emojiCache;
        }
        faceGroup->recentData = reading.recent;
    }
};

QNEmojiDataManager::QNEmojiDataManager(std::optional<platform::Bundle> resources)
    : m_reader(std::make_shared<Reader>()), m_state(std::make_shared<State>())
{
    // Set before anything is queued and only read afterwards, so the queue and defaultFunGroup on
    // the main thread can both use it.
    m_reader->bundle = resources ? *resources : platform::Bundle::main();
}

// The empty task runs after every read queued before it, so none is still running when the members
// go. Deliveries already on the main queue hold only weak pointers and find State gone.
QNEmojiDataManager::~QNEmojiDataManager() { m_queue.sync([] {}); }

void QNEmojiDataManager::emojiGroupDataByUserID(const QString &userID, qint64 chatType, Completion complete)
{
    // Stored at once, before the reading starts. The user and chat type take no part in the
    // reading itself.
    m_state->userID = userID;
    m_state->chatType = chatType;
    m_state->complete = complete;
    std::weak_ptr<State> weakState = m_state;
    // The task carries its own copy of the completion, so two requests in quick succession each
    // answer their own caller, while the stored one is the later of the two.
    m_queue.async([reader = m_reader, weakState, complete = std::move(complete)] {
        Reading reading = reader->read();
        platform::mainQueue().async([weakState, complete, reading = std::move(reading)] {
            const auto state = weakState.lock();
            if (!state)
                return;
            // This has to come before the array is built, because the first delivery creates the
            // face group here.
            state->take(reading);
            state->emojiGroupArray = QNEmojiGroupList{state->faceGroup};
            if (complete)
                complete(state->emojiGroupArray);
        });
    });
}

void QNEmojiDataManager::updateRecentEmoji()
{
    std::weak_ptr<State> weakState = m_state;
    m_queue.async([reader = m_reader, weakState] {
        Reading reading = reader->read();
        platform::mainQueue().async([weakState, reading = std::move(reading)] {
            const auto state = weakState.lock();
            if (!state)
                return;
            state->take(reading);
            // With no groups delivered yet the array stays empty, though the face group has been
            // built or refreshed all the same.
            if (!state->emojiGroupArray.isEmpty()) {
                QNEmojiGroupList groups = state->emojiGroupArray;
                groups[0] = state->faceGroup;
                state->emojiGroupArray = groups;
            }
            // The completion stored when this arrives: the chat screen that asked last.
            if (const Completion complete = state->complete)
                complete(state->emojiGroupArray);
        });
    });
}

void QNEmojiDataManager::configMoreMenuViewDataSource(qint64, bool)
{
    // The first argument is the item's type, not its place: the order shown is 0, 2, 1, 3.
    m_state->moreMenuDataSource = {
        QNMoreMenuItem::createByType(0, QStringLiteral("图片"), QStringLiteral("icon_chatting_more_image_normal"),
                                     QStringLiteral("icon_chatting_more_image_high")),
        QNMoreMenuItem::createByType(2, QStringLiteral("拍摄"), QStringLiteral("icon_chatting_more_camera_normal"),
                                     QStringLiteral("icon_chatting_more_camera_high")),
        QNMoreMenuItem::createByType(1, QStringLiteral("文件"), QStringLiteral("icon_chatting_more_file_normal"),
                                     QStringLiteral("icon_chatting_more_file_high")),
        QNMoreMenuItem::createByType(3, QStringLiteral("位置"), QStringLiteral("icon_chatting_more_location_normal"),
                                     QStringLiteral("icon_chatting_more_location_high")),
    };
}

QList<std::shared_ptr<QNMoreMenuItem>> QNEmojiDataManager::moreMenuDataSource() const { return m_state->moreMenuDataSource; }

QNEmojiGroupPtr QNEmojiDataManager::defaultFunGroup()
{
    if (!m_state->funGroup) {
        static const char *const kGames[] = {"剪刀石头布", "1点", "单身活动", "周末活动", "情侣约会", "谁做家务", "罚酒游戏", "大冒险游戏"};
        auto group = makeGroup(3, kFunIcon, QStringLiteral("2"));
        QNEmojiList games;
        int position = 0;
        for (const char *name : kGames) {
            auto emoji = makeEmoji(QNEmojiTypeFunSticker, QStringLiteral("3"), QString::fromUtf8(name));
            // At the bundle's top, or among its pictures.
            QString path = m_reader->bundle.pathForResource(emoji->emojiName, QStringLiteral("png"));
            // A picture found in neither place leaves the path empty; the item is still added, so
            // the group has its eight entries either way.
            if (path.isEmpty())
                path = m_reader->bundle.pathForResource(emoji->emojiName, QStringLiteral("png"), QStringLiteral("Assets"));
            emoji->setEmojiPath(path);
            // Numbered from one in table order, so the first game gets "1" and the last "8".
            emoji->emojiID = QString::number(++position);
            games.append(emoji);
        }
        group->data = games;
        m_state->funGroup = group;
    }
    return m_state->funGroup;
}

QNEmojiGroupPtr QNEmojiDataManager::autoMonkeyGroup()
{
    if (!m_state->monkeyGroup)
        m_state->monkeyGroup = makeGroup(2, kMonkeyIcon, QStringLiteral("2"));
    return m_state->monkeyGroup;
}

QNEmojiGroupPtr QNEmojiDataManager::configCollectEmojiGroup()
{
    // A new object at each call, so the tab bar, which compares groups by pointer, sees a changed
    // array and reloads.
    auto group = makeGroup(4, kCollectIcon, QStringLiteral("3"));
    group->data = QNEmojiList{makeEmoji(QNEmojiTypeCollectAdd, QStringLiteral("0"), {})};
    return group;
}

void QNEmojiDataManager::updateCollectEmoji()
{
    if (m_state->emojiGroupArray.isEmpty())
        return;
    QNEmojiGroupList groups = m_state->emojiGroupArray;
    groups.last() = configCollectEmojiGroup();
    m_state->emojiGroupArray = groups;
    if (const Completion complete = m_state->complete) {
        std::weak_ptr<State> weakState = m_state;
        // Delivered in a later turn of the main queue, so the caller is not re-entered. The array
        // captured is the one made here, even if another update comes before the delivery.
        platform::mainQueue().async([weakState, complete, groups] {
            if (weakState.lock())
                complete(groups);
        });
    }
}

QNEmojiGroupPtr QNEmojiDataManager::configPrivateCircleEmojiData()
{
    Reading reading;
    // The local can be captured by reference because sync returns only after the task has run.
    // Reads already queued go first, and the main thread waits for them too. Neither the group
    // array nor the stored completion is involved.
    m_queue.sync([&] { reading = m_reader->read(); });
    m_state->take(reading);
    return m_state->faceGroup;
}

QNEmojiGroupPtr QNEmojiDataManager::defaultFaceGroup()
{
    // Once the group exists it is returned without reading, with the recent list of the last
    // take().
    if (!m_state->faceGroup) {
        Reading reading;
        m_queue.sync([&] { reading = m_reader->read(); });
        m_state->take(reading);
    }
    return m_state->faceGroup;
}

QNEmojiGroupList QNEmojiDataManager::emojiGroupArray() const { return m_state->emojiGroupArray; }
QString QNEmojiDataManager::userID() const { return m_state->userID; }
qint64 QNEmojiDataManager::chatType() const { return m_state->chatType; }
// Empty until take() first builds the face group.
QHash<QString, QString> QNEmojiDataManager::emojiCache() const { return m_state->emojiCache; }

void QNEmojiDataManager::waitForQueue() { m_queue.sync([] {}); }

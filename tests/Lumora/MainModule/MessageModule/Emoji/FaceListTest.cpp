#include "KVChatCache.h"
#include "QNFaceList.h"

#include <TestSupport.h>
#include <platform/ui/AttributedLabel.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

TEST(FaceList, EveryFaceIsABracketedNameWithAPictureOfItsOwn)
{
    QNFaceList &faces = QNFaceList::shared();
    const QStringList names = faces.faceNames();
    ASSERT_GE(names.size(), 20);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    EXPECT_TRUE(names.contains("[微笑]"));
    const QRegularExpression bracketed("^\\[[^\\[\\]\\s]{1,16}\\]$");
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_TRUE(bracketed.match(names[i]).hasMatch());
        EXPECT_EQ(faces.pictureNameForFace(names[i]), QString("face_%1").arg(i + 1, 3, 10, QChar('0')));
        const QImage image = faces.imageForFace(names[i]);
        ASSERT_FALSE(image.isNull());
    }
    EXPECT_TRUE(faces.imageForFace("[没有这个]").isNull());
    EXPECT_TRUE(faces.imageForFace("微笑").isNull());
    EXPECT_TRUE(faces.pictureNameForFace("").isEmpty());
}

TEST(FaceList, ChatLabelsAndRowHeightsDrawTheFacesAlike)
{
    QNFaceList::installAsLabelFaceProvider();
    platform::AttributedLabel label;
    label.setText("你好[微笑][没有这个]");
    ASSERT_EQ(label.faces().size(), 1);
    EXPECT_EQ(label.faces().first().second, "[微笑]");

    // The row-height measure is the label's own, faces included.
    const QString text = "一段消息[微笑][大笑]还有更多的文字，需要折行显示[哭]";
    auto &cache = KVChatCache::shared();
    const QSizeF measured = cache.sizeCacheWithFont(16, text, 200);
    platform::AttributedLabel chat;
    chat.setStyle(KVChatCache::labelStyleWithFont(16));
    chat.setText(text);
    EXPECT_EQ(measured, chat.sizeThatFits({200, 0}));
    EXPECT_FALSE(chat.isLinkDetectionEnabled(platform::LinkType::Mention));
    EXPECT_FALSE(chat.isLinkDetectionEnabled(platform::LinkType::Topic));
    platform::AttributedLabel::setFaceProvider({});
}

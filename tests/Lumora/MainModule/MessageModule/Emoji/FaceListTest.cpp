/*
 * Checks the chat faces from two sides: the names and pictures the shared list hands out, and how
 * labels draw those names once the list is installed as their face provider. The provider is set
 * through a static call on the label class, so each label test installs it before setting any text
 * and puts an empty one back at its end. Row heights are compared with a real label because the
 * chat measures a text apart from the label that draws it.
 */
#include "KVChatCache.h"
#include "QNFaceList.h"

#include <TestSupport.h>
#include <platform/ui/AttributedLabel.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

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
    // One pair of brackets around 1 to 16 characters, none of them a bracket or a space: "[OK]"
    // matches, "[]" and "[a b]" do not.
    const QRegularExpression bracketed("^\\[[^\\[\\]\\s]{1,16}\\]$");
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_TRUE(bracketed.match(names[i]).hasMatch());
        // Pictures are numbered from one in list order, padded to three digits: index 0 is
        // face_001, index 11 is face_012. Reordering the names therefore changes which picture
        // belongs to which face.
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
    // Only the known name becomes a face; the unknown bracketed one stays out of the list.
    ASSERT_EQ(label.faces().size(), 1);
    EXPECT_EQ(label.faces().first().second, "[微笑]");

    // The row-height measure is the label's own, faces included.
    const QString text = "一段消息[微笑][大笑]还有更多的文字，需要折行显示[哭]";
    auto &cache = KVChatCache::shared();
    const QSizeF measured = cache.sizeCacheWithFont(16, text, 200);
    platform::AttributedLabel chat;
    chat.setStyle(KVChatCache::labelStyleWithFont(16));
    chat.setText(text);
    // Exact equality at the same width of 200, since any difference would cut the text or leave a
    // gap in the row.
    EXPECT_EQ(measured, chat.sizeThatFits({200, 0}));
    EXPECT_FALSE(chat.isLinkDetectionEnabled(platform::LinkType::Mention));
    EXPECT_FALSE(chat.isLinkDetectionEnabled(platform::LinkType::Topic));
    platform::AttributedLabel::setFaceProvider({});
}

TEST(FaceList, ScreenshotOfChatLabels)
{
    QNFaceList::installAsLabelFaceProvider();
    QWidget sheet;
    sheet.resize(375, 420);
    sheet.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xF1, 0xF1, 0xF1));
    sheet.setPalette(palette);
    const QStringList texts = {
        "你好[微笑]，欢迎使用翻译服务[OK]",
        "请致电 138 0013 8000 或发邮件到 help@lumora.example，详情见 https://lumora.example/help [点赞][玫瑰]",
        "[大笑][哭][生气][害羞][惊讶][眨眼][爱心][再见][睡觉][疑问][流汗][调皮][酷][难过]",
        "สวัสดีครับ [谢谢] ติดต่อ +66 81 234 5678",
        "未知表情[没有]保持为文字，话题 #翻译# 和 @小李 不作链接",
    };
    double y = 12;
    for (const QString &text : texts) {
        auto *bubble = new platform::View(&sheet);
        bubble->setBackgroundColor(Qt::white);
        bubble->setCornerRadius(8);
        auto *label = new platform::AttributedLabel(bubble);
        label->setStyle(KVChatCache::labelStyleWithFont(16));
        label->setText(text);
        // The text width is 375 less 12 outside and 12 inside the bubble on both sides, 327.
        const QSizeF size = label->sizeThatFits({375 - 24 - 24, 0});
        bubble->setFrame(QRectF(12, y, size.width() + 24, size.height() + 20));
        label->setFrame(QRectF(12, 10, size.width(), size.height()));
        y += size.height() + 20 + 12;
    }
    // y already includes the 12 gap after the last bubble, so the sheet ends with that margin.
    sheet.resize(375, int(y));
    EXPECT_FALSE(testsupport::screenshot(&sheet, "chat_labels").isNull());
    platform::AttributedLabel::setFaceProvider({});
}

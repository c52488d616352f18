/*
 * Runs a table of small JSON objects through KVNoticeTemplateValue::valueForKey and checks the
 * presence, text and colour read from each.
 */
#include "KVNoticeTemplateValue.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

TEST(NoticeValues, WhatTheServerSendsReadsAsTextAndAColourOrNone)
{
    struct Case {
        const char *json;
        // A missing or null text still counts as present, with empty text; a number or object as
        // text makes the whole value absent.
        bool present;
        QString text;
        // An unreadable colour gives nullopt but keeps the text. Short forms double each digit:
        // "#F0F8" is alpha FF, red 00, green FF, blue 88.
        std::optional<QColor> color;
    };
    const QList<Case> cases = {
        {R"({"v":{"text":"标题","color":"#121813"}})", true, "标题", QColor(0x12, 0x18, 0x13)},
        {R"({"v":{"text":"a","color":"fff"}})", true, "a", QColor(255, 255, 255)},
        {R"({"v":{"text":"a","color":"#F0F8"}})", true, "a", QColor(0x00, 0xFF, 0x88, 0xFF)}, // alpha first
        {R"({"v":{"text":"a","color":"8000FF00"}})", true, "a", QColor(0x00, 0xFF, 0x00, 0x80)},
        {R"({"v":{"text":"a"}})", true, "a", std::nullopt},
        {R"({"v":{"text":"a","color":"red"}})", true, "a", std::nullopt},
        {R"({"v":{"text":"a","color":"#12345"}})", true, "a", std::nullopt},
        {R"({"v":{"text":"a","color":"#１２３"}})", true, "a", std::nullopt},
        {R"({"v":{"text":"a","color":123}})", true, "a", std::nullopt},
        {R"({"v":{"color":"#000"}})", true, "", QColor(0, 0, 0)},
        {R"({"v":{}})", true, "", std::nullopt},
        {R"({"v":{"text":null}})", true, "", std::nullopt},
        {R"({"v":{"text":5,"color":"#000"}})", false, "", std::nullopt},
        {R"({"v":{"text":{"x":1}}})", false, "", std::nullopt},
        {R"({"v":"just text"})", false, "", std::nullopt},
        {R"({"v":[1,2]})", false, "", std::nullopt},
        {R"({"w":{"text":"a"}})", false, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // JSON that fails to parse becomes an empty object, so a typo in a row reads as a missing
        // key.
        const auto value = KVNoticeTemplateValue::valueForKey(QJsonDocument::fromJson(c.json).object(), "v");
        EXPECT_EQ(value.present, c.present);
        EXPECT_EQ(value.text, c.text);
        // Alpha is compared too, and nullopt equals only nullopt.
        EXPECT_EQ(value.color, c.color);
    }
}

/*
 * Picks the language of a reply's readable text and looks that text up. A request's body yields a
 * Language, and the Chinese wording a caller passes in is both the lookup key and the answer of
 * last resort. Chinese callers get the key straight back, while the others go through one shared
 * table that holds an English and a Thai wording for each key. Nothing here fails: an odd language
 * value falls back to Chinese, and so does a key the table lacks. The table is constant once
 * built, so lookups from several threads need no lock.
 */
#include "ServerTexts.h"

#include <QHash>

namespace lumora {

namespace {

// One row of the table. The pointers refer to string literals, which live as long as the program,
// so a row owns nothing and copies cheaply. The fields are filled by position, English first and
// Thai second; swapping the two in a row would still compile and would answer in the wrong
// language.
struct Translation {
    const char *english;
    const char *thai;
};

// The request channel treats a failure whose message holds the app's translation of "频繁"
// ("frequent", "บ่อยเกินไป") as a rate limit: the rate-limit texts must keep that word.
const QHash<QString, Translation> &table()
{
    // Built on the first call and kept until the program ends; C++ makes that first initialisation
    // safe when several threads arrive together. A key has to equal the caller's wording character
    // for character, full-width punctuation included, or the lookup misses it. Placeholders such
    // as %1 are stored and returned unfilled, so both translations need the same ones as their
    // key: "%1分%2秒" pairs with "%1 min %2 s". If a key were listed twice, the later row would
    // replace the earlier one.
    static const QHash<QString, Translation> t = {
        {QStringLiteral("参数错误"), {"Invalid parameters", "พารามิเตอร์ไม่ถูกต้อง"}},
        {QStringLiteral("服务器繁忙，请稍后重试"), {"The server is busy. Please try again later", "เซิร์ฟเวอร์ไม่ว่าง กรุณาลองใหม่ภายหลัง"}},
        {QStringLiteral("用户不存在"), {"No such user", "ไม่พบผู้ใช้"}},
        // Sign-in.
        {QStringLiteral("手机号格式不正确"), {"The mobile number is not valid", "หมายเลขโทรศัพท์ไม่ถูกต้อง"}},
        {QStringLiteral("暂不支持该国家或地区的手机号"),
         {"Mobile numbers of this country or region are not supported yet", "ยังไม่รองรับหมายเลขโทรศัพท์ของประเทศหรือภูมิภาคนี้"}},
        {QStringLiteral("验证码已发送"), {"The verification code has been sent", "ส่งรหัสยืนยันแล้ว"}},
        {QStringLiteral("获取验证码过于频繁，请稍后再试"),
         {"Verification codes were requested too frequently. Please try again later",
          "ขอรหัสยืนยันบ่อยเกินไป กรุณาลองใหม่ภายหลัง"}},
        {QStringLiteral("短信发送失败，请稍后重试"),
         {"The text message could not be sent. Please try again later", "ส่งข้อความไม่สำเร็จ กรุณาลองใหม่ภายหลัง"}},
        {QStringLiteral("验证码错误"), {"The verification code is wrong", "รหัสยืนยันไม่ถูกต้อง"}},
        // Notifications.
        {QStringLiteral("客服"), {"Customer service", "ฝ่ายบริการลูกค้า"}},
        {QStringLiteral("通知"), {"Notice", "การแจ้งเตือน"}},
        {QStringLiteral("[图片]"), {"[Picture]", "[รูปภาพ]"}},
        {QStringLiteral("[语音]"), {"[Voice]", "[ข้อความเสียง]"}},
        {QStringLiteral("[新消息]"), {"[New message]", "[ข้อความใหม่]"}},
        // Chat messages.
        {QStringLiteral("消息过长，无法发送"), {"The message is too long to send", "ข้อความยาวเกินไป ส่งไม่ได้"}},
        {QStringLiteral("发送消息过于频繁，请稍后再试"),
         {"Messages were sent too frequently. Please try again later", "ส่งข้อความบ่อยเกินไป กรุณาลองใหม่ภายหลัง"}},
        {QStringLiteral("验证码已失效，请重新获取"),
         {"The verification code is no longer valid. Please request a new one", "รหัสยืนยันหมดอายุแล้ว กรุณาขอรหัสใหม่"}},
        {QStringLiteral("验证码错误次数过多，请重新获取"),
         {"Too many wrong codes. Please request a new one", "ใส่รหัสผิดหลายครั้งเกินไป กรุณาขอรหัสใหม่"}},
        // Profile.
        {QStringLiteral("用户%1"), {"User%1", "ผู้ใช้%1"}},
        {QStringLiteral("专属客服"), {"Customer Service", "ฝ่ายบริการลูกค้า"}},
        {QStringLiteral("通话按分钟计费，每分钟%1元，不足1分钟按1分钟计算。余额用完后通话将自动挂断，请及时充值。"),
         {"Calls are charged by the minute: %1 yuan per minute, and a started minute counts as a whole one. A call ends "
          "by itself when the balance runs out, so please top up in time.",
          "ค่าบริการคิดเป็นรายนาที นาทีละ %1 หยวน เศษของนาทีคิดเป็นหนึ่งนาที เมื่อยอดเงินหมด การโทรจะวางสายอัตโนมัติ "
          "กรุณาเติมเงินล่วงหน้า"}},
        {QStringLiteral("请每次只修改一项资料"), {"Change exactly one item at a time", "กรุณาแก้ไขข้อมูลทีละหนึ่งรายการ"}},
        {QStringLiteral("昵称不能为空"), {"The nickname cannot be empty", "ชื่อเล่นต้องไม่ว่างเปล่า"}},
        {QStringLiteral("昵称不能超过20个字"), {"The nickname can have at most 20 characters", "ชื่อเล่นต้องไม่เกิน 20 ตัวอักษร"}},
        {QStringLiteral("昵称含有无效字符"), {"The nickname holds a character that is not valid", "ชื่อเล่นมีอักขระที่ไม่ถูกต้อง"}},
        {QStringLiteral("性别参数错误"), {"The gender is not valid", "เพศไม่ถูกต้อง"}},
        {QStringLiteral("头像图片无效，请重新上传"), {"The picture is not valid. Please upload it again", "รูปภาพไม่ถูกต้อง กรุณาอัปโหลดใหม่"}},
        {QStringLiteral("已更新"), {"Updated", "อัปเดตแล้ว"}},
        // Feedback.
        {QStringLiteral("请选择反馈类型"), {"Please choose a feedback type", "กรุณาเลือกประเภทความคิดเห็น"}},
        {QStringLiteral("请输入您的意见或建议"), {"Please enter your feedback or suggestion", "กรุณากรอกความคิดเห็นหรือข้อเสนอแนะ"}},
        {QStringLiteral("意见或建议不能超过2000字"), {"Feedback can have at most 2000 characters", "ความคิดเห็นต้องไม่เกิน 2000 ตัวอักษร"}},
        {QStringLiteral("最多上传10张图片"), {"At most 10 pictures can be sent", "ส่งรูปได้สูงสุด 10 รูป"}},
        {QStringLiteral("图片地址无效"), {"A picture address is not valid", "ที่อยู่รูปภาพไม่ถูกต้อง"}},
        {QStringLiteral("感谢您的反馈"), {"Thank you for your feedback", "ขอบคุณสำหรับความคิดเห็นของคุณ"}},
        // Calls.
        {QStringLiteral("您的余额不足，请充值后再呼叫"),
         {"Your balance is used up. Please top up before calling", "ยอดเงินของคุณไม่เพียงพอ กรุณาเติมเงินก่อนโทร"}},
        {QStringLiteral("您的余额较低"), {"Your balance is low", "ยอดเงินของคุณเหลือน้อย"}},
        {QStringLiteral("未支付的订单过多，请稍后再试"),
         {"Too many unpaid orders. Please try again later", "มีคำสั่งซื้อที่ยังไม่ชำระมากเกินไป กรุณาลองใหม่ภายหลัง"}},
        {QStringLiteral("通话中，请结束通话后再试"),
         {"A call is already being placed. Please end it and try again", "กำลังโทรอยู่ กรุณาวางสายแล้วลองใหม่"}},
        {QStringLiteral("未接通的呼叫过多，请稍后再呼叫"),
         {"Too many calls were left unconnected. Please call again later", "มีการโทรที่ไม่ได้เชื่อมต่อมากเกินไป กรุณาโทรใหม่ภายหลัง"}},
        {QStringLiteral("暂不支持该语种的翻译"),
         {"Interpreting between these languages is not offered yet", "ยังไม่รองรับการแปลภาษาคู่นี้"}},
        {QStringLiteral("翻译员不存在"), {"No such interpreter", "ไม่พบล่าม"}},
        {QStringLiteral("联系人不存在"), {"No such contact", "ไม่พบผู้ติดต่อ"}},
        {QStringLiteral("%1分%2秒"), {"%1 min %2 s", "%1 นาที %2 วินาที"}},
        {QStringLiteral("%1秒"), {"%1 s", "%1 วินาที"}},
        // Chat.
        {QStringLiteral("消息不存在"), {"No such message", "ไม่พบข้อความ"}},
        {QStringLiteral("只能撤回自己发送的消息"), {"Only your own messages can be recalled", "เรียกคืนได้เฉพาะข้อความของคุณเอง"}},
        {QStringLiteral("消息发送已超过5分钟，无法撤回"),
         {"Messages sent more than 5 minutes ago cannot be recalled", "ข้อความที่ส่งนานกว่า 5 นาทีไม่สามารถเรียกคืนได้"}},
        // Top-up.
        {QStringLiteral("暂不支持该支付方式"), {"This way of paying is not offered", "ยังไม่รองรับวิธีการชำระเงินนี้"}},
        {QStringLiteral("请输入正确的充值金额"), {"Please enter a valid amount", "กรุณาใส่จำนวนเงินที่ถูกต้อง"}},
        {QStringLiteral("单笔充值金额不能超过%1元"),
         {"A top-up cannot be more than %1 yuan", "การเติมเงินแต่ละครั้งต้องไม่เกิน %1 หยวน"}},
        {QStringLiteral("订单不存在"), {"No such order", "ไม่พบคำสั่งซื้อ"}},
        {QStringLiteral("支付宝"), {"Alipay", "Alipay"}},
        // Complaints.
        {QStringLiteral("请选择通话记录"), {"Please choose a call", "กรุณาเลือกการโทร"}},
        {QStringLiteral("通话记录不存在"), {"No such call", "ไม่พบประวัติการโทร"}},
        {QStringLiteral("通话尚未结束"), {"The call has not ended yet", "การโทรยังไม่สิ้นสุด"}},
        {QStringLiteral("请输入投诉原因"), {"Please enter the reason for the complaint", "กรุณากรอกเหตุผลในการร้องเรียน"}},
        {QStringLiteral("投诉原因不能超过2000字"),
         {"The reason can have at most 2000 characters", "เหตุผลต้องไม่เกิน 2000 ตัวอักษร"}},
        {QStringLiteral("该通话已投诉"), {"A complaint about this call was filed already", "การโทรนี้ถูกร้องเรียนไปแล้ว"}},
        {QStringLiteral("投诉成功"), {"Complaint filed", "ร้องเรียนสำเร็จ"}},
        {QStringLiteral("我们将在3个工作日内处理您的投诉，请耐心等待"),
         {"We will handle your complaint within 3 working days. Thank you for your patience",
          "เราจะดำเนินการตามคำร้องเรียนของคุณภายใน 3 วันทำการ ขอบคุณที่รอ"}},
    };
    return t;
}

} // namespace

// Reads the language from the request's body on each call and keeps nothing between requests. It
// has no failure result, so even a reply that refuses a malformed request can be worded through
// it.
ServerTexts::Language ServerTexts::languageOf(const ServerRequest &request)
{
    // A missing field gives an undefined value, which is not a string and whose toInt() is 0, so
    // such a request is answered in Chinese.
    const QJsonValue v = request.body.value(QStringLiteral("app_localized"));
    // Both JSON forms are accepted: the string "2" and the number 2 each select Thai. Text that is
    // no integer, such as "en", converts to 0 and so selects Chinese.
    const int type = v.isString() ? v.toString().trimmed().toInt() : v.toInt();
    switch (type) {
    case 1:
        return Language::English;
    case 2:
        return Language::Thai;
    // Takes 0 together with every number that has no language of its own, for example 3 or -1.
    default:
        return Language::Chinese;
    }
}

// The argument must be a valid null-terminated UTF-8 string. The result is a QString of its own,
// so callers may fill its placeholders without touching the table.
QString ServerTexts::text(const char *chinese, Language language)
{
    // The table's keys are QStrings, so the bytes are decoded before comparing; decoding as
    // anything but UTF-8 would make the Chinese keys miss.
    const QString key = QString::fromUtf8(chinese);
    // Chinese needs no row, because the key is already the text, so the table is not consulted.
    if (language == Language::Chinese)
        return key;
    const auto it = table().constFind(key);
    // A wording without a row still reaches the reader, in Chinese, and nothing signals the gap.
    // After rewording a text at its call site, change its key here too, or English and Thai
    // readers silently drop to this fallback.
    if (it == table().constEnd())
        return key;
    // Only English and Thai get this far, so whatever is not English is taken as Thai. A further
    // Language value would need its own field and its own branch here; otherwise it would be
    // answered in Thai.
    return QString::fromUtf8(language == Language::English ? it->english : it->thai);
}

} // namespace lumora

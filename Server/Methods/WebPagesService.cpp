#include "WebPagesService.h"

#include <QCryptographicHash>

#include "ServerHttp.h"

#include <LumoraWire.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace lumora {

namespace {

// Holds bare pointers, which is sound only because the tables below are filled with string
// literals that live as long as the program. Text built at run time would need an owner elsewhere.
struct Section {
    const char *heading;
    const char *text;
};

// Filled by position in pages(), so the order of the members matters. The two action members stand
// last with a null default, which lets the pages without a button leave them out.
struct Language {
    const char *title;
    const char *back;
    const char *updated;
    QList<Section> sections;
    const char *action = nullptr;     // a button at the end (account deletion only)
    const char *actionDone = nullptr; // what the demo answers to it
};

// One page with its three languages. A language cannot be left out, as render() turns all three
// into JSON.
struct Page {
    const char *path;
    Language zh;
    Language en;
    Language th;
};

// The table behind the constructor, the destructor, paths() and page(). A page added here is
// published, listed and cleared without any other change.
const QList<Page> &pages()
{
    // Built at the first call and kept for the rest of the program, so references to its entries
    // stay valid. C++ makes this first initialisation safe between threads.
    static const QList<Page> list = {
        {"/user_agreement.html",
         {"维朗用户协议", "返回", "更新日期：2026年12月1日（演示内容）",
          {{"一、协议的范围", "本协议是您与维朗之间关于使用维朗翻译通话服务的约定。注册或登录即表示您已阅读并同意本协议。"},
           {"二、账号", "您使用手机号码和短信验证码登录。请妥善保管您的手机，账号下的一切操作视为您本人所为。"},
           {"三、服务与费用", "译员通话按分钟计费，费用从账户余额中扣除；通话前会提示当前资费。"},
           {"四、行为规范", "请勿利用本服务从事违法活动，或骚扰、侮辱译员与客服人员。"},
           {"五、联系我们", "如对本协议有疑问，可在“我的 - 意见反馈”中联系客服。"}}},
         {"Lumora User Agreement", "Back", "Updated 1 December 2026 (demo content)",
          {{"1. Scope", "This agreement governs your use of the Lumora interpreting call service. By signing up or signing in you accept it."},
           {"2. Your account", "You sign in with your mobile number and an SMS code. Keep your phone safe: everything done with your account counts as done by you."},
           {"3. Service and fees", "Calls with interpreters are charged per started minute from your balance; the current rate is shown before each call."},
           {"4. Conduct", "Do not use the service for anything unlawful, and do not harass interpreters or customer service."},
           {"5. Contact", "Questions about this agreement: write to customer service under Mine › Feedback."}}},
         {"ข้อตกลงผู้ใช้ Lumora", "กลับ", "ปรับปรุงเมื่อ 1 ธันวาคม 2026 (เนื้อหาตัวอย่าง)",
          {{"1. ขอบเขต", "ข้อตกลงนี้ใช้กับการใช้บริการโทรล่ามของ Lumora การลงทะเบียนหรือเข้าสู่ระบบถือว่าคุณยอมรับข้อตกลงนี้"},
           {"2. บัญชีของคุณ", "คุณเข้าสู่ระบบด้วยหมายเลขโทรศัพท์และรหัส SMS โปรดดูแลโทรศัพท์ของคุณให้ดี"},
           {"3. บริการและค่าบริการ", "การโทรกับล่ามคิดค่าบริการเป็นนาทีจากยอดเงินคงเหลือ และจะแจ้งอัตราก่อนโทรทุกครั้ง"},
           {"4. ข้อปฏิบัติ", "ห้ามใช้บริการเพื่อกิจกรรมที่ผิดกฎหมาย หรือคุกคามล่ามและฝ่ายบริการลูกค้า"},
           {"5. ติดต่อเรา", "หากมีคำถาม ติดต่อฝ่ายบริการลูกค้าได้ที่ ของฉัน › ข้อเสนอแนะ"}}}},
        {"/privacy.html",
         {"维朗隐私权政策", "返回", "更新日期：2026年12月1日（演示内容）",
          {{"一、我们收集的信息", "手机号码（用于登录）、昵称与头像（您自行填写）、通话记录与账户余额、设备标识（用于识别设备与排查问题）。"},
           {"二、信息的使用", "仅用于提供翻译通话、客服沟通、计费与安全保障，不会出售您的个人信息。"},
           {"三、信息的存储", "您的信息存储在维朗的服务器上，会话凭证只保存在您设备的安全存储中。"},
           {"四、您的权利", "您可以随时查看和修改个人信息，也可以在应用内申请注销账号。"}}},
         {"Lumora Privacy Policy", "Back", "Updated 1 December 2026 (demo content)",
          {{"1. What we collect", "Your mobile number (to sign in), the nickname and picture you choose, your call records and balance, and a device identifier (to tell devices apart and to investigate faults)."},
           {"2. How we use it", "Only to provide interpreting calls, customer service, billing and security. We never sell your personal information."},
           {"3. Where it is kept", "On Lumora's servers; your session key stays in your device's secure storage."},
           {"4. Your rights", "You can view and change your information at any time, and ask for your account to be deleted in the app."}}},
         {"นโยบายความเป็นส่วนตัวของ Lumora", "กลับ", "ปรับปรุงเมื่อ 1 ธันวาคม 2026 (เนื้อหาตัวอย่าง)",
          {{"1. ข้อมูลที่เราเก็บ", "หมายเลขโทรศัพท์ (สำหรับเข้าสู่ระบบ) ชื่อเล่นและรูปที่คุณเลือก ประวัติการโทรและยอดเงิน และรหัสอุปกรณ์"},
           {"2. การใช้ข้อมูล", "ใช้เพื่อให้บริการโทรล่าม บริการลูกค้า การเรียกเก็บเงิน และความปลอดภัยเท่านั้น เราไม่ขายข้อมูลส่วนบุคคลของคุณ"},
           {"3. การจัดเก็บ", "เก็บไว้บนเซิร์ฟเวอร์ของ Lumora ส่วนกุญแจเซสชันอยู่ในที่จัดเก็บที่ปลอดภัยของอุปกรณ์คุณ"},
           {"4. สิทธิของคุณ", "คุณดูและแก้ไขข้อมูลได้ตลอดเวลา และขอลบบัญชีได้ในแอป"}}}},
        {"/account_deletion.html",
         {"注销账号", "返回", "演示页面：不会删除任何账号",
          {{"注销前请确认", "账户余额已用完或已申请退款；没有进行中的通话与订单。"},
           {"注销后", "您的通话记录、聊天记录与个人信息将被删除且无法恢复；同一手机号可重新注册为新用户。"}},
          "申请注销", "已收到您的申请（演示，不会删除账号）。"},
         {"Delete account", "Back", "Demo page: no account is deleted",
          {{"Before you go", "Use up your balance or ask for a refund, and make sure no call or order is still open."},
           {"Afterwards", "Your call records, chats and personal information are deleted for good; the same number can sign up again as a new user."}},
          "Request deletion", "Request received (demo: no account is deleted)."},
         {"ลบบัญชี", "กลับ", "หน้าตัวอย่าง: ไม่มีการลบบัญชีจริง",
          {{"ก่อนลบบัญชี", "ใช้ยอดเงินให้หมดหรือขอคืนเงิน และตรวจสอบว่าไม่มีการโทรหรือคำสั่งซื้อค้างอยู่"},
           {"หลังลบบัญชี", "ประวัติการโทร แชท และข้อมูลส่วนตัวจะถูกลบถาวร หมายเลขเดิมสมัครใหม่ได้ในฐานะผู้ใช้ใหม่"}},
          "ขอลบบัญชี", "ได้รับคำขอแล้ว (ตัวอย่าง: ไม่มีการลบบัญชีจริง)"}},
    };
    return list;
}

// Turns one language into the object the page's script reads. The member names are a contract with
// that script: renaming "h", "p" or "actionDone" here without changing show() leaves gaps in the
// page.
QJsonObject languageJson(const Language &language)
{
    QJsonArray sections;
    for (const Section &s : language.sections)
        sections.append(QJsonObject{{QStringLiteral("h"), QString::fromUtf8(s.heading)}, {QStringLiteral("p"), QString::fromUtf8(s.text)}});
    QJsonObject o{{QStringLiteral("title"), QString::fromUtf8(language.title)},
                  {QStringLiteral("back"), QString::fromUtf8(language.back)},
                  {QStringLiteral("updated"), QString::fromUtf8(language.updated)},
                  {QStringLiteral("sections"), sections}};
    // Without a button the member is left out altogether, and the script's test of t.action then
    // skips the button. actionDone is read only inside this branch, so an entry with an action
    // must also give the answer to it.
    if (language.action) {
        o.insert(QStringLiteral("action"), QString::fromUtf8(language.action));
        o.insert(QStringLiteral("actionDone"), QString::fromUtf8(language.actionDone));
    }
    return o;
}

// Fills the two placeholders of the template. The order of the array is the language number the
// script uses: 0 Chinese, 1 English, 2 Thai. A fourth language would need a place here and in the
// script's list of language tags.
QByteArray render(const Page &page)
{
    // The texts travel as JSON inside the page's script; "<" is escaped so no text can end it.
    const QJsonArray texts{languageJson(page.zh), languageJson(page.en), languageJson(page.th)};
    QByteArray json = QJsonDocument(texts).toJson(QJsonDocument::Compact);
    json.replace("<", "\\u003c");
    // The script shows Chinese at once, then asks the app's bridge for the language and calls
    // show() again with the answer, which is why show() empties both boxes first. An answer that
    // is no number counts as 0, and a number outside the array falls back to the Chinese texts.
    // Texts go in as text nodes or textContent, so markup in them would appear as plain
    // characters. The deletion button only swaps itself for the actionDone text and sends nothing.
    // Without a bridge, Back uses the browser's history.
    QByteArray html = R"HTML(<!DOCTYPE html>
<html lang="zh-Hans"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<title>@TITLE@</title>
<style>
 body { margin: 0; font-family: "WenQuanYi Micro Hei", "Noto Sans Thai", sans-serif; color: #121813; background: #f5f7f9; }
 main { padding: 16px; }
 .updated { color: #767977; font-size: 12px; margin: 0 0 12px; }
 section { background: #fff; border-radius: 10px; padding: 12px 16px; margin-bottom: 12px; }
 section h2 { font-size: 15px; margin: 0 0 6px; }
 section p { font-size: 14px; line-height: 1.6; margin: 0; color: #3a3f3b; }
 button { display: block; width: 100%; height: 48px; border: 0; border-radius: 24px; background: #66dc79; color: #fff; font-size: 17px; }
 #done { color: #43bf59; text-align: center; font-size: 14px; }
 h1 { font-size: 20px; margin: 4px 0 6px; }
 #back { display: block; margin: 20px auto 8px; text-align: center; color: #767977; font-size: 14px; text-decoration: none; }
</style></head>
<body>
<main><h1 id="title"></h1><p class="updated" id="updated"></p><div id="sections"></div><div id="action"></div>
<a id="back" href="#"></a></main>
<script>
var TEXTS = @TEXTS@;
function text(t) { return document.createTextNode(t); }
function show(lang) {
  var t = TEXTS[lang] || TEXTS[0];
  document.documentElement.lang = ['zh-Hans', 'en', 'th'][lang] || 'zh-Hans';
  document.title = t.title;
  document.getElementById('title').textContent = t.title;
  document.getElementById('back').textContent = t.back;
  document.getElementById('updated').textContent = t.updated;
  var box = document.getElementById('sections');
  box.textContent = '';
  t.sections.forEach(function (s) {
    var sec = document.createElement('section'), h = document.createElement('h2'), p = document.createElement('p');
    h.appendChild(text(s.h)); p.appendChild(text(s.p)); sec.appendChild(h); sec.appendChild(p); box.appendChild(sec);
  });
  var action = document.getElementById('action');
  action.textContent = '';
  if (t.action) {
    var b = document.createElement('button');
    b.id = 'request';
    b.appendChild(text(t.action));
    b.onclick = function () {
      var d = document.createElement('p'); d.id = 'done'; d.appendChild(text(t.actionDone));
      action.replaceChild(d, b);
    };
    action.appendChild(b);
  }
  document.body.setAttribute('data-lang', String(lang));
}
show(0);
if (window.lumoraBridge) {
  window.lumoraBridge.callHandler('kvWebJSMethodOfLocalizated', null, function (type) { show(parseInt(type, 10) || 0); });
}
document.getElementById('back').onclick = function (e) {
  e.preventDefault();
  if (window.lumoraBridge) window.lumoraBridge.callHandler('kvWebJSMethodOfNavBack', {from: location.pathname});
  else history.back();
};
</script>
</body></html>
)HTML";
    // Done before the texts go in, so a text that happened to hold "@TITLE@" would stay as
    // written. The title is placed in the HTML unescaped, so it must hold no markup. It is the
    // Chinese one, and the script replaces it when another language is shown.
    html.replace("@TITLE@", QByteArray(page.zh.title));
    html.replace("@TEXTS@", json);
    return html;
}

// The activity page the notices of the maker's campaigns link to (Chinese only).
const char *const kActivityPage = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>中泰商务翻译季</title>
<style>body{font-family:sans-serif;margin:0;padding:24px;color:#333;background:#f7f8fa}h1{font-size:22px}
p{line-height:1.6;margin:0 0 8px}.card{background:#fff;border-radius:12px;padding:16px;margin-top:16px}</style></head>
<body><h1>中泰商务翻译季</h1>
<div class="card"><p>即日起至本月底，每次通话满10分钟即赠送2分钟通话时长。</p>
<p>专业翻译员在线，随时为您的商务洽谈、旅行出行提供中泰双语翻译。</p></div>
<div class="card"><p>计费说明：通话按分钟计费，不足1分钟按1分钟计算；余额用完后通话将自动挂断。</p></div>
</body></html>
)";

// The stand-in store's page of an app: which app it is, and that nothing is installed from here.
QByteArray storePage(const char *name, const char *id)
{
    QByteArray html = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>@NAME@</title>
<style>body{font-family:sans-serif;margin:0;padding:24px;color:#333;background:#f7f8fa}h1{font-size:22px;margin:0 0 4px}
.id{color:#767977;font-size:13px;margin:0 0 16px}.card{background:#fff;border-radius:12px;padding:16px;line-height:1.6}</style></head>
<body><h1>@NAME@</h1><p class="id">App ID @ID@</p>
<div class="card"><p>这是本地服务器的应用商店演示页面，不会安装任何应用。</p>
<p>This is the local server's stand-in for the app store: nothing is installed from here.</p></div>
</body></html>
)";
    // replace() changes every occurrence, and the name stands twice in the page, in the title and
    // in the heading. Both values go in unescaped, so the table's entries must hold no "<" or "&"
    // meant as text.
    html.replace("@NAME@", QByteArray(name));
    html.replace("@ID@", QByteArray(id));
    return html;
}

struct StoreEntry {
    const char *path; // as the app writes it (percent-encoded)
    const char *name;
    const char *id;
};

// The table for the constructor's store pages and for storePaths(), built once at the first call
// like pages().
const QList<StoreEntry> &storeEntries()
{
    static const QList<StoreEntry> entries{
        {wire::store::kFileManagerPath, "文件全能王 - 隐私文件管理器", "548984223"},
        {wire::store::kUnzipToolPath, "Unzip Tool - zip rar un7z", "649649718"},
    };
    return entries;
}

// Where it is answered: its path, and the stored file's name that notices of earlier versions
// name it by, answered the same way (as a page shown in place, never as a download).
QStringList activityPaths()
{
    // The second path ends in the 32 hex digits of a digest over a fixed text, so it comes out the
    // same at every start. The digest only makes a name here; changing the hashed text would move
    // the path, and notices that still carry the old name would no longer reach the page.
    return {QString::fromLatin1(WebPagesService::kActivityPath),
            QStringLiteral("/files/")
                + QString::fromLatin1(QCryptographicHash::hash("lumora-server-page:activity", QCryptographicHash::Md5).toHex())
                + QStringLiteral(".html")};
}

} // namespace

WebPagesService::WebPagesService(LumoraServer &server) : m_server(server)
{
    // Both paths get the same body and headers, so a reader sees no difference between an old
    // notice and a new one.
    for (const QString &path : activityPaths()) {
        ServerHttp::Answer answer;
        answer.addHeader("Content-Type", "text/html; charset=utf-8");
        answer.addHeader("Cache-Control", "no-cache");
        answer.addHeader("X-Content-Type-Options", "nosniff");
        // QByteArray makes its own copy of the literal and takes its length up to the terminating
        // NUL.
        answer.body = QByteArray(kActivityPage);
        m_server.http().setAnswer(path, answer);
    }
    for (const StoreEntry &entry : storeEntries()) {
        ServerHttp::Answer answer;
        answer.addHeader("Content-Type", "text/html; charset=utf-8");
        answer.addHeader("X-Content-Type-Options", "nosniff");
        answer.body = storePage(entry.name, entry.id);
        // Decoded in the same way as in storePaths(). The two must agree, or the destructor would
        // clear a path other than the one set here.
        m_server.http().setAnswer(QUrl::fromPercentEncoding(entry.path), answer);
    }
    // The rendering is done here, once for each page, and the finished bytes are handed over. A
    // request therefore costs no template work, and the texts stay as they are for the life of the
    // service.
    for (const Page &page : pages()) {
        ServerHttp::Answer answer;
        answer.addHeader("Content-Type", "text/html; charset=utf-8");
        answer.addHeader("Cache-Control", "no-cache");
        answer.addHeader("X-Content-Type-Options", "nosniff");
        answer.body = render(page);
        m_server.http().setAnswer(QString::fromLatin1(page.path), answer);
    }
}

WebPagesService::~WebPagesService()
{
    // Each path is given an empty handler in place of its page. The three loops cover the three
    // groups the constructor published; a new group needs a loop in both places.
    for (const Page &page : pages())
        m_server.http().setHandler(QString::fromLatin1(page.path), {});
    for (const QString &path : activityPaths())
        m_server.http().setHandler(path, {});
    for (const QString &path : storePaths())
        m_server.http().setHandler(path, {});
}

// Returns the store pages' paths in decoded form, the form under which they were published, and
// not as the table spells them.
QStringList WebPagesService::storePaths()
{
    QStringList list;
    for (const StoreEntry &entry : storeEntries())
        list << QUrl::fromPercentEncoding(entry.path);
    return list;
}

// Lists only the three-language pages; the activity page and the store pages are not among them.
QStringList WebPagesService::paths()
{
    QStringList list;
    for (const Page &page : pages())
        list << QString::fromLatin1(page.path);
    return list;
}

// Renders the page afresh from the table and needs no running service. The path has to match
// exactly, including case and the leading slash. Any other path, the activity and store ones among
// them, gives an empty array.
QByteArray WebPagesService::page(const QString &path)
{
    for (const Page &p : pages())
        if (path == QLatin1String(p.path))
            return render(p);
    return {};
}

} // namespace lumora

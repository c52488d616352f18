/*
 * Draws a picture of a phone keyboard in the space under an optional accessory view. The setters
 * store what is wanted and request a repaint; paintEvent() then compares everything the keys
 * depend on with what the kept image was drawn for, redraws that image through paintLetters() or
 * paintPad() when something differs, and copies it to the widget. Labels follow language(), which
 * asks a source shared by all instances before it falls back to the device's preference.
 */
#include "KeyboardHostView.h"

#include "../Device.h"
#include "Keyboard.h"
#include "Style.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

namespace {
const QColor kBackground(0xD1, 0xD3, 0xD9);
const QColor kKey(Qt::white);
const QColor kSpecialKey(0xAC, 0xB0, 0xBA);
const QColor kKeyShadow(0x89, 0x8A, 0x8D);
const QColor kInk(Qt::black);

// Band left without keys above the first letter row. paintLetters() adds 8 to it, so the first row
// starts 52 below the top of the keys.
constexpr double kSuggestionStrip = 44;

// A fill with zero alpha draws the label alone, without key or shadow, which is how paintPad()
// gets its bare corner cells. With a sub label the two texts share the key: at a height of 46 the
// label's box ends 16.1 above the bottom and the sub's box starts about 28.5 below the top.
void paintKey(QPainter &p, const QRectF &r, const QColor &fill, const QString &label, const QFont &font,
              const QString &sub = {})
{
    p.setPen(Qt::NoPen);
    if (fill.alpha() > 0) {
        // The shadow is the key's own shape one unit lower and has to be drawn first, so that just
        // its lower edge shows.
        p.setBrush(kKeyShadow);
        p.drawRoundedRect(r.translated(0, 1), 5, 5);
        p.setBrush(fill);
        p.drawRoundedRect(r, 5, 5);
    }
    // Text is drawn with the pen, which was switched off above to fill the shapes without an
    // outline.
    p.setPen(kInk);
    p.setFont(font);
    if (sub.isEmpty()) {
        p.drawText(r, Qt::AlignCenter, label);
        return;
    }
    p.drawText(r.adjusted(0, 2, 0, -r.height() * 0.35), Qt::AlignHCenter | Qt::AlignBottom, label);
    p.setFont(systemFont(10, QFont::DemiBold));
    p.drawText(r.adjusted(0, r.height() * 0.62, 0, 0), Qt::AlignHCenter | Qt::AlignTop, sub);
}

// A static inside the function exists from its first use on, whatever the order in which other
// static objects are set up. It starts as an empty function, which language() skips.
KeyboardHostView::LanguageSource &languageSource()
{
    static KeyboardHostView::LanguageSource source;
    return source;
}

// A prefix test, so that zh, zh-Hans and zh-TW all count as Chinese.
bool prefersChinese() { return KeyboardHostView::language().startsWith(QLatin1String("zh")); }
} // namespace

// Only stores the source. Keys already on screen take the new language at their next repaint, when
// paintEvent() finds that the look differs.
void KeyboardHostView::setLanguageSource(LanguageSource source) { languageSource() = std::move(source); }

QString KeyboardHostView::language()
{
    if (const LanguageSource &source = languageSource()) {
        const QString tag = source();
        if (!tag.isEmpty())
            return tag;
    }
    // value(0) gives an empty string for an empty list; prefersChinese() is then false and the
    // labels are English.
    return Device::current().preferredLanguages().value(0);
}

QString KeyboardHostView::spaceTitle() { return prefersChinese() ? QStringLiteral("空格") : QStringLiteral("space"); }

KeyboardHostView::KeyboardHostView(QWidget *parent) : View(parent) { setBackgroundColor(kBackground); }

void KeyboardHostView::setKeyboardType(KeyboardType type)
{
    m_type = type;
    update();
}

void KeyboardHostView::setReturnKeyType(ReturnKeyType type)
{
    m_returnKey = type;
    update();
}

double KeyboardHostView::heightOfAccessory(const QWidget *view)
{
    if (!view)
        return 0;
    // A widget with neither a layout nor a size hint of its own reports -1, hence the floor at 0.
    return view->height() > 0 ? view->height() : qMax(0, view->sizeHint().height());
}

void KeyboardHostView::setAccessoryView(QWidget *view)
{
    if (m_accessory == view)
        return;
    // The old view is hidden only while it is still a child of this one; if another parent has
    // taken it in the meantime, it is left as it is.
    if (m_accessory && m_accessory->parentWidget() == this)
        m_accessory->hide();
    m_accessory = view;
    if (view) {
        const double h = heightOfAccessory(view);
        view->setParent(this);
        view->resize(width(), qRound(h));
        // setParent() hides the widget it moves, so show() has to come after it.
        view->show();
    }
    layoutSubviews();
    update();
}

void KeyboardHostView::layoutSubviews()
{
    if (m_accessory)
        setFrameOf(m_accessory, QRectF(0, 0, width(), heightOfAccessory(m_accessory)));
}

QString KeyboardHostView::returnKeyTitle(ReturnKeyType type)
{
    const bool zh = prefersChinese();
    switch (type) {
    case ReturnKeyType::Go: return zh ? QStringLiteral("前往") : QStringLiteral("go");
    case ReturnKeyType::Google:
    case ReturnKeyType::Yahoo:
    case ReturnKeyType::Search: return zh ? QStringLiteral("搜索") : QStringLiteral("search");
    case ReturnKeyType::Join: return zh ? QStringLiteral("加入") : QStringLiteral("join");
    case ReturnKeyType::Next: return zh ? QStringLiteral("下一项") : QStringLiteral("next");
    case ReturnKeyType::Route: return zh ? QStringLiteral("路线") : QStringLiteral("route");
    case ReturnKeyType::Send: return zh ? QStringLiteral("发送") : QStringLiteral("send");
    case ReturnKeyType::Done: return zh ? QStringLiteral("完成") : QStringLiteral("done");
    case ReturnKeyType::EmergencyCall: return zh ? QStringLiteral("紧急呼叫") : QStringLiteral("Emergency");
    case ReturnKeyType::Continue: return zh ? QStringLiteral("继续") : QStringLiteral("continue");
    case ReturnKeyType::Default: break;
    }
    return zh ? QStringLiteral("换行") : QStringLiteral("return");
}

void KeyboardHostView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    const double top = accessoryHeight();
    // The keys get what the accessory leaves: 300 high with an accessory of 44 gives 256. An
    // accessory as tall as the widget or taller leaves 0, and nothing is drawn.
    const QSize keysSize(width(), qMax(0, height() - qRound(top)));
    if (keysSize.isEmpty())
        return;
    // The keys look the same until one of these (or the background they are drawn on) changes;
    // rows repainted under or beside the keyboard then only copy them.
    const KeysLook look{keysSize, devicePixelRatioF(), m_type, m_returnKey, language(), backgroundColor()};
    if (m_keys.isNull() || !(look == m_keysLook)) {
        // The image is sized in device pixels: keys of 390 by 256 at scale 2 need 780 by 512. The
        // ratio set on it next lets the painting code go on counting in widget units.
        m_keys = QImage(keysSize * look.scale, QImage::Format_ARGB32_Premultiplied);
        m_keys.setDevicePixelRatio(look.scale);
        // A new QImage holds undefined pixels, so the whole of it is filled before the keys go on
        // top.
        m_keys.fill(backgroundColor());
        QPainter k(&m_keys);
        k.setRenderHint(QPainter::Antialiasing);
        k.setRenderHint(QPainter::TextAntialiasing);
        const QRectF keys(QPointF(0, 0), QSizeF(keysSize));
        switch (m_type) {
        case KeyboardType::NumberPad:
        case KeyboardType::PhonePad:
        case KeyboardType::DecimalPad:
        case KeyboardType::ASCIICapableNumberPad:
            paintPad(k, keys);
            break;
        default:
            paintLetters(k, keys);
        }
        m_keysLook = look;
        ++m_keyDrawings;
    }
    // Rectangle by rectangle of the part drawn (rows repainted beside the keyboard leave
    // several): each copy is clipped to one rectangle and blitted.
    QPainter p(this);
    for (const QRect &r : event->region()) {
        p.setClipRect(r);
        p.drawImage(QPointF(0, height() - keysSize.height()), m_keys);
    }
}

void KeyboardHostView::paintLetters(QPainter &p, const QRectF &area)
{
    const double gap = 6;
    const double side = 3;
    // Ten keys, nine gaps and both sides fill the width: at 390 a key is (390 - 6 - 54) / 10 = 33
    // wide. Positions across count from 0, which relies on paintEvent() passing an area whose left
    // edge is 0.
    const double keyW = (area.width() - 2 * side - 9 * gap) / 10;
    const double keyH = 42;
    const double rowPitch = 54;
    const double top = area.top() + kSuggestionStrip + 8;
    const QFont letterFont = systemFont(22);
    const QStringList rows{QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"), QStringLiteral("zxcvbnm")};
    for (int row = 0; row < rows.size(); ++row) {
        const QString &letters = rows[row];
        const double rowWidth = letters.size() * keyW + (letters.size() - 1) * gap;
        // Shorter rows are centred. At a width of 390 the nine keys of the second row take 9 * 33
        // + 8 * 6 = 345 and start at 22.5.
        double x = (area.width() - rowWidth) / 2;
        const double y = top + row * rowPitch;
        for (const QChar c : letters) {
            paintKey(p, QRectF(x, y, keyW, keyH), kKey, QString(c), letterFont);
            x += keyW + gap;
        }
    }
    const double y3 = top + 2 * rowPitch;
    const double specialW = keyW * 1.3;
    paintKey(p, QRectF(side, y3, specialW, keyH), kSpecialKey, QStringLiteral("⇧"), systemFont(20));
    paintKey(p, QRectF(area.width() - side - specialW, y3, specialW, keyH), kSpecialKey, QStringLiteral("⌫"), systemFont(20));
    const double y4 = top + 3 * rowPitch;
    const double numbersW = keyW * 2 + gap;
    const double returnW = keyW * 2.5 + gap;
    paintKey(p, QRectF(side, y4, numbersW, keyH), kSpecialKey, QStringLiteral("123"), systemFont(16));
    const double spaceX = side + numbersW + gap;
    const double returnX = area.width() - side - returnW;
    // The space bar takes what the two outer keys leave: at a width of 390 it runs from 81 to
    // 292.5, with a gap of 6 before the return key at 298.5.
    paintKey(p, QRectF(spaceX, y4, returnX - gap - spaceX, keyH), kKey, spaceTitle(), systemFont(16));
    const bool action = m_returnKey != ReturnKeyType::Default;
    const QRectF returnRect(returnX, y4, returnW, keyH);
    // Drawn without a label because paintKey() writes in black, while a return key with an action
    // needs white on the tint colour. The title follows separately.
    paintKey(p, returnRect, action ? SystemColor::tint() : kSpecialKey, {}, systemFont(16));
    p.setPen(action ? QColor(Qt::white) : kInk);
    p.setFont(systemFont(16));
    p.drawText(returnRect, Qt::AlignCenter, returnKeyTitle(m_returnKey));
}

void KeyboardHostView::paintPad(QPainter &p, const QRectF &area)
{
    const double gap = 6;
    const double keyW = (area.width() - 4 * gap) / 3;
    const double keyH = 46;
    const double top = area.top() + gap;
    const QFont digitFont = systemFont(25);
    const QStringList subs{{}, QStringLiteral("ABC"), QStringLiteral("DEF"), QStringLiteral("GHI"), QStringLiteral("JKL"),
                           QStringLiteral("MNO"), QStringLiteral("PQRS"), QStringLiteral("TUV"), QStringLiteral("WXYZ")};
    for (int i = 0; i < 9; ++i) {
        // Column and row come from the index: i = 4 is column 1, row 1, the key 5 with JKL. The
        // first entry of subs is empty, so paintKey() centres the 1 on its key.
        const QRectF r(gap + (i % 3) * (keyW + gap), top + (i / 3) * (keyH + gap), keyW, keyH);
        paintKey(p, r, kKey, QString::number(i + 1), digitFont, m_type == KeyboardType::DecimalPad ? QString() : subs[i]);
    }
    const double y = top + 3 * (keyH + gap);
    QString extra;
    if (m_type == KeyboardType::DecimalPad)
        extra = QStringLiteral(".");
    else if (m_type == KeyboardType::PhonePad)
        extra = QStringLiteral("+*#");
    // For the pad types without an extra character the label is empty and the fill transparent, so
    // this cell shows plain background.
    paintKey(p, QRectF(gap, y, keyW, keyH), Qt::transparent, extra, systemFont(22));
    paintKey(p, QRectF(gap * 2 + keyW, y, keyW, keyH), kKey, QStringLiteral("0"), digitFont);
    paintKey(p, QRectF(gap * 3 + keyW * 2, y, keyW, keyH), Qt::transparent, QStringLiteral("⌫"), systemFont(22));
}

void KeyboardHostView::mousePressEvent(QMouseEvent *event)
{
    // The keys are drawn only; a touch on them reaches nothing under the keyboard.
    event->accept();
}

} // namespace platform

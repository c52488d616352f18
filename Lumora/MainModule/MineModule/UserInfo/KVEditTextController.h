#pragma once

#include "KVScreenLinks.h"

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>

#include <platform/ui/TextView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QString>

#include <functional>

// A pushed screen with one text box, a counter of the characters left and a clear button.
// Kind 0 edits the nickname: the finish button checks the text and saves it on the server; on
// success the account (the one the request was sent for) takes the new nickname, the opener
// hears of it, "已更新" shows and the screen goes back. The other kinds only check the length.
// Lengths count UTF-16 units. Its texts and the save go through the screen links it is made with.
// Main thread.
class KVEditTextController : public platform::ViewController, public platform::TextViewDelegate {
    Q_OBJECT
public:
    explicit KVEditTextController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVEditTextController() override;

    // Set before the view loads.
    quint64 editType = 0;
    QString lastText;
    // (the new text, always none): after a successful update.
    std::function<void(const QString &text, QObject *other)> editComplicationHandle;

    qint32 mMaxNum() const { return m_maxNum; }
    platform::TextView *textView() const { return m_textView; }
    platform::Label *countLabel() const { return m_countLabel; }
    platform::Button *cleanBtn() const { return m_cleanBtn; }

    // The limit and the box height of an edit kind.
    static qint32 limitForType(quint64 editType);
    static double boxHeightForType(quint64 editType);
    // A long text box's rule (the feedback and complaint forms), run on each change: what the
    // user's typing or pasting put beyond the limit is taken out again (TextView::holdToLength:
    // at a grapheme boundary, the caret after what was kept), and once the box holds the limit
    // the key window's "已达到最大输入长度" overlay shows. While an input method composes nothing
    // is cut or shown; the commit is held. Returns the text kept.
    static QString holdToLimitShowingOverlay(platform::TextView *textView, qint32 limit);

    void navRightClick();
    void didClickCleanBtn();
    void reqForUpdateName();

    // TextViewDelegate
    bool textViewShouldBeginEditing(platform::TextView *textView) override;
    void textViewDidEndEditing(platform::TextView *textView) override;
    void textViewDidChange(platform::TextView *textView) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // The bars' insets may arrive after the first layout.
    void viewSafeAreaInsetsDidChange() override;

private:
    void updateCount(qint32 left);
    void showAlert(const char *messageKey);
    QString localized(const char *key) const;

    const KVScreenLinks m_links;
    qint32 m_maxNum = 0;
    double m_boxHeight = 80;
    QPointer<platform::View> m_box;
    QPointer<platform::TextView> m_textView;
    QPointer<platform::Label> m_countLabel;
    QPointer<platform::Button> m_cleanBtn;
};

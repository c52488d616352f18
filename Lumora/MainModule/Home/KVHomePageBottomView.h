#pragma once

#include <platform/ui/View.h>

#include <functional>

namespace platform {
class Button;
class ImageView;
class Label;
}

// The call panel at the bottom of the home page: the fixed direction of a call, Chinese to
// Thai, and the large call button. It only reports taps through its blocks; it sends and keeps
// nothing. The language labels take no touches, so their blocks never run in this app. Laid
// out for the frame it is given (the home page gives it W x 0.8 W): an 18-high strip on top,
// the language row 26 below it, and the square call button 17 below the row and 18 above the
// bottom. Main thread.
class KVHomePageBottomView : public platform::View {
    Q_OBJECT
public:
    using Block = std::function<void()>;

    explicit KVHomePageBottomView(const QRectF &frame, QWidget *parent = nullptr);

    platform::Button *firstLanguageBtn() const { return m_firstLanguageBtn; }
    platform::Button *secondLanguageBtn() const { return m_secondLanguageBtn; }
    platform::Label *startLabel() const { return m_startLabel; }
    platform::Button *callButton() const { return m_callButton; }

    void setBeginCallBlock(Block block) { m_beginCallBlock = std::move(block); }
    void setChangeFirstLanguageBlock(Block block) { m_changeFirstLanguageBlock = std::move(block); }
    void setChangeSecondLanguageBlock(Block block) { m_changeSecondLanguageBlock = std::move(block); }

    // The language labels' titles and the call button's text again, in the current language.
    void refreshLocalized();

    void clickBeginBtn();
    void clickFirstLanguageBtn();
    void clickSecondLanguageBtn();

protected:
    void layoutSubviews() override;

private:
    void commonInit();
    void drawCallBackgroundsAt(const QSize &size);

    platform::ImageView *m_strip = nullptr;
    platform::View *m_body = nullptr;
    platform::ImageView *m_bridge = nullptr;
    platform::Button *m_firstLanguageBtn = nullptr;
    platform::Button *m_secondLanguageBtn = nullptr;
    platform::Button *m_callButton = nullptr;
    platform::Label *m_startLabel = nullptr;
    QSize m_callBackgroundSize{-1, -1}; // the size the call button's pictures are drawn at
    Block m_beginCallBlock;
    Block m_changeFirstLanguageBlock;
    Block m_changeSecondLanguageBlock;
};

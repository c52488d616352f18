#pragma once

#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

namespace platform {
class ActivityIndicatorView;
class Button;
class Label;
} // namespace platform

// The conversation list's own top: a white bar as high as the status bar plus 44 points, with
// a bold title centred 8 points left of the middle, a (never started) activity indicator left
// of it, a clear button right of it and, by type, scan and search buttons at the right end
// (0 and 2 both, 1 search only, others neither). Taps go to the owner's callbacks; the bar
// does nothing else on its own. Main thread.
class KVBigTitleNavigationView : public platform::View {
    Q_OBJECT
public:
    using Block = std::function<void()>;

    KVBigTitleNavigationView(const QString &title, quint64 naviType, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    quint64 naviType() const { return m_naviType; }
    bool bottomLineHide() const { return m_bottomLineHide; }
    // The bottom line starts hidden and shows once this is set to NO.
    void setBottomLineHide(bool hide);
    // Status titles of the owner; they do not change the bar.
    void configTitle(const QString &title, bool syncSuc);

    void setDidClickSearchBtnBlock(Block block) { m_didClickSearchBtnBlock = std::move(block); }
    void setDidClickScanBtnBlock(Block block) { m_didClickScanBtnBlock = std::move(block); }
    void setDidClickClearBtnBlock(Block block) { m_didClickClearBtnBlock = std::move(block); }
    void clickSearchBtn();
    void clickScanBtn();
    void clearBtnClick();

    platform::ActivityIndicatorView *indicatorView() const { return m_indicatorView; }
    platform::Label *bigTitleLabel() const { return m_bigTitleLabel; }
    platform::View *lineView() const { return m_lineView; }
    platform::Button *clearButton() const { return m_clearButton; }
    // None for the types without them.
    platform::Button *scanButton() const { return m_scanButton; }
    platform::Button *searchButton() const { return m_searchButton; }

protected:
    void layoutSubviews() override;

private:
    void commonInit();

    QString m_title;
    quint64 m_naviType;
    bool m_bottomLineHide = false;
    Block m_didClickSearchBtnBlock;
    Block m_didClickScanBtnBlock;
    Block m_didClickClearBtnBlock;
    platform::ActivityIndicatorView *m_indicatorView = nullptr;
    platform::Label *m_bigTitleLabel = nullptr;
    platform::View *m_lineView = nullptr;
    platform::Button *m_clearButton = nullptr;
    platform::Button *m_scanButton = nullptr;
    platform::Button *m_searchButton = nullptr;
};

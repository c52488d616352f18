#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"
#include "ScrollView.h"
#include "View.h"

#include <QHash>
#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

class ActivityIndicatorView;
class Label;

// The common part of the pull-to-refresh header and the load-more footer: a strip at an end of
// a scroll view's content with a text per state, a spinner while refreshing and an action.
// Main thread.
class RefreshControl : public View {
    Q_OBJECT
public:
    enum class State { Idle, Pulling, Refreshing, NoMoreData };
    using Action = std::function<void()>;

    // Texts are looked up by their Chinese key ("下拉可以刷新" and the like) through the app's
    // string tables once it installs a provider; without one the key shows.
    static void setTextProvider(std::function<QString(const QString &key)> provider);

    ~RefreshControl() override;

    // Runs on the main queue after refreshing began.
    void setRefreshingAction(Action action) { m_action = std::move(action); }
    State state() const { return m_state; }
    bool isRefreshing() const { return m_state == State::Refreshing; }
    void beginRefreshing();
    void endRefreshing();
    // The text shown in a state instead of the default one.
    void setTitle(const QString &title, State state);
    QString title() const; // the text shown now

    ScrollView *scrollView() const { return m_scrollView; }

    // The scroll view calls this when the control becomes its header or footer.
    virtual void attachTo(ScrollView *scrollView);

protected:
    explicit RefreshControl(double height, QWidget *parent = nullptr);
    void setState(State state);
    virtual QString defaultTitleKey(State state) const = 0;
    virtual void placeInContent() = 0;
    virtual void offsetChanged() {}
    virtual void sizeChanged() { placeInContent(); }
    virtual void dragWillEnd() {}
    virtual void stateChanged(State) {}
    // Adds to (or takes from) the scroll view's insets, remembering what it added.
    void setAddedInset(double top, double bottom);
    double controlHeight() const { return m_height; }
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    bool showsArrow() const;
    // Degrees an arrow pointing down is turned by; negative draws none.
    virtual double arrowRotation() const { return -1; }

    QPointer<ScrollView> m_scrollView;

private:
    void refreshTexts();
    void runAction();

    double m_height;
    State m_state = State::Idle;
    Action m_action;
    QHash<int, QString> m_titles;
    Label *m_label;
    ActivityIndicatorView *m_spinner;
    double m_addedTop = 0;
    double m_addedBottom = 0;
    QList<QMetaObject::Connection> m_connections;
};

// Shown above the content: pulled down past its height and let go, it begins refreshing and
// stays in view until endRefreshing.
class RefreshHeader : public RefreshControl {
    Q_OBJECT
public:
    static constexpr double kHeight = 54;
    explicit RefreshHeader(Action action = {}, QWidget *parent = nullptr);

protected:
    QString defaultTitleKey(State state) const override;
    void placeInContent() override;
    void offsetChanged() override;
    void dragWillEnd() override;
    void stateChanged(State state) override;
    double arrowRotation() const override;
};

// Shown below the content. An automatic footer (the default) begins refreshing by itself when
// the user scrolls it fully into view (or pulls a short list up), and on a tap; a back footer
// shows only when pulled up past the end and springs back when refreshing ends. Hiding the
// footer takes it and its room away.
class RefreshFooter : public RefreshControl {
    Q_OBJECT
public:
    static constexpr double kHeight = 44;
    explicit RefreshFooter(Action action = {}, QWidget *parent = nullptr);

    bool automaticallyRefresh() const { return m_automatic; }
    void setAutomaticallyRefresh(bool automatic);
    // Ends refreshing and shows that there is nothing more; it then starts no refresh.
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();

    void setVisible(bool visible) override;
    bool isFooterHidden() const { return m_hidden; }
    void attachTo(ScrollView *scrollView) override;

protected:
    QString defaultTitleKey(State state) const override;
    void placeInContent() override;
    void offsetChanged() override;
    void dragWillEnd() override;
    void stateChanged(State state) override;
    double arrowRotation() const override;

private:
    bool contentFillsView() const;
    void updateInset();

    bool m_automatic = true;
    bool m_hidden = false;
};

} // namespace platform

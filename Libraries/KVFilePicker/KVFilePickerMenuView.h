#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/TableView.h>
#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

// The picker's title drop-down: a dimmed background and, sliding out from under the navigation
// bar, a list of two rows (the chat's files, the document picker). It only reports taps; the
// picker decides what they mean. Hidden once closed, so touches pass through. Main thread.
class KVFilePickerMenuView : public platform::View,
                             private platform::TableViewDataSource,
                             private platform::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kListHeight = 92;
    static constexpr double kRowHeight = 46;
    static constexpr double kAnimationDuration = 0.25;

    explicit KVFilePickerMenuView(const QRectF &frame, QWidget *parent = nullptr);
    ~KVFilePickerMenuView() override;

    // Both optional: a tap with no handler does nothing more.
    std::function<void()> clickHideHandler() const { return m_clickHideHandler; }
    void setClickHideHandler(std::function<void()> handler) { m_clickHideHandler = std::move(handler); }
    std::function<void(qint64 index)> clickMenuWithIndex() const { return m_clickMenuWithIndex; }
    void setClickMenuWithIndex(std::function<void(qint64 index)> handler) { m_clickMenuWithIndex = std::move(handler); }

    platform::View *backgroundView() const { return m_backgroundView; }
    platform::TableView *listTableView() const { return m_listTableView; }

    // Opening shows the view and slides the list in; closing slides it out and hides the view
    // when done. Over 0.25 s on the clock when animated, else at once.
    void showListView(bool animated);
    void hideListView(bool animated);
    // A tap on the dimmed background.
    void tapGes();

private:
    void commonInit();
    void place(double listY, double backgroundAlpha);
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return 2; }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &ip) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &ip) override;

    std::function<void()> m_clickHideHandler;
    std::function<void(qint64)> m_clickMenuWithIndex;
    QPointer<platform::View> m_backgroundView;
    QPointer<platform::TableView> m_listTableView;
    platform::Cancelable m_animation;
};

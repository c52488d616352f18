#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/View.h>

#include <QPointer>

// The About screen's section header: logo, the app's name and "版本" with the bundle's short
// version, over a separator line. Main thread.
class KVAboutHeaderView : public platform::View {
    Q_OBJECT
public:
    explicit KVAboutHeaderView(QWidget *parent = nullptr);

    platform::ImageView *logoView() const { return m_logoView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *versionLabel() const { return m_versionLabel; }

    // "版本" (looked up) directly followed by the application's short version string.
    static QString versionText();
    static double heightForWidth(double width);
    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_logoView;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::Label> m_versionLabel;
    QPointer<platform::View> m_line;
};

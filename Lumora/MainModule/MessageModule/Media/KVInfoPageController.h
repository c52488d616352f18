#pragma once

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

// A plain page of the chat's viewers: a picture and lines of text in a centred column, and an
// optional button under them. The map, received-file and voice screens stand on it until their
// full forms come. Main thread.
class KVInfoPageController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVInfoPageController(QObject *parent = nullptr);
    ~KVInfoPageController() override;

    platform::ImageView *iconView() const { return m_iconView; }
    // The shown lines, in order; empty before the view loads.
    QStringList lines() const;
    platform::Button *actionButton() const { return m_actionButton; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // The picture, lines and button title the page shows; read when the view loads and on
    // reloadPage().
    virtual QImage pageIcon() const { return {}; }
    virtual QStringList pageLines() const = 0;
    virtual QString actionTitle() const { return {}; }
    virtual void actionTapped() {}
    void reloadPage();

private:
    QPointer<platform::ImageView> m_iconView;
    QList<QPointer<platform::Label>> m_labels;
    QPointer<platform::Button> m_actionButton;
};

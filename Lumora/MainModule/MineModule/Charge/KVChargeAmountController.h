#pragma once

#include "KVGradientButton.h"
#include "KVScreenLinks.h"

#include "KVChargeAmountItem.h"
#include "KVChargeLinks.h"

#include <KVTextField.h>

#include <platform/NotificationCenter.h>
#include <platform/ui/CollectionView.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

// The balance recharge screen "费用充值"; needs nothing from its opener but the payment service
// (its links). Six amount tiles (100, 200, 300, 500, 800, 1000) or a typed amount; "立即充值"
// asks the server for an order and pays it through the links' KVPayManager; a success pushes KVChargeDoneController. The button follows the
// keyboard. Main thread; replies and payment results arrive there, and a closed screen ignores
// them.
class KVChargeAmountController : public platform::ViewController,
                                 public platform::CollectionViewDataSource,
                                 public platform::CollectionViewDelegate,
                                 public KVTextFieldDelegate {
    Q_OBJECT
public:
    KVChargeAmountController(KVScreenLinks screenLinks, KVChargeLinks links, QObject *parent = nullptr);
    ~KVChargeAmountController() override;

    const QList<KVChargeAmountItemPtr> &chargeDataList() const { return m_chargeDataList; }
    platform::CollectionView *mCollectionView() const { return m_collectionView; }
    KVTextField *amountTextField() const { return m_amountTextField; }
    KVGradientButton *applyBtn() const { return m_applyBtn; }
    bool isKeyboardTrackingInstalled() const { return m_addKeyboardCtl; }
    // The tile width: (screen width - 40 - 34) / 3, in single precision, rounded up.
    static double itemWidth(double screenWidth);
    // The typed amount read as the screen reads it: single precision, widened, against 0.005.
    static bool amountEnablesPaying(const QString &text);

    void navGoBack();
    void clickApplyBtn();
    void payWithAli(const QString &order, const QString &quarroOrderId);
    void payFinishCallbackWithOrderId(const QString &orderId);

    // Collection view.
    qint64 numberOfItemsInSection(platform::CollectionView *collectionView, qint64 section) override;
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *collectionView,
                                                         const platform::IndexPath &indexPath) override;
    void didSelectItemAtIndexPath(platform::CollectionView *collectionView, const platform::IndexPath &indexPath) override;

    // KVTextFieldDelegate.
    void kv_textFieldDidBeginEditing(KVTextField *textField) override;
    void kv_textFieldTextChange(KVTextField *textField) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void createUI();
    void addKeyboardCtl();
    void removeKeyboardCtl();
    void keyboardMoved(const QRectF &frame, bool closing);
    void setFieldHighlighted(bool highlighted);

    KVScreenLinks m_screenLinks;
    KVChargeLinks m_links;
    QList<KVChargeAmountItemPtr> m_chargeDataList;
    QPointer<platform::CollectionView> m_collectionView;
    QPointer<KVTextField> m_amountTextField;
    QPointer<KVGradientButton> m_applyBtn;
    QPointer<platform::View> m_heading;
    bool m_addKeyboardCtl = false;
    QList<platform::ObserverToken> m_keyboardTokens;
    double m_buttonBottom = 12; // the button's bottom above the view's bottom
};

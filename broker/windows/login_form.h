// The sign-on window.
#pragma once

#include "broker/windows/signon_widgets.h"

#include <QDialog>
#include <QPixmap>
#include <QRect>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class TRPCBroker;
class TSignonConfiguration;

// The sign-on picture, 117 x 78.
QPixmap SignonPicture();

class TfrmSignon : public QDialog
{
    Q_OBJECT

public:
    // screen: the screen's geometry (empty: the primary screen's).
    explicit TfrmSignon(TRPCBroker &broker, QWidget *parent = nullptr, const QRect &screen = {});
    ~TfrmSignon() override;

    // Set when sign-on succeeded through the window.
    bool successMark() const { return m_success; }
    TSignonConfiguration &configuration() { return *m_configuration; }

    // "QDZ INTRO MSG" into introText; done before the window is shown.
    void loadIntroText();

    void done(int result) override;
    // Esc and the close button act as Cancel.
    void reject() override;

    TYLQRichEdit *introText;
    QLabel *Image1;
    QLabel *Label3;
    QLabel *lblServer;
    QLabel *Label4;
    QLabel *lblVolume;
    QLabel *Label5;
    QLabel *lblUCI;
    QLabel *Label6;
    QLabel *lblPort;
    QLabel *Label1;
    TCodeEdit *accessCode;
    QLabel *Label2;
    TCodeEdit *verifyCode;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QCheckBox *cbxChangeVerifyCode;
    // In place of the system-menu items: the context menu and shortcuts.
    QAction *actProperties;
    QAction *actAbout;
    // Shows both items where the window can be seen to offer them.
    QToolButton *btnMenu;

private:
    void btnOkClick();
    void btnCancelClick();
    void signOnWithCodes();
    void buildLayout();
    void installWindowMenus();

    TRPCBroker &m_broker;
    std::unique_ptr<TSignonConfiguration> m_configuration;
    bool m_success = false;
};

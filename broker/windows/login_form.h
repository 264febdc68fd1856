// The sign-on window, its read-only text with web links, and the code
// edits shared with the verify-code window.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QTextBrowser>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class TRPCBroker;
class TSignonConfiguration;

// Read-only text whose web addresses become links (URLDetect) that open in
// the desktop's browser.
class TYLQRichEdit : public QTextBrowser
{
    Q_OBJECT
    Q_PROPERTY(bool URLDetect READ URLDetect WRITE setURLDetect)

public:
    explicit TYLQRichEdit(QWidget *parent = nullptr);

    bool URLDetect() const { return m_urlDetect; }
    void setURLDetect(bool value);

    // The lines shown, as given.
    const QStringList &lines() const { return m_lines; }
    void setLines(const QStringList &lines);

private:
    void render();

    QStringList m_lines;
    bool m_urlDetect = true;
};

// The text of the lines as HTML, web addresses as links; spaces and line
// breaks stand as they are.
QString LinesToHtml(const QStringList &lines, bool detectLinks);

// An access or verify code edit: upper-case input shown as "*".
class TCodeEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TCodeEdit(QWidget *parent = nullptr);
};

// Runs one of the sign-on RPCs with literal parameters; the reply lines
// (Results and Param are left empty).
QStringList CallSignonRpc(TRPCBroker &broker, const QString &remoteProcedure,
                          const QStringList &literals = {});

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

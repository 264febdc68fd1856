// The sign-on window's settings controller, the "Sign-on Properties"
// window and its yes/no question window.
#pragma once

#include "broker/windows/signon_values.h"

#include <QDialog>
#include <QGroupBox>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTextEdit;

// A titled group of radio buttons with one selected item.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    TRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    QAbstractButton *item(int index) const;

signals:
    void itemClicked(int index);

private:
    QButtonGroup *m_buttons;
};

class TfrmSignonConfig : public QDialog
{
    Q_OBJECT

public:
    // "&Defaults" closes the window with this result.
    static constexpr int kDefaultsResult = 2;

    explicit TfrmSignonConfig(QWidget *parent = nullptr);

    TRadioGroup *rgWindowPosition;
    TRadioGroup *rgWindowSize;
    QGroupBox *gbxIntroText;
    TRadioGroup *rgBackgroundColor;
    QPushButton *btnChangeFont;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnDefaults;
    QPushButton *btnHelp;
};

// "Configuration Selection Question": OK answers yes, "NO" answers no.
class TfrmSignonDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSignonDialog(const QString &question, QWidget *parent = nullptr);

    QLabel *lblQuestion;
    QPushButton *btnOK;
    QPushButton *btnNo;
};

// True when the question window was answered with OK.
bool AskSignonQuestion(const QString &question);

// Keeps the designed and the current look of one sign-on window, reads and
// writes the user's settings and runs the properties window.
class TSignonConfiguration
{
public:
    // The designed look is the window's and its introduction text's as they
    // stand now.
    TSignonConfiguration(QWidget &signonWindow, QTextEdit &introText);
    virtual ~TSignonConfiguration() = default;

    const TSignonValues &designed() const { return m_designed; }
    const TSignonValues &current() const { return m_current; }

    // Designed values overlaid with the user's settings.
    void loadCurrent();
    // Size, place and look of the window from the current values.
    void placeWindow(const QRect &screen);
    // On closing: a size or position in "Remember" mode is written back.
    void saveWindowPlacement();

    virtual void ResetToDefaults();
    virtual void Apply();
    virtual void ChooseBackgroundColor();
    virtual void ChooseFont();
    virtual void ShowProperties();

    TColor PendingBackColor = clWindow;
    QString PendingFontText;
    QString PendingStyleText;
    TColor PendingTextColor = clWindowText;
    QFont PendingFont;
    int PendingPositionMode = pmCenter;
    int PendingSizeMode = pmCenter;

private:
    void takePendingFromCurrent();
    void applyIntroLook();
    // The current look, and the window back at its designed place and size.
    void applyLook();
    void minimiseBeforeDialog();

    QWidget &m_window;
    QTextEdit &m_introText;
    TSignonValues m_designed;
    TSignonValues m_current;
    TfrmSignonConfig *m_propertiesWindow = nullptr;
    bool m_minimiseForDialogs = false;
};

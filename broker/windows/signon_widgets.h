// What the sign-on windows share: the read-only text with web links, the
// code edit, and the call of a sign-on RPC.
#pragma once

#include <QLineEdit>
#include <QStringList>
#include <QTextBrowser>

class TRPCBroker;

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

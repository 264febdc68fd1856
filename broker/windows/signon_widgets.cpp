/*
 * Turns plain lines into HTML, shows them in a read-only browser, masks and upper-cases a code
 * edit, and wraps a broker call in one function. Text reaches the browser when either setter
 * stores its value and calls render, which rebuilds the whole HTML. Each line is converted on its
 * own, so an address cannot run over a line end. The link pattern and the asterisk style are
 * created on first use and then shared. The RPC helper uses the broker's own parameter list, so
 * whatever a caller had put there is lost.
 */
#include "broker/windows/signon_widgets.h"

#include "broker/rpc_broker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>

namespace {

// Web addresses the way rich-text link detection knows them.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?:(?:https?|ftp|file|news|nntp|telnet|gopher|wais|prospero)://|mailto:|www\.)[^\s<>"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Punctuation that ends a sentence is not part of the address.
QString trimTrailingPunctuation(const QString &address)
{
    QString trimmed = address;
    // Works from the end inwards, one character a round: an address captured with ")." behind it
    // loses the full stop first and then the bracket.
    while (!trimmed.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(trimmed.back())) {
        trimmed.chop(1);
    }
    return trimmed;
}

QString lineToHtml(const QString &line, bool detectLinks)
{
    if (!detectLinks) {
        return line.toHtmlEscaped();
    }
    QString html;
    qsizetype done = 0;
    auto matches = linkPattern().globalMatch(line);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString address = trimTrailingPunctuation(match.captured());
        if (address.isEmpty()) {
            continue;
        }
        // Cut by offsets into the raw line and escaped only afterwards, because escaping lengthens
        // the text and would shift the offsets.
        html += line.mid(done, match.capturedStart() - done).toHtmlEscaped();
        // Without a scheme the link would count as relative, so the target gets one while the text
        // shown stays as typed.
        const QString target = address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                   ? QStringLiteral("http://") + address
                                   : address;
        // Both values go in by one call, so a "%1" inside an address is not taken for a
        // placeholder.
        html += QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), address.toHtmlEscaped());
        // Advances by the trimmed length, so the punctuation cut from the address comes out as
        // plain text.
        done = match.capturedStart() + address.size();
    }
    return html + line.mid(done).toHtmlEscaped();
}

// Shows "*" for each character, whatever the desktop style would use.
class TAsteriskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle *asteriskStyle()
{
    // setStyle takes no ownership, so the application object owns the style. When that object
    // deletes it the pointer turns null, and the next call creates a new one.
    static QPointer<QStyle> style;
    if (style == nullptr) {
        style = new TAsteriskStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

QString LinesToHtml(const QStringList &lines, bool detectLinks)
{
    QStringList html;
    for (const QString &line : lines) {
        html << lineToHtml(line, detectLinks);
    }
    return QStringLiteral("<div style=\"white-space: pre-wrap\">") + html.join(QStringLiteral("<br>")) +
           QStringLiteral("</div>");
}

TYLQRichEdit::TYLQRichEdit(QWidget *parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // Keeps the browser from loading the target in place of the text; the click still arrives
    // through anchorClicked.
    setOpenLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl &url) { QDesktopServices::openUrl(url); });
}

void TYLQRichEdit::setURLDetect(bool value)
{
    m_urlDetect = value;
    render();
}

void TYLQRichEdit::setLines(const QStringList &lines)
{
    m_lines = lines;
    render();
}

void TYLQRichEdit::render()
{
    setHtml(LinesToHtml(m_lines, m_urlDetect));
}

TCodeEdit::TCodeEdit(QWidget *parent) : QLineEdit(parent)
{
    setStyle(asteriskStyle());
    setEchoMode(QLineEdit::Password);
    // Typed or pasted, a code is upper case.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = cursorPosition();
            // Emits textChanged again, and the nested call ends at the comparison because the text
            // is upper case by then. The cursor is put back since setText moves it to the end.
            setText(upper);
            setCursorPosition(cursor);
        }
    });
}

QStringList CallSignonRpc(TRPCBroker &broker, const QString &remoteProcedure, const QStringList &literals)
{
    broker.setRemoteProcedure(remoteProcedure);
    broker.Param().Clear();
    for (int i = 0; i < literals.size(); ++i) {
        broker.Param()[i].Kind = TParamType::Literal;
        broker.Param()[i].Value = literals.at(i);
    }
    QStringList reply;
    broker.CallToList(reply);
    broker.Param().Clear();
    return reply;
}

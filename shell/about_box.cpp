/*
 * Builds the About box in two passes: the constructor creates and places the widgets, leaving the
 * product, version and checksum labels empty, and FormCreate then fills them and adjusts what
 * depends on text size or on the icon. What differs between the two programs comes from
 * variantFor, apart from the icon picture. ShowAbout passes an empty path, which the constructor
 * replaces with the application's own file before the checksum and caption are made from it.
 */
#include "shell/about_box.h"

#include "broker/dialog_service.h"
#include "shell/artwork.h"
#include "shell/centre_window.h"
#include "shell/file_crc32.h"
#include "shell/site_texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Sizes are in pixels. dateLeft is the date label's x within Panel1, and editor selects a fixed,
// stay-on-top window instead of a centred one.
struct TAboutVariant
{
    const char *productName;
    const char *versionText;
    QSize clientSize;
    QSize iconSize;
    int dateLeft;
    bool editor;
};

// Any program other than Editor gets the display's values. The returned references stay valid
// because both variants are static.
const TAboutVariant &variantFor(TShellProgram program)
{
    static const TAboutVariant display{
        "Audiogram Exam Display", "Version: 3.0.12", QSize(353, 236), QSize(41, 33), 121, false};
    static const TAboutVariant editor{
        "Audiogram Exam Edit", "Version 3.0.12 ", QSize(774, 471), QSize(32, 32), 137, true};
    return program == TShellProgram::Editor ? editor : display;
}

// The label belongs to its parent and is sized once, for the text given here; a label created
// empty must be sized again after its text is set.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, QPoint place)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(place);
    label->adjustSize();
    return label;
}

} // namespace

QString AboutCaption(const QString &programPath)
{
    // Both separators: the path may come from either kind of system.
    QString name = programPath;
    // lastIndexOf gives -1 when a separator is missing, so a bare name is kept from position 0.
    // For "C:\bin\exam.exe" the last separator is at 6, leaving "exam.exe" and then "About exam".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts the name rather than an extension, so ".exam" stays whole.
    if (dot > 0) {
        name.truncate(dot);
    }
    return QStringLiteral("About ") + name;
}

TfrmTolvaneAbout::TfrmTolvaneAbout(TShellProgram program, const QString &programPath, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTolvaneAbout"));
    setWindowTitle(QStringLiteral("About"));
    // Set before any child exists, because makeLabel measures its text with the inherited font.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(8, 8, 337, 185);

    TolvaneLogo = new QLabel(Panel1);
    TolvaneLogo->setObjectName(QStringLiteral("TolvaneLogo"));
    TolvaneLogo->setGeometry(8, 8, 153, 73);
    TolvaneLogo->setScaledContents(true);
    // The :: is needed because the member of the same name hides the picture function.
    TolvaneLogo->setPixmap(::TolvaneLogo());

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(QRect(QPoint(240, 28), variantFor(program).iconSize));
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setPixmap(ProgramIconPicture(program));

    lblProductName = makeLabel(Panel1, "lblProductName", {}, {8, 80});
    lblProductName->setAlignment(Qt::AlignHCenter);
    lblGovStatement = makeLabel(Panel1, "lblGovStatement", SiteText(TSiteText::GovStatement), {8, 96});
    lblGovStatement->setAlignment(Qt::AlignHCenter);

    Memo1 = new QPlainTextEdit(SiteText(TSiteText::Warning), Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 112, 321, 49);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(0);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->setStyleSheet(QStringLiteral("background: transparent;"));

    lblVersion = makeLabel(Panel1, "lblVersion", {}, {8, 160});
    lblDate =
        makeLabel(Panel1, "lblDate", QStringLiteral("August 2005"), {variantFor(program).dateLeft, 160});
    lblDate->setAlignment(Qt::AlignHCenter);
    lblCRC = makeLabel(Panel1, "lblCRC", {}, {232, 160});

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As wide as its text needs in the style at hand, centred where it was.
    const QSize okSize = OKButton->minimumSizeHint().expandedTo(QSize(75, 25));
    // The centre stays at x 176: a width of 75 gives a left edge of 139, a width of 101 gives 126.
    OKButton->setGeometry(139 + 75 / 2 - okSize.width() / 2, 204, okSize.width(), okSize.height());
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    const TAboutVariant &variant = variantFor(program);
    // The size must be fixed before CentreOnScreen, which works from the window's current frame.
    setFixedSize(variant.clientSize);
    if (variant.editor) {
        setWindowFlag(Qt::WindowStaysOnTopHint);
        move(176, 176);
    } else {
        CentreOnScreen(*this);
    }

    // Comes last, since FormCreate uses the widgets made above.
    FormCreate(program, programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath);
}

void TfrmTolvaneAbout::FormCreate(TShellProgram program, const QString &programPath)
{
    lblCRC->setText(QStringLiteral("CRC: ") + Crc32Text(FileCrc32(programPath)));
    lblCRC->adjustSize();
    setWindowTitle(AboutCaption(programPath));
    const TAboutVariant &variant = variantFor(program);
    lblProductName->setText(QString::fromLatin1(variant.productName));
    lblVersion->setText(QString::fromLatin1(variant.versionText));
    lblVersion->adjustSize();
    for (QLabel *centred : {lblProductName, lblGovStatement}) {
        centred->adjustSize();
        // Alignment centres text only within the label's own width, so both labels are stretched
        // to 337 - 10 = 327 pixels; from x 8 they end at 335, just inside the panel's 2 pixel
        // frame.
        centred->resize(Panel1->width() - 10, centred->height());
    }
    // Without an icon the logo takes the middle of the panel, at x (337 - 153) / 2 = 92, and keeps
    // its height.
    if (ProgramIcon->pixmap().isNull()) {
        TolvaneLogo->move((Panel1->width() - TolvaneLogo->width()) / 2, TolvaneLogo->y());
    }
}

void ShowAbout(TShellProgram program, QWidget *parent)
{
    TfrmTolvaneAbout box(program, {}, parent);
    dialogs().runModal(box);
}

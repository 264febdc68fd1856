/*
 * Reworks the window that the base constructor has already built: it resizes, moves and renames
 * inherited widgets instead of creating new ones, and Button1 is only a second pointer to bOK, so
 * both reach one button.
 */
#include "editor/form/find_exam.h"

#include "records/zov_finder.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace editor {

TfFind::TfFind(TRPCBroker &broker, QWidget *parent) : ::TfFind(broker, parent)
{
    setFixedSize(361, 498);
    QFont bold = ZovLabel1->font();
    bold.setBold(true);
    ZovLabel1->setFont(bold);
    ZovListA->setGeometry(20, 32, 321, 289);
    Label1->move(Label1->x(), 330);
    Button1 = bOK;
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->move(Button1->x(), 364);
    ZovFindA().setFieldNumbers({".01", ".02", ".03", ".04", ".05", ".07", ".08", ".09"});
    ZovFindA().setDisplayFields({QStringLiteral(".01"), QStringLiteral(".03")});
}

} // namespace editor

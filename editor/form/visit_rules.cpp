// The rules of the visit tab's boxes. The records controls check and register
// the claim number, date signed, transducer, comments and lookup boxes on
// their own exit; these handlers run after that check.
#include "broker/dialog_service.h"
#include "editor/form/exam_form.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QCheckBox>
#include <QTextCursor>

namespace {

const QString kTypeOfVisit = QStringLiteral(".07");
const QString kRatingLine = QStringLiteral("NOT ADEQUATE FOR RATING PURPOSES.");
constexpr int kOtherTypeLength = 26;

} // namespace

void TfAdgrmEdtPrt::rgTypeVisClick()
{
    if (!values().window.ExamOpened) {
        return;
    }
    TZovRadioGroup *group = m_view.radio(QStringLiteral("rgTypeVis"));
    TZovEdit *other = m_view.edit(QStringLiteral("eZovOther"));
    switch (group->ItemIndex()) {
    case 2:
        other->setEnabled(true);
        values().VisitTypeText = other->text();
        other->setFocus(Qt::OtherFocusReason);
        break;
    case 0:
        values().VisitTypeText = QStringLiteral("C&&P"); // stored with the doubled ampersand
        other->setEnabled(false);
        m_view.setBoxText(QStringLiteral("eZovOther"), QString());
        break;
    case 1:
        values().VisitTypeText = QStringLiteral("Audiological Evaluation");
        other->setEnabled(false);
        m_view.setBoxText(QStringLiteral("eZovOther"), QString());
        break;
    default:
        break;
    }
    values().VisitTypeIndex = group->ItemIndex();
    queueVisitType();
}

// The queue holds the type of visit now shown, once; the type stored already
// leaves nothing to save for it.
void TfAdgrmEdtPrt::queueVisitType()
{
    TZovFiler &filer = *components().ZovFiler1;
    filer.RemoveChanges(values().IENS, kTypeOfVisit);
    TExamValues stored;
    TakeVisitType(stored, *components().ZovGets1);
    const bool same = stored.VisitTypeIndex == values().VisitTypeIndex &&
                      (values().VisitTypeIndex != 2 || stored.VisitTypeText == values().VisitTypeText);
    if (!same) {
        filer.AddChange(kExamFile, values().IENS, kTypeOfVisit, values().VisitTypeText);
        m_view.EnableSave();
    }
}

void TfAdgrmEdtPrt::eZovOtherExit()
{
    TZovEdit *other = m_view.edit(QStringLiteral("eZovOther"));
    // Left for another item of the group, the text is no longer the type shown.
    if (!other->Modified() || m_view.radio(QStringLiteral("rgTypeVis"))->ItemIndex() != 2) {
        return;
    }
    values().VisitTypeText = other->text();
    if (other->text().size() <= kOtherTypeLength) {
        m_view.radio(QStringLiteral("rgTypeVis"))->setModified(true);
        queueVisitType();
        return;
    }
    showMessage(QStringLiteral("Length cannot exceed 26 characters"), TMsgKind::Warning);
    m_view.setBoxText(QStringLiteral("eZovOther"), QString());
}

void TfAdgrmEdtPrt::lookupBoxExit(const QString &name, const QString &field)
{
    TZovComboBoxLookUp *lookup = m_view.lookupCombo(name);
    const QString ien = lookup->GetSelectedIEN();
    if (!lookup->Modified() || ien.isEmpty()) {
        return;
    }
    components().ZovFiler1->AddChangedControl(lookup);
    // Only the entry now shown is queued, whatever was chosen before it.
    components().ZovFiler1->RemoveChanges(values().IENS, field);
    components().ZovFiler1->AddChange(kExamFile, values().IENS, field, ien);
    m_view.EnableSave();
}

void TfAdgrmEdtPrt::rgTransTypExit()
{
    if (m_view.radio(QStringLiteral("rgTransTyp"))->Modified()) {
        m_view.EnableSave();
    }
}

void TfAdgrmEdtPrt::eClaimNoEnter()
{
    values().window.VisitTabVisited = true;
}

void TfAdgrmEdtPrt::ZovMemo1Exit()
{
    if (m_view.memo()->Modified()) {
        m_view.EnableSave();
    }
    values().window.VisitTabVisited = true;
    const bool rated = m_view.commentsRated();
    m_widgets.CkBx1->setEnabled(!rated);
    m_widgets.CkBx1->setChecked(rated);
}

void TfAdgrmEdtPrt::CkBx1Click()
{
    if (!m_widgets.CkBx1->isChecked()) {
        return;
    }
    TZovMemo *comments = m_view.memo();
    if (!m_view.commentsRated()) {
        QTextCursor start(comments->document());
        start.movePosition(QTextCursor::Start);
        start.insertText(kRatingLine + u'\n');
        components().ZovFiler1->AddChangedControl(comments);
        m_view.EnableSave();
        m_widgets.CkBx1->setEnabled(false);
    }
    if (comments->isEnabled()) {
        comments->setFocus(Qt::OtherFocusReason);
    }
}

void TfAdgrmEdtPrt::ZoveDatSignExit()
{
    // Still modified after its own check: the server accepted the date and
    // the box registered itself with the visit writer.
    if (m_view.edit(QStringLiteral("ZoveDatSign"))->Modified()) {
        m_view.EnableSave();
    }
}

void TfAdgrmEdtPrt::tsVisitExit()
{
    values().window.VisitTabVisited = true;
}

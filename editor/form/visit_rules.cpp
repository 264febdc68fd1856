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
const QString kRatingPhrase = QStringLiteral("RATING PURPOSES");
const QString kRatingLine = QStringLiteral("NOT ADEQUATE FOR RATING PURPOSES.");
constexpr int kOtherTypeLength = 26;

} // namespace

void TfAdgrmEdtPrt::rgTypeVisClick()
{
    if (!values().window.ExamOpened) {
        return;
    }
    TZovRadioGroup *group = radio(QStringLiteral("rgTypeVis"));
    TZovEdit *other = edit(QStringLiteral("eZovOther"));
    switch (group->ItemIndex()) {
    case 2:
        other->setEnabled(true);
        values().VisitTypeText = other->text();
        other->setFocus(Qt::OtherFocusReason);
        break;
    case 0:
        values().VisitTypeText = QStringLiteral("C&&P"); // stored with the doubled ampersand
        other->setEnabled(false);
        setBoxText(QStringLiteral("eZovOther"), QString());
        break;
    case 1:
        values().VisitTypeText = QStringLiteral("Audiological Evaluation");
        other->setEnabled(false);
        setBoxText(QStringLiteral("eZovOther"), QString());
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
        EnableSave();
    }
}

void TfAdgrmEdtPrt::eZovOtherExit()
{
    TZovEdit *other = edit(QStringLiteral("eZovOther"));
    // Left for another item of the group, the text is no longer the type shown.
    if (!other->Modified() || radio(QStringLiteral("rgTypeVis"))->ItemIndex() != 2) {
        return;
    }
    values().VisitTypeText = other->text();
    if (other->text().size() <= kOtherTypeLength) {
        radio(QStringLiteral("rgTypeVis"))->setModified(true);
        queueVisitType();
        return;
    }
    showMessage(QStringLiteral("Length cannot exceed 26 characters"), TMsgKind::Warning);
    setBoxText(QStringLiteral("eZovOther"), QString());
}

void TfAdgrmEdtPrt::lookupBoxExit(const QString &name, const QString &field)
{
    TZovComboBoxLookUp *lookup = lookupCombo(name);
    const QString ien = lookup->GetSelectedIEN();
    if (!lookup->Modified() || ien.isEmpty()) {
        return;
    }
    components().ZovFiler1->AddChangedControl(lookup);
    // Only the entry now shown is queued, whatever was chosen before it.
    components().ZovFiler1->RemoveChanges(values().IENS, field);
    components().ZovFiler1->AddChange(kExamFile, values().IENS, field, ien);
    EnableSave();
}

void TfAdgrmEdtPrt::rgTransTypExit()
{
    if (radio(QStringLiteral("rgTransTyp"))->Modified()) {
        EnableSave();
    }
}

void TfAdgrmEdtPrt::eClaimNoEnter()
{
    values().window.VisitTabVisited = true;
}

void TfAdgrmEdtPrt::ZovMemo1Exit()
{
    if (memo()->Modified()) {
        EnableSave();
    }
    values().window.VisitTabVisited = true;
    const bool rated = memo()->toPlainText().section(QLatin1Char('\n'), 0, 0).contains(kRatingPhrase);
    CkBx1->setEnabled(!rated);
    CkBx1->setChecked(rated);
}

void TfAdgrmEdtPrt::CkBx1Click()
{
    if (!CkBx1->isChecked()) {
        return;
    }
    TZovMemo *comments = memo();
    if (!comments->toPlainText().section(QLatin1Char('\n'), 0, 0).contains(kRatingPhrase)) {
        QTextCursor start(comments->document());
        start.movePosition(QTextCursor::Start);
        start.insertText(kRatingLine + u'\n');
        components().ZovFiler1->AddChangedControl(comments);
        EnableSave();
        CkBx1->setEnabled(false);
    }
    if (comments->isEnabled()) {
        comments->setFocus(Qt::OtherFocusReason);
    }
}

void TfAdgrmEdtPrt::ZoveDatSignExit()
{
    // Still modified after its own check: the server accepted the date and
    // the box registered itself with the visit writer.
    if (edit(QStringLiteral("ZoveDatSign"))->Modified()) {
        EnableSave();
    }
}

void TfAdgrmEdtPrt::tsVisitExit()
{
    values().window.VisitTabVisited = true;
}

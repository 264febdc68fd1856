/*
 * Runs a modal pick window over a lister and keeps what the user chose. Execute wraps runWindow,
 * turning a standard exception into a warning and a false return; runWindow loads the first page,
 * shows the window and stores the choice. LookUpFor sets up the lister from an edit's text, calls
 * Execute and copies the chosen record back into the edit.
 */
#include "records/zov_lookup.h"

#include "records/frm_look_up.h"
#include "records/item_records.h"
#include "records/records_messages.h"
#include "records/zov_access.h"
#include "records/zov_edit.h"
#include "records/zov_filer.h"
#include "records/zov_lister.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

QString exceptionClassName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below. When it fails the
    // pointer is null, the raw name is used instead, and free does nothing.
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

void showLookUpFailure(const std::exception &error)
{
    showRecordsMessage(QStringLiteral("An ") + exceptionClassName(error) +
                           QStringLiteral(" occured in the Lookup Component"),
                       TMsgKind::Warning, TMsgButton::Ok);
}

TZovLookUp::TZovLookUp(QObject *parent) : QObject(parent) {}

bool TZovLookUp::Execute(bool &IsNew)
{
    try {
        return runWindow(IsNew);
    } catch (const std::exception &error) {
        showLookUpFailure(error);
        return false;
    }
}

bool TZovLookUp::runWindow(bool &isNew)
{
    if (!m_lister) {
        throw EMissingProp(objectName() + QStringLiteral(" Lister is not initialized"));
    }
    TfrmLookUp window(activeOwnerWindow());
    window.Listr()->AssignLister(*m_lister);
    if (!window.loadFirstPage()) {
        window.Listr()->DisplayErrors();
        isNew = false;
        return false;
    }
    isNew = false;
    // An empty list still opens the window when New is allowed, since the user can ask for a new
    // entry there.
    if (window.lstPick()->count() == 0 && !m_allowNew) {
        return false;
    }
    window.setWindowTitle(m_title.isEmpty() ? QStringLiteral("Look Up Utility") : m_title);
    // A help context of 0 or less means no help, so the button is hidden.
    window.HelpBtn()->setVisible(m_helpContext >= 1);
    if (m_helpContext >= 1) {
        window.setProperty("HelpContext", m_helpContext);
        window.HelpBtn()->setProperty("HelpContext", m_helpContext);
    }
    window.cmdNew()->setVisible(m_allowNew);
    window.chkNew()->setChecked(false);
    window.ZovFinderIndex = m_finderIndex;
    window.ZovFinderNumber = m_finderNumber;
    window.FormShow();

    bool chosen = false;
    const int result = dialogs().runModal(window);
    QListWidgetItem *current = window.lstPick()->currentItem();
    // A ticked New box wins over a highlighted row. The IEN then tells the outcomes apart: "0" for
    // New, the record's own for an entry, "-1" for no choice.
    if (result == QDialog::Accepted && window.chkNew()->isChecked()) {
        isNew = true;
        m_selectedIEN = QStringLiteral("0");
        chosen = true;
    } else if (result == QDialog::Accepted && current && current->isSelected()) {
        m_selectedIndex = window.lstPick()->row(current);
        m_selectedRecord = recordOf(current);
        m_selectedIEN = m_selectedRecord ? m_selectedRecord->IEN : QString();
        chosen = true;
    } else {
        m_selectedIEN = QStringLiteral("-1");
    }
    // The caller reads the chosen entry there: only what this run showed.
    m_lister->Records() = recordsOf(*window.lstPick());
    return chosen;
}

void TZovLookUp::LookUpFor(TZovEdit *control, const QString &fileNumber)
{
    if (!m_lister || !control) {
        return;
    }
    m_lister->setFileNumber(fileNumber);
    m_lister->setListerOptions(loReturnIXValues);
    m_lister->setListerFlags({});
    const QString text = control->text();
    // A question mark anywhere in the text replaces the search part with an empty one; otherwise
    // "smi" is searched as "SMI".
    m_lister->setPartList(text.contains(QLatin1Char('?')) ? QStringList{QString()}
                                                          : QStringList{text.toUpper()});
    bool isNew = false;
    if (!Execute(isNew) || isNew || !m_selectedRecord) {
        control->setText(control->focusEntryText());
        return;
    }
    // The text comes from the first index value, which is why loReturnIXValues is requested above;
    // value(0) gives an empty text when the record has none.
    control->setText(m_selectedRecord->IXValues.value(0));
    control->setInternalValue(m_selectedRecord->IEN);
    if (TZovFiler *filer = control->ZovFiler()) {
        filer->AddChangedControl(control);
    }
}

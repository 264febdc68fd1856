#include "editor/form/exam_form_builder.h"

#include "editor/exam/view_texts.h"
#include "editor/form/form_texts.h"
#include "editor/form/listener_names.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QScrollArea>
#include <QTabWidget>

#include <map>

namespace {

// Characters a box of the family shows; the widget is sized to them.
int boxCharacters(const TBoxDef &def)
{
    switch (def.widget) {
    case TBoxWidget::LookupCombo:
        return 30;
    case TBoxWidget::Combo:
        return 9;
    default:
        break;
    }
    if (def.family == BoxFamily::Visit) {
        return def.name == "ZoveDFN" ? 26 : 22;
    }
    if (def.family == BoxFamily::Decay) {
        return 8;
    }
    if (def.family == BoxFamily::OtherText) {
        return 11;
    }
    return 5;
}

// A signed exam shows every value disabled: its text keeps a contrast of
// more than 4.5:1 with the disabled boxes' background (the style's grey gives
// 2:1). Set before the boxes are made, which inherit it without a change each.
void useLegibleDisabledText(QWidget &pages)
{
    QPalette legible = pages.palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        legible.setColor(QPalette::Disabled, role, QColor(0x4a, 0x4a, 0x4a));
    }
    pages.setPalette(legible);
}

void makePages(QMainWindow &window, TExamFormWidgets &form)
{
    auto *pcVisit = new QTabWidget(&window);
    useLegibleDisabledText(*pcVisit);
    pcVisit->setObjectName(QStringLiteral("pcVisit"));
    pcVisit->setAccessibleName(QStringLiteral("Exam"));
    // No exam yet: the page control waits for the selection to enable it.
    // Disabled while still empty, so that no box gets a change event of its own.
    pcVisit->setEnabled(false);
    window.setCentralWidget(pcVisit);
    form.pages = pcVisit;
    struct TPage
    {
        QWidget *TExamFormWidgets::*page;
        const char *name;
        const char *caption;
    };
    const TPage pages[] = {{&TExamFormWidgets::tsVisit, "tsVisit", "Audiogram &Entry"},
                           {&TExamFormWidgets::tsTone, "tsTone", "Pure &Tones"},
                           {&TExamFormWidgets::tsSpeech, "tsSpeech", "Speech &Audiometry"},
                           {&TExamFormWidgets::tsAcoustic, "tsAcoustic", "Acoustic &Immittance"}};
    for (const TPage &p : pages) {
        auto *scroller = new QScrollArea;
        scroller->setWidgetResizable(true);
        scroller->setFrameShape(QFrame::NoFrame);
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(p.name));
        // The sheet itself takes the focus by program (Save moves it there so
        // that the box being edited is left), never by Tab.
        page->setFocusPolicy(Qt::ClickFocus);
        auto *grid = new QGridLayout(page);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(3);
        scroller->setWidget(page);
        pcVisit->addTab(scroller, QString::fromLatin1(p.caption));
        // The sheet and its scroll area take the focus: a reader says the tab.
        const QString spoken = QString::fromLatin1(p.caption).remove(QLatin1Char('&'));
        scroller->setAccessibleName(spoken);
        page->setAccessibleName(spoken);
        form.*p.page = page;
    }
}

QWidget *makeWidget(const TBoxDef &def, QWidget *page)
{
    const int width = page->fontMetrics().horizontalAdvance(QLatin1Char('0')) * boxCharacters(def) + 12;
    switch (def.widget) {
    case TBoxWidget::Edit: {
        auto *e = new TZovEdit(page);
        e->setMinimumWidth(width);
        e->setMaximumWidth(width);
        if (def.maxLength > 0) {
            e->setMaxLength(def.maxLength);
        }
        return e;
    }
    case TBoxWidget::LookupCombo: {
        auto *c = new TZovComboBoxLookUp(page);
        c->setMinimumWidth(width);
        return c;
    }
    case TBoxWidget::RadioGroup: {
        auto *r = new TZovRadioGroup(page);
        QStringList items;
        for (const std::string &item : def.items) {
            items << ToQString(item);
        }
        r->setItems(items);
        QStringList codes;
        for (const std::string &code : def.codes) {
            codes << ToQString(code);
        }
        r->setZovInternalCodes(codes);
        return r;
    }
    case TBoxWidget::Memo: {
        auto *m = new TZovMemo(page);
        m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m->setMaxLength(def.maxLength);
        m->setWantReturns(false); // Enter alone does not start a line
        m->setFixedSize(page->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 64,
                        page->fontMetrics().height() * 7);
        return m;
    }
    case TBoxWidget::Combo: {
        auto *c = new QComboBox(page);
        for (const std::string &item : def.items) {
            c->addItem(ToQString(item));
        }
        c->setCurrentIndex(-1);
        c->setMinimumWidth(width + 24);
        return c;
    }
    case TBoxWidget::CheckBox: {
        auto *c = new QCheckBox(QStringLiteral("Insert:  'NOT ADEQUATE FOR RATING PURPOSES.'  into Comments"),
                                page);
        return c;
    }
    }
    return new QWidget(page);
}

} // namespace

QWidget *TExamFormWidgets::tab(TExamTab which) const
{
    switch (which) {
    case TExamTab::Visit:
        return tsVisit;
    case TExamTab::Tone:
        return tsTone;
    case TExamTab::Speech:
        return tsSpeech;
    case TExamTab::Acoustic:
        return tsAcoustic;
    }
    return nullptr;
}

TExamFormWidgets BuildExamForm(QMainWindow &window, const TBoxWiring &wire)
{
    TExamFormWidgets form;
    makePages(window, form);
    // The paper form's texts are painted, one widget a tab: making, polishing
    // and measuring a label each was about a fifth of the form's start. The
    // one text that wraps stays a label.
    std::map<TExamTab, TFormTexts *> texts;
    for (const TFormLabel &label : ExamLabels()) {
        QWidget *page = form.tab(label.tab);
        auto *grid = static_cast<QGridLayout *>(page->layout());
        if (label.columnSpan > 1 && label.tab == TExamTab::Visit) {
            auto *text = new QLabel(ToQString(label.text), page);
            text->setWordWrap(true);
            grid->addWidget(text, label.row, label.column, 1, label.columnSpan);
            continue;
        }
        TFormTexts *&painted = texts[label.tab];
        if (!painted) {
            painted = new TFormTexts(page);
        }
        painted->add(*grid, ToQString(label.text), label.row, label.column, label.columnSpan);
    }
    for (const TBoxDef &def : ExamBoxes()) {
        QWidget *page = form.tab(def.tab);
        QWidget *widget = makeWidget(def, page);
        widget->setObjectName(ToQString(def.name));
        widget->setToolTip(ToQString(def.hint));
        NameBoxForListeners(*widget, def);
        static_cast<QGridLayout *>(page->layout())->addWidget(widget, def.row, def.column, 1, def.columnSpan);
        form.boxes.insert(ToQString(def.name), widget);
        if (def.widget == TBoxWidget::CheckBox) {
            form.CkBx1 = static_cast<QCheckBox *>(widget);
        }
        wire(def, widget);
        // Created in the table's order, the boxes take the focus in the rows
        // of the paper form: the focus chain is the order of creation.
    }
    // The form keeps its rows and columns compact; spare room goes right and below.
    for (QWidget *page : {form.tsVisit, form.tsTone, form.tsSpeech, form.tsAcoustic}) {
        auto *grid = static_cast<QGridLayout *>(page->layout());
        grid->setColumnStretch(grid->columnCount(), 1);
        grid->setRowStretch(grid->rowCount(), 1);
    }
    // TYPE OF VISIT has two places in the visit tab's order: the group after
    // the transducer, its other text after the date signed.
    QWidget::setTabOrder(form.boxes.value(QStringLiteral("ZoveDatSign")),
                         form.boxes.value(QStringLiteral("eZovOther")));
    form.ReTransLabel = new QLabel(form.tsVisit);
    form.ReTransLabel->setObjectName(QStringLiteral("ReTransLabel"));
    static_cast<QGridLayout *>(form.tsVisit->layout())->addWidget(form.ReTransLabel, 10, 2);
    return form;
}

// The exam window as the exam sequences see it: box texts by control name,
// Save, the signed and unsigned states, the hints and the tabs' loading,
// over the widgets the builder made and the menu's actions. The window owns
// it and hands it to the sequences; the window itself only forwards the
// user's acts.
#pragma once

#include "editor/exam/exam_controller.h"
#include "editor/form/box_exit.h"
#include "editor/form/exam_form_builder.h"
#include "editor/form/exam_menus.h"

#include <functional>

class QComboBox;
class QMainWindow;
class QTabWidget;
class TChecksPanel;
class TZovComboBoxLookUp;
class TZovEdit;
class TZovMemo;
class TZovRadioGroup;

// Values held while the form fills boxes: no change enables Save.
class TLoadingScope
{
public:
    explicit TLoadingScope(int &depth) : m_depth(depth) { ++m_depth; }
    ~TLoadingScope() { --m_depth; }
    TLoadingScope(const TLoadingScope &) = delete;
    TLoadingScope &operator=(const TLoadingScope &) = delete;

private:
    int &m_depth;
};

class TExamFormView : public TExamView
{
public:
    // `selectExam` chooses and opens an exam as the start-up chain does.
    TExamFormView(QMainWindow &window, TExamController &exam, const TExamFormWidgets &widgets,
                  const TExamActions &actions, std::function<void()> selectExam);
    TExamFormView(const TExamFormView &) = delete;
    TExamFormView &operator=(const TExamFormView &) = delete;

    // Refreshed whenever the tabs are fetched.
    void setChecksPanel(TChecksPanel *panel) { m_checksPanel = panel; }

    TExamSession session() { return m_exam.session(*this); }

    // A box's widget by control name; nullptr when unknown.
    QWidget *box(const QString &name) const;
    TZovEdit *edit(const QString &name) const;
    TZovRadioGroup *radio(const QString &name) const;
    TZovComboBoxLookUp *lookupCombo(const QString &name) const;
    QComboBox *combo(const QString &name) const;
    TZovMemo *memo() const;
    // Whether the comments' first line holds the rating phrase.
    bool commentsRated() const;
    QWidget *tab(TExamTab tab) const;
    QTabWidget *pages() const { return m_widgets.pages; }

    // Whether loading is filling boxes, or a text is set by program: no
    // change enables Save then.
    bool loading() const { return m_loading > 0; }
    bool settingText() const { return m_settingText > 0; }
    // Held while the window fills boxes.
    TLoadingScope whileLoading() { return TLoadingScope(m_loading); }

    // TExamView.
    QWidget *window() override;
    TZovDataControl *control(const QString &name) override;
    QString boxText(const QString &name) const override;
    void setBoxText(const QString &name, const QString &text) override;
    void LockRecord() override;
    void UnlockRecord() override;
    void FetchAllTabs() override;
    void ShowLookupTexts() override;
    void ApplyNoTestRules() override;
    void EnableSave() override;
    void DisableSave() override;
    bool saveEnabled() const override;
    void selectVisitType(int index) override;
    void setOtherTextEnabled(bool enabled) override;
    void focusActiveTab() override;
    void showVisitTab() override;
    void SelectExam() override;
    void setReTransLabel(const QString &text) override;

    // The visit tab's reader fetches the open exam while loading.
    void fetchVisit();
    // The re-transmission date stored (.15) on the label.
    void showReTransmitted();
    // The combo boxes from the word readers as FetchAllTabs left them.
    void LoadCombos();
    void HintsOff() { setHints(false); }
    void HintsOn() { setHints(true); }

    // What a threshold outcome calls to recompute an ear's averages.
    void setAveragesHook(TAveragesHook hook) { m_recomputeAverages = std::move(hook); }

    // Everything an outcome may touch, and an outcome of the form's own (a
    // tab shown, a combo box changed) applied.
    TOutcomeTarget outcomeTarget();
    void applyOutcome(const Outcome &outcome);

private:
    void setGroupEnabled(const std::function<bool(const TBoxDef &)> &inGroup, bool enabled);
    void setHints(bool on);
    void disableSrtEarOnNoTest(char ear);

    QMainWindow &m_window;
    TExamController &m_exam;
    const TExamFormWidgets &m_widgets;
    const TExamActions &m_actions;
    std::function<void()> m_selectExam;
    TChecksPanel *m_checksPanel = nullptr;
    // The averages of an ear ("R" or "L") that a threshold outcome names.
    TAveragesHook m_recomputeAverages;
    int m_loading = 0;
    int m_settingText = 0;
};

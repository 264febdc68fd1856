// The checks panel of the exam form: every clinical finding with its rule in
// words, refreshed as boxes are left, then the tympanogram type each ear's
// values suggest; a double-click moves the focus to the box. Marked boxes get
// a frame and the inter-test consistency boxes a suggestion beside them. It
// only advises: it files and changes nothing.
#pragma once

#include "editor/rules/clinical_checks.h"

#include <QDockWidget>

#include <array>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QAction;
class QMainWindow;
class TExamFormView;

class TChecksPanel : public QDockWidget
{
    Q_OBJECT

public:
    // Docks itself at the bottom of the window, adds its show-or-hide
    // command to the menu before `exit`, and watches the boxes' exits.
    TChecksPanel(QMainWindow &window, TExamFormView &view, QAction &exit);

    // Recomputes the findings and shows them: the list, the frames and the
    // suggestions.
    void refresh();

    const std::vector<Finding> &findings() const { return m_findings; }
    // The tympanogram types suggested, listed after the findings.
    const std::vector<Finding> &typeSuggestions() const { return m_typeSuggestions; }
    QListWidget *list() const { return m_list; }
    // The suggestion beside an ear's consistency box ('R' or 'L').
    QLabel *suggestion(char ear) const { return m_suggestions[ear == 'L' ? 1 : 0]; }

private:
    void watchBoxes();
    void addMenuCommand(QAction &exit);
    void addSuggestions();
    void showList();
    void markBoxes();
    void showSuggestions();
    void focusBox(const QListWidgetItem *item);

    TExamFormView &m_view;
    QListWidget *m_list = nullptr;
    std::array<QLabel *, 2> m_suggestions{};
    std::vector<Finding> m_findings;
    std::vector<Finding> m_typeSuggestions;
    std::vector<std::string> m_marked;
};

// The property a marked box carries: "masking", "implausible" or
// "consistency"; empty when unmarked.
inline constexpr const char *kFindingProperty = "clinicalFinding";

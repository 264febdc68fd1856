#include "editor/form/listener_names.h"

#include "editor/form/spoken_names.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

void NameBoxForListeners(QWidget &widget, const TBoxDef &box)
{
    // A check box says its own text.
    if (box.widget == TBoxWidget::CheckBox) {
        return;
    }
    const QString name = QString::fromStdString(SpokenBoxName(box));
    widget.setAccessibleName(name);
    if (auto *combo = qobject_cast<QComboBox *>(&widget)) {
        // On this bridge a combo box's name is its current text; readers
        // say the field from the label that the box is labelled by.
        auto *label = new QLabel(name, widget.parentWidget());
        label->setBuddy(combo);
        label->hide();
        combo->view()->setAccessibleName(name);
        if (QLineEdit *edit = combo->lineEdit()) {
            edit->setAccessibleName(name);
        }
    }
}

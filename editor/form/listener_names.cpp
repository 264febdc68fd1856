#include "editor/form/listener_names.h"

#include "editor/form/spoken_names.h"

#include <QAbstractItemView>
#include <QComboBox>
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
        combo->view()->setAccessibleName(name);
        if (QLineEdit *edit = combo->lineEdit()) {
            edit->setAccessibleName(name);
        }
    }
}

#include "pages/components/popup.h"

#include "pages/dialogs.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace tuvek {

namespace {

// Qt leaves popup windows out of the application's accessible children (it
// takes them for menus, reached through whatever opened them), so a screen
// reader would never find a popup dialog. The application lists the popups
// shown after its windows.
class ApplicationWithPopups final : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }

    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QWidget*> shown = popups();
        return index - windows < shown.size() ? QAccessible::queryAccessibleInterface(shown[index - windows])
                                              : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child) return window;
        const int popup = int(popups().indexOf(qobject_cast<QWidget*>(child->object())));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
    }

private:
    static QList<QWidget*> popups() {
        QList<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->property("popup").toBool()) shown << window;
        return shown;
    }
};

QAccessibleInterface* applicationWithPopups(const QString&, QObject* object) {
    return object == qApp ? new ApplicationWithPopups : nullptr;
}

void listPopupsForScreenReaders() {
    static const bool listed = [] {
        QAccessible::installFactory(applicationWithPopups);
        // One made before the factory was there is dropped: the next look-up makes ours.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
        if (made && !dynamic_cast<ApplicationWithPopups*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return true;
    }();
    (void)listed;
}

}  // namespace

void showPopup(QDialog* dialog, bool keepSize) {
    listPopupsForScreenReaders();
    // A popup takes every click while it is up; one outside it closes it
    // (QWidget's own rule for popups), which rejects the dialog.
    dialog->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    dialog->setProperty("popup", true);
    dialog->setAttribute(Qt::WA_StyledBackground);
    if (!keepSize) dialog->adjustSize();
    if (QWidget* parent = dialog->parentWidget()) {
        QWidget* window = parent->window();
        const QPoint centre = window->mapToGlobal(window->rect().center());
        dialog->move(centre - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    dialog->show();
}

QDialog* openDatePicker(QWidget* parent, const DateChoice& choice, std::function<void(std::optional<QDate>)> chosen) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("dateDialog"));
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(choice.first, choice.last);
    calendar->setSelectedDate(choice.initial);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    QObject::connect(dialog, &QDialog::finished, dialog, [calendar, chosen = std::move(chosen)](int result) {
        if (chosen) chosen(result == QDialog::Accepted ? std::optional<QDate>(calendar->selectedDate()) : std::nullopt);
    });
    showPopup(dialog);
    return dialog;
}

}  // namespace tuvek

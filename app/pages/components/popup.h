#pragma once

// Dialogs shown as popups: a click outside one closes it (so does Escape),
// and it then answers nothing, as a dialog closed without a choice does.
// Only a dialog that must be answered (the update offer) is shown otherwise.
// While shown, a popup is a child of the application's accessible interface,
// as a dialog window is, so a screen reader reaches it.

#include <QDate>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace tuvek {

struct DateChoice;

// Makes `dialog` a popup over its parent's window, centred on it, and shows
// it; returns at once. `keepSize`: the dialog has sized itself.
void showPopup(QDialog* dialog, bool keepSize = false);

// A calendar between choice.first and choice.last, starting at
// choice.initial, with "OK" and "Cancel"; `chosen` gets the date picked, or
// nullopt when cancelled or closed by a click outside it. Deletes itself.
QDialog* openDatePicker(QWidget* parent, const DateChoice& choice, std::function<void(std::optional<QDate>)> chosen);

}  // namespace tuvek

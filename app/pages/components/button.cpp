/*
 * Turns a label, a handler and a few style choices into a push button styled by its own sheet.
 */
#include "pages/components/button.h"

#include "theme/theme.h"

namespace tuvek {

Button::Button(const QString& label, std::function<void()> onPressed, bool outlined, const QColor& labelColour,
               int innerSpace, QWidget* parent)
    : QPushButton(label, parent), onPressed_(std::move(onPressed)), outlined_(outlined) {
    setCursor(Qt::PointingHandCursor);
    // Qt style sheets write the `::` of a namespaced class as `--`.
    const QString selector = QStringLiteral("tuvek--Button");
    setStyleSheet(outlined ? theme::outlinedStyle(selector, theme::accent(), labelColour, innerSpace)
                           : theme::filledStyle(selector, theme::accent(), labelColour, innerSpace));
    connect(this, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a button without a handler does nothing.
        if (onPressed_) onPressed_();
    });
}

}  // namespace tuvek

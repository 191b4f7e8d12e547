#pragma once

// The shared button: filled with the accent colour, or outlined in it.

#include <QColor>
#include <QPushButton>
#include <QString>

#include <functional>

namespace tuvek {

class Button : public QPushButton {
    Q_OBJECT
public:
    // `innerSpace`: padding around the label, in pixels. The handler runs on
    // every tap; the button has no disabled state.
    Button(const QString& label, std::function<void()> onPressed, bool outlined, const QColor& labelColour,
           int innerSpace, QWidget* parent = nullptr);

    bool outlined() const { return outlined_; }

private:
    std::function<void()> onPressed_;
    bool outlined_;
};

}  // namespace tuvek

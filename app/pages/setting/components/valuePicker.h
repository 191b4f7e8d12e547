#pragma once

// A bordered number with two small arrows beside it. The upper arrow lowers
// the value (while above `min`), the lower arrow raises it (while below
// `max`); the shown value changes only when the page sets it.

#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace tuvek {

class ValuePicker : public QFrame {
    Q_OBJECT
public:
    ValuePicker(std::function<void(int)> onIncrease, std::function<void(int)> onDecrease, QWidget* parent = nullptr);

    void setValue(int value, int max, int min = 1);
    int value() const { return value_; }
    QToolButton* upperArrow() const { return upper_; }
    QToolButton* lowerArrow() const { return lower_; }

private:
    std::function<void(int)> onIncrease_;
    std::function<void(int)> onDecrease_;
    QLabel* label_;
    QToolButton* upper_;
    QToolButton* lower_;
    int value_ = 1;
    int max_ = 60;
    int min_ = 1;
};

}  // namespace tuvek

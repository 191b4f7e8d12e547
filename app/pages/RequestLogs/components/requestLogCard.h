#pragma once

// One logged exchange on a panel of its own: the title, method and status,
// and while open the URL, body, headers and response, each with a copy button.

#include "page_states/logListModel.h"

#include <QFrame>

#include <functional>

class QLabel;

namespace tuvek {

class RequestLogCard : public QFrame {
    Q_OBJECT
public:
    // `onCopied` shows the message after a copy.
    RequestLogCard(const RequestLogCardData& data, bool open, std::function<void()> onShowDetail,
                   std::function<void(const QString&)> onCopied, int windowWidth, QWidget* parent = nullptr);

    // Shows another exchange in the same card (a list reuses its open card).
    void setData(const RequestLogCardData& data);
    const RequestLogCardData& data() const { return data_; }

    // A detail row: the label text in a box `width` wide and a copy button
    // that puts what `value` gives on the clipboard, then runs `action`.
    static QWidget* RowCard(std::function<QString()> value, std::function<void()> action, const QString& label,
                            int width, QWidget* parent);

private:
    RequestLogCardData data_;
    QLabel* title_ = nullptr;
    QLabel* method_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* url_ = nullptr;
    QLabel* body_ = nullptr;
    QLabel* headers_ = nullptr;
    QLabel* response_ = nullptr;
};

}  // namespace tuvek

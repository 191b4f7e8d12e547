#pragma once

// One logged exchange on a panel of its own: the title, method and status,
// and while open the URL, body, headers and response, each with a copy button.

#include "page_states/requestLogsState.h"

#include <QFrame>

#include <functional>

namespace tuvek {

class RequestLogCard : public QFrame {
    Q_OBJECT
public:
    // `onCopied` shows the message after a copy.
    RequestLogCard(const RequestLogCardData& data, bool open, std::function<void()> onShowDetail,
                   std::function<void(const QString&)> onCopied, int windowWidth, QWidget* parent = nullptr);

    // A detail row: the label text in a box `width` wide and a copy button
    // that puts `value` on the clipboard, then runs `action`.
    static QWidget* RowCard(const QString& value, std::function<void()> action, const QString& label, int width,
                            QWidget* parent);
};

}  // namespace tuvek

#pragma once

// Short messages at the bottom of a window, 4 s each, one after the other.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>

class QLabel;

namespace tuvek {

// Shows `text` in the window of `context` (queued behind any message still
// up) and returns at once. A null context shows nothing.
void showSnackBar(QWidget* context, const QString& text);

// The message queue of one top-level window, an overlay child of it. It lives
// as long as the window, so it outlasts the pages that fill it.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    // The host of the window `context` belongs to, made on first use.
    static SnackBarHost* of(QWidget* context);

    void enqueue(const QString& text);
    // The message shown now ("" when none) and those waiting, in order.
    QString current() const { return current_; }
    QStringList waiting() const;
    // Ends the shown message now and shows the next (the timer calls it).
    void expire();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackBarHost(QWidget* window);
    void showNext();
    void place();

    QLabel* label_;
    QTimer timer_;
    QString current_;
    bool showing_ = false;
    std::deque<QString> queue_;
};

}  // namespace tuvek

#pragma once

// The taxpayer's logo in a circle, as the profile and the bill show it:
// fetched from the user's logo address (http and https only) while the page
// is already up, and drawn when it comes. An address that is empty, cannot be
// fetched or holds no image leaves the circle empty. Nothing is cached: each
// page made fetches its logo afresh.

#include <QLabel>

#include <QCoro/QCoroTask>

namespace tuvek {

class HttpClient;

class LogoLabel : public QLabel {
    Q_OBJECT
public:
    // How the image meets the circle of `size` by `size` pixels.
    enum class Fit {
        square,  // fills the square the circle is cut from, with its aspect ratio: centred, the rest cut off
        inside,  // whole, with its aspect ratio, centred
    };

    LogoLabel(int size, Fit fit, QWidget* parent = nullptr);

    // Fetches `url` through `http` and shows the image; callers need not
    // await it (the tests do). A label gone before the reply drops it.
    QCoro::Task<void> load(HttpClient& http, QString url);

private:
    QPixmap circled(const QImage& image) const;

    int size_;
    Fit fit_;
};

}  // namespace tuvek

#pragma once

// Opens an address in the user's default browser.

#include <QUrl>

#include <functional>

namespace tuvek {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Whether open() has a way to show `url`.
    virtual bool canOpen(const QUrl& url) const = 0;
    // Hands `url` to the browser without waiting for it. Returns whether it was handed over.
    virtual bool open(const QUrl& url) = 0;
};

// Opens http and https addresses through the desktop's handler (the screens
// layer passes QDesktopServices::openUrl), falling back to xdg-open when that
// handler is missing or declines.
class SystemUrlLauncher final : public UrlLauncher {
public:
    using DesktopOpen = std::function<bool(const QUrl&)>;
    explicit SystemUrlLauncher(DesktopOpen desktopOpen = {});

    bool canOpen(const QUrl& url) const override;
    bool open(const QUrl& url) override;

private:
    DesktopOpen desktopOpen_;
};

}  // namespace tuvek

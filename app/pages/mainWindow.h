#pragma once

// The application's one window. With prevent-close on (the normal case) its
// close button hides it to the tray, or minimises it where the desktop has no
// tray, so it never ends up out of reach.

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tuvek {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{1024, 600};
    static constexpr QSize kMinimumSize{800, 400};

    // `trayAvailable` is asked on every close request.
    explicit MainWindow(std::function<bool()> trayAvailable, QWidget* parent = nullptr);

    void setPreventClose(bool on) { preventClose_ = on; }
    bool preventClose() const { return preventClose_; }

    // Replaces the frame the window shows; the old one is deleted later, so a
    // frame may ask for its own replacement from inside one of its handlers.
    void setFrame(QWidget* frame);
    QWidget* frame() const { return frame_; }

    // Shows the window at its size, centred on the screen, and focuses it.
    void showCentred();
    // "Show" of the tray: back from hidden or minimised, in front, focused.
    void bringBack();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> trayAvailable_;
    QVBoxLayout* layout_;
    QWidget* frame_ = nullptr;
    bool preventClose_ = true;
};

}  // namespace tuvek

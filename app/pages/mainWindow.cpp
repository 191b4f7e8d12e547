/*
 * Holds one frame at a time, filling the window edge to edge, and turns close requests into hiding
 * or minimising, which bringBack() undoes.
 */
#include "pages/mainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tuvek {

MainWindow::MainWindow(std::function<bool()> trayAvailable, QWidget* parent)
    : QWidget(parent), trayAvailable_(std::move(trayAvailable)), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("tuvek_poc"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setMinimumSize(kMinimumSize);
    resize(kSize);
}

// A null frame is allowed and leaves the window empty.
void MainWindow::setFrame(QWidget* frame) {
    if (frame_) {
        layout_->removeWidget(frame_);
        frame_->hide();
        frame_->deleteLater();
    }
    frame_ = frame;
    if (frame_) {
        frame_->setParent(this);
        layout_->addWidget(frame_);
        frame_->show();
    }
}

void MainWindow::showCentred() {
    resize(kSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the size is taken off the centre to get the top left corner: 512 and 300 at 1024 by
        // 600.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void MainWindow::bringBack() {
    // Clears the minimised flag alone, so a window that was maximised comes back maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!preventClose_) {
        event->accept();
        return;
    }
    event->ignore();
    if (trayAvailable_ && trayAvailable_())
        hide();
    else
        showMinimized();
}

}  // namespace tuvek

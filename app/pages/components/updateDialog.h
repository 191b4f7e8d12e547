#pragma once

// The dialog that offers a newer version. It has one button and cannot be
// declined: a click outside, Escape or the title bar do not close it.

#include <QDialog>
#include <QString>

#include <functional>

namespace tuvek {

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const QString& currentVersion, const QString& version, std::function<void()> onUpdate,
                 QWidget* parent);

    // "Your on <running>, Update to Version <offered>".
    static QString message(const QString& currentVersion, const QString& version);

public Q_SLOTS:
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onUpdate_;
};

// Opens the dialog over `parent` without waiting (window-modal). "Update"
// closes it, then calls onUpdate.
UpdateDialog* updateDialog(const QString& currentVersion, const QString& version, QWidget* parent,
                           std::function<void()> onUpdate);

}  // namespace tuvek

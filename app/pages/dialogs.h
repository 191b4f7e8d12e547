#pragma once

// Dialogs and file pickers behind one seam, so a test answers them in advance
// instead of clicking a window it cannot reach. Every call returns at once
// (never a nested event loop); the answer comes through the callback, which
// is not called when the dialog goes without one (its parent closed). Callers
// guard what the callback touches (QPointer). Questions and date pickers are
// popups: a click outside them closes them without an answer.

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tuvek {

struct Question {
    QString title;
    QString text;
    QStringList buttons;  // left to right; the answer is an index into it
};

struct FileChoice {
    QString caption;
    QString filter;     // "Excel (*.xlsx)"
    QString suggested;  // a save dialog's proposed path; empty for an open dialog
};

struct DateChoice {
    QDate first;
    QDate last;
    QDate initial;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The index of the button chosen; -1 when closed without one.
    virtual void ask(QWidget* parent, const Question& question, std::function<void(int)> answered) = 0;
    // The file chosen; nullopt when cancelled.
    virtual void openFile(QWidget* parent, const FileChoice& choice,
                          std::function<void(std::optional<QString>)> chosen) = 0;
    virtual void saveFile(QWidget* parent, const FileChoice& choice,
                          std::function<void(std::optional<QString>)> chosen) = 0;
    // The date picked between first and last; nullopt when cancelled.
    virtual void pickDate(QWidget* parent, const DateChoice& choice, std::function<void(std::optional<QDate>)> chosen) = 0;
    // The offer of a newer version: one button, cannot be declined; `onUpdate`
    // runs once the user chose "Update".
    virtual void offerUpdate(QWidget* parent, const QString& currentVersion, const QString& version,
                             std::function<void()> onUpdate) = 0;
};

// Real dialogs over `parent`, styled by the theme.
class WidgetDialogs final : public Dialogs {
public:
    void ask(QWidget* parent, const Question& question, std::function<void(int)> answered) override;
    void openFile(QWidget* parent, const FileChoice& choice,
                  std::function<void(std::optional<QString>)> chosen) override;
    void saveFile(QWidget* parent, const FileChoice& choice,
                  std::function<void(std::optional<QString>)> chosen) override;
    void pickDate(QWidget* parent, const DateChoice& choice, std::function<void(std::optional<QDate>)> chosen) override;
    void offerUpdate(QWidget* parent, const QString& currentVersion, const QString& version,
                     std::function<void()> onUpdate) override;
};

}  // namespace tuvek

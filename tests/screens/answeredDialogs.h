#pragma once

// Dialogs answered in advance: each call records what was asked and takes the
// next answer queued for its kind, delivered from the event loop as a real
// dialog's would be. A call with no answer queued stays unanswered, like a
// dialog the user has not closed yet.

#include "pages/dialogs.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>
#include <utility>
#include <vector>

namespace tuvek::testing {

class AnsweredDialogs final : public Dialogs {
public:
    std::deque<int> answers;                      // for ask(): button indexes, -1 = closed
    std::deque<std::optional<QString>> files;     // for openFile() and saveFile()
    std::deque<std::optional<QDate>> dates;       // for pickDate()
    bool acceptUpdate = true;                     // offerUpdate() is answered "Update"

    std::vector<Question> asked;
    std::vector<FileChoice> picked;
    std::vector<DateChoice> datesAsked;
    QStringList offers;  // "<running> -> <offered>"

    void ask(QWidget*, const Question& question, std::function<void(int)> answered) override {
        asked.push_back(question);
        if (answers.empty()) return;
        later([answered = std::move(answered), answer = take(answers)] { answered(answer); });
    }
    void openFile(QWidget*, const FileChoice& choice, std::function<void(std::optional<QString>)> chosen) override {
        pick(choice, std::move(chosen));
    }
    void saveFile(QWidget*, const FileChoice& choice, std::function<void(std::optional<QString>)> chosen) override {
        pick(choice, std::move(chosen));
    }
    void pickDate(QWidget*, const DateChoice& choice, std::function<void(std::optional<QDate>)> chosen) override {
        datesAsked.push_back(choice);
        if (dates.empty()) return;
        later([chosen = std::move(chosen), date = take(dates)] { chosen(date); });
    }
    void offerUpdate(QWidget*, const QString& currentVersion, const QString& version,
                     std::function<void()> onUpdate) override {
        offers << currentVersion + QStringLiteral(" -> ") + version;
        if (acceptUpdate) later(std::move(onUpdate));
    }

private:
    template <class T>
    static T take(std::deque<T>& queue) {
        T front = std::move(queue.front());
        queue.pop_front();
        return front;
    }
    void pick(const FileChoice& choice, std::function<void(std::optional<QString>)> chosen) {
        picked.push_back(choice);
        if (files.empty()) return;
        later([chosen = std::move(chosen), file = take(files)] { chosen(file); });
    }
    static void later(std::function<void()> f) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
    }
};

}  // namespace tuvek::testing

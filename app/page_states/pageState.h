#pragma once

// What every page's state object publishes about its asynchronous work:
// whether it runs and the text of its last failure. A page redraws on
// changed(); the result itself is the subclass's (a model, a flag, a signal).

#include <QObject>
#include <QString>

namespace tuvek {

class PageState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool loading() const { return loading_; }
    // The last failure's text; empty after a success or while none failed.
    const QString& error() const { return error_; }

Q_SIGNALS:
    void changed();

protected:
    // Starts a piece of work: loading on, the last error cleared.
    void begin();
    // Ends it: loading off and `error` (empty for a success) kept.
    void finish(QString error = {});
    void setLoading(bool on);

private:
    bool loading_ = false;
    QString error_;
};

}  // namespace tuvek

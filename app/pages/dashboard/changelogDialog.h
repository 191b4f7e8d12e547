#pragma once

// The changelog shown once per new build over the dashboard.

#include <QDialog>
#include <QStringList>

namespace tuvek {

// A dialog over `parent`'s window, sized from the window; it deletes itself
// when closed (the close button or a click outside it).
QDialog* showChangelog(QWidget* parent, const QStringList& entries);

}  // namespace tuvek

#pragma once

// The page the home frame shows for each HomePages value, made afresh on
// every switch. Pages built later replace their placeholder here.

#include "states/homeStateProvider.h"

class QWidget;

namespace tuvek {

struct ScreenServices;

// A new page for `page`, owned by `parent`.
QWidget* createHomePage(HomePages page, ScreenServices& services, QWidget* parent);

// A plain page with a title, standing in for a page not built yet.
QWidget* placeholderPage(const QString& title, QWidget* parent);

}  // namespace tuvek

/*
 * Builds the page once, in the constructor: a menu on top and, in a scroll area, a bordered box
 * with the logo beside the account's sections. buildBox() makes the logo label and calls
 * buildSections(), which turns the result of profileSections() into titles and rows of label and
 * value. The logo picture is requested last, through the HTTP client. Nothing here refreshes the
 * texts afterwards, so a changed account needs a new page.
 */
#include "pages/profile/profilePage.h"

#include "models/userAuth.h"
#include "page_states/profileState.h"
#include "pages/components/logoLabel.h"
#include "pages/components/profileMenu.h"
#include "states/homeStateProvider.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>

namespace tuvek {

namespace {

constexpr int kLogoSize = 200;

// The label, then the value, on one line; half of its row.
QWidget* infoRow(const InfoPair& pair, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("infoRow"));
    auto* label = new QLabel(pair.label, row);
    label->setObjectName(QStringLiteral("infoLabel"));
    auto* value = new QLabel(pair.value, row);
    value->setObjectName(QStringLiteral("infoValue"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(label);
    layout->addWidget(value, 1);
    return row;
}

}  // namespace

// `user` is read during construction and not kept, so the page does not prolong the account's
// life. The menu callbacks hold `home` by reference, so it must outlive the page.
ProfilePage::ProfilePage(std::shared_ptr<const UserAuth> user, HomeStateProvider& home, HttpClient& http,
                         QWidget* parent)
    : QWidget(parent) {
    menu_ = new ProfileMenu(
        true, false, [&home] { home.setActivePage(HomePages::profile); },
        [&home] { home.setActivePage(HomePages::myInvoices); }, this);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    scroll->setWidget(content);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 16);
    column->addWidget(buildBox(user.get(), content));
    column->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 0);
    layout->addWidget(menu_, 0, Qt::AlignLeft);
    layout->addWidget(scroll, 1);

    // logo_ is set inside buildBox(), so this must come after it. Without a user or a logo address
    // nothing is requested and the label stays as built.
    if (user && user->logoUrl) logo_->load(http, QString::fromStdString(*user->logoUrl));
}

// Defined here because the header only forward-declares LogoLabel, and the conversion to QLabel
// needs the full type.
QLabel* ProfilePage::logo() const { return logo_; }

// The bordered box: the logo at the left, the sections at the right.
QWidget* ProfilePage::buildBox(const UserAuth* user, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("profileBox"));
    logo_ = new LogoLabel(kLogoSize, LogoLabel::Fit::square, box);
    logo_->setObjectName(QStringLiteral("profileLogo"));

    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(20, 20, 20, 20);
    boxLayout->setSpacing(24);
    boxLayout->addWidget(logo_, 0, Qt::AlignTop);
    boxLayout->addLayout(buildSections(user, box), 1);
    return box;
}

// Each section's title over its lines, two values to a line, a rule between sections.
QBoxLayout* ProfilePage::buildSections(const UserAuth* user, QWidget* box) {
    // The layout is returned without a parent, and the caller's addLayout() takes it over; the
    // widgets belong to `box` from the start.
    auto* sections = new QVBoxLayout;
    sections->setSpacing(6);
    bool firstSection = true;
    for (const ProfileSection& section : profileSections(user)) {
        // The rule goes before each section but the first, so three sections get two rules and
        // none trails at the end.
        if (!firstSection) {
            auto* divider = new QFrame(box);
            divider->setFrameShape(QFrame::HLine);
            divider->setObjectName(QStringLiteral("profileDivider"));
            sections->addWidget(divider);
        }
        firstSection = false;
        auto* title = new QLabel(section.title, box);
        title->setObjectName(QStringLiteral("sectionTitle"));
        sections->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        int row = 0;
        for (const ProfileLine& line : section.lines) {
            grid->addWidget(infoRow(line.left, box), row, 0);
            grid->addWidget(infoRow(line.right, box), row, 1);
            ++row;
        }
        sections->addLayout(grid);
    }
    return sections;
}

}  // namespace tuvek

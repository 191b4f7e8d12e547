#include "pages/profile/profilePage.h"

#include "models/userAuth.h"
#include "page_states/profileState.h"
#include "pages/components/profileMenu.h"
#include "services/httpClient.h"
#include "states/homeStateProvider.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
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

QPixmap circled(const QImage& image) {
    QPixmap out(kLogoSize, kLogoSize);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, kLogoSize, kLogoSize);
    p.setClipPath(clip);
    p.drawImage(QRect(0, 0, kLogoSize, kLogoSize),
                image.scaled(kLogoSize, kLogoSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return out;
}

}  // namespace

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

    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("profileBox"));
    logo_ = new QLabel(box);
    logo_->setObjectName(QStringLiteral("profileLogo"));
    logo_->setFixedSize(kLogoSize, kLogoSize);

    auto* sections = new QVBoxLayout;
    sections->setSpacing(6);
    bool firstSection = true;
    for (const ProfileSection& section : profileSections(user.get())) {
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

    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(20, 20, 20, 20);
    boxLayout->setSpacing(24);
    boxLayout->addWidget(logo_, 0, Qt::AlignTop);
    boxLayout->addLayout(sections, 1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 16);
    column->addWidget(box);
    column->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 0);
    layout->addWidget(menu_, 0, Qt::AlignLeft);
    layout->addWidget(scroll, 1);

    if (user && user->logoUrl && !user->logoUrl->empty()) fetchLogo(http, QString::fromStdString(*user->logoUrl));
}

void ProfilePage::fetchLogo(HttpClient& http, QString url) {
    QPointer<QLabel> target(logo_);
    // Not awaited: the page shows at once and the logo follows.
    [](HttpClient& client, QString address, QPointer<QLabel> label) -> QCoro::Task<void> {
        try {
            HttpRequest request;
            request.url = QUrl(address);
            const HttpResponse response = co_await client.send(std::move(request));
            if (!label || response.status != 200) co_return;
            const QImage image = QImage::fromData(response.body);
            if (!image.isNull()) label->setPixmap(circled(image));
        } catch (const std::exception& e) {
            qDebug() << "profile logo:" << e.what();
        } catch (...) {
            qDebug() << "profile logo: unknown failure";
        }
    }(http, std::move(url), target);
}

}  // namespace tuvek

#pragma once

// The taxpayer's logo, fetched from the address the signed-in user carries,
// for the pages that show it and the documents that print it.

#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

namespace tuvek {

class HttpClient;

// The logo at `url`: only http and https addresses are fetched; a missing,
// unfetchable or undecodable logo gives a null image. Nothing is kept between
// calls. Never throws.
QCoro::Task<QImage> fetchLogo(HttpClient& http, QString url);

}  // namespace tuvek

/*
 * Posts a request text to the server and reads the reply in two steps: the body is first split
 * into one JSON map per message, then each map is read as a typed record.
 */
#include "integration/connectors/tally/transportService.h"

#include "integration/connectors/tally/tallyReply.h"

#include <QDebug>

namespace tuvek::tally {

Request exportPost(const std::string& baseUrl, const std::string& requestText) {
    Request request;
    request.method = "POST";
    request.url = baseUrl;
    request.body = Body::text(QString::fromStdString(requestText));
    return request;
}

std::vector<Json> replyMessages(const Reply& reply, bool logMessages) {
    // The view borrows the body's bytes with their explicit length, so the reply must outlive this
    // call.
    std::vector<Json> messages =
        tallyMessages(std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())));
    if (logMessages) {
        Json list = Json::array();
        for (const Json& message : messages) list.push_back(message);
        // With the replace handler, text that is not valid UTF-8 is written with substitutes; the
        // default would throw and lose the messages over a log line.
        qDebug().noquote() << QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return messages;
}

QCoro::Task<std::vector<TallyData>> fetchData(RunContext ctx, std::string baseUrl, std::string requestText,
                                              bool logMessages) {
    // The status is not looked at: the servers' error replies are read like any other.
    const Reply reply = co_await ctx.loggedExchange(exportPost(baseUrl, requestText));
    const std::vector<Json> messages = replyMessages(reply, logMessages);
    co_return ctx.readEach<TallyData>(messages, [](const Json& map) { return TallyData::fromJson(map); });
}

}  // namespace tuvek::tally

/*
 * Checks that credentials are blanked in each form a request or reply is logged in: headers, form
 * fields, URLs, bodies and free text. The field's name decides, and only its value is removed, so
 * a log still shows that the field was there. Everything else has to come through unchanged.
 */
#include "text/redaction.h"

#include "services/httpClient.h"

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

TEST(Redaction, HeaderText) {
    // Names match whatever their case and also with a prefix, as in user-secret and x-Password.
    // Order and the original spelling of each name are kept.
    const HeaderList headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"},
                                {"x-api-key", "k1"},             {"X-Token", "t1"},
                                {"Cookie", "sid=1"},             {"user-secret", "s"},
                                {"x-Password", "p"},             {"Accept", "*/*"}};
    EXPECT_EQ(headerText(headers),
              QStringLiteral("{Authorization: , Content-Type: application/json, x-api-key: , X-Token: , Cookie: , "
                             "user-secret: , x-Password: , Accept: */*}"));
    EXPECT_EQ(headerText({}), QStringLiteral("{}"));
}

TEST(Redaction, FormsUrlsBodiesAndText) {
    // The key is what counts, not the value: grant_type keeps its value refresh_token, while the
    // field of that name is emptied.
    EXPECT_EQ(formText({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                        {QStringLiteral("refresh_token"), QStringLiteral("r1")},
                        {QStringLiteral("client_secret"), QStringLiteral("c1")},
                        {QStringLiteral("password"), QStringLiteral("p1")}}),
              QStringLiteral("{grant_type: refresh_token, refresh_token: , client_secret: , password: }"));

    // The whole encoded value x%20y goes, and page=2 between the two credentials stays where it
    // was.
    EXPECT_EQ(redactedUrl(QUrl(QStringLiteral("https://h/p?apikey=1&page=2&access_token=x%20y"))),
              QStringLiteral("https://h/p?apikey=&page=2&access_token="));
    EXPECT_EQ(redactedUrl(QUrl(QStringLiteral("https://h/p?page=2"))), QStringLiteral("https://h/p?page=2"));

    struct Case {
        const char* body;
        const char* expected;
    };
    // Credentials are found at any depth tried here, inside nested objects and inside lists. Names
    // that merely resemble them, such as token_type and grant_type, keep their values.
    const Case bodies[] = {
        // Nothing to hide: left byte for byte (12.0 stays 12.0, spacing stays).
        {R"({"amount": 12.0, "name":"x"})", R"({"amount": 12.0, "name":"x"})"},
        {R"({"access_token":"a","nested":{"id_token":"b","n":1},"list":[{"apiKey":"c"}]})",
         R"({"access_token":"","nested":{"id_token":"","n":1},"list":[{"apiKey":""}]})"},
        {"grant_type=refresh_token&refresh_token=abc&client_id=1", "grant_type=refresh_token&refresh_token=&client_id=1"},
        {R"({"oracle_tk_context":"c","refresh_token":"r","token_type":"Bearer","expires_in":3600})",
         R"({"oracle_tk_context":"","refresh_token":"","token_type":"Bearer","expires_in":3600})"},
        {"plain text", "plain text"},
    };
    // Every body is announced as application/json, so the form and plain text rows also show that
    // a body which is not JSON is still handled by its content.
    for (const auto& c : bodies) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(redactedBody(QByteArray(c.body), "application/json"), QString::fromUtf8(c.expected));
    }
    // The scheme word Bearer stays and the token ends at the comma, so the text after it survives.
    EXPECT_EQ(redactedText(QStringLiteral("Authorization: Bearer eyJ.a-b_c=, next")),
              QStringLiteral("Authorization: Bearer , next"));
    // This form has no quotes, so a value ends at the next comma or closing brace: abc.def goes up
    // to the comma, k up to the brace.
    EXPECT_EQ(redactedText(QStringLiteral("{access_token: abc.def, expires_in: 3600, nested: {apiKey: k}}")),
              QStringLiteral("{access_token: , expires_in: 3600, nested: {apiKey: }}"));
    // The token members, in every form a reply reaches a log in.
    EXPECT_EQ(redactedText(QStringLiteral("{token_type: Bearer, oracle_tk_context: c1, id_token: i1, refresh_token: r1}")),
              QStringLiteral("{token_type: Bearer, oracle_tk_context: , id_token: , refresh_token: }"));
    // In quoted text the quotes stay around the emptied value, and so does the space after the
    // first colon.
    EXPECT_EQ(redactedText(QStringLiteral(R"({"oracle_tk_context": "c1", "id_token":"i1"})")),
              QStringLiteral(R"({"oracle_tk_context": "", "id_token":""})"));
    EXPECT_EQ(redactedText(QStringLiteral("oracle_tk_context=c1&id_token=i1&scope=s")),
              QStringLiteral("oracle_tk_context=&id_token=&scope=s"));
    EXPECT_EQ(redactedUrl(QUrl(QStringLiteral("https://h/p?oracle_tk_context=c1&n=1"))),
              QStringLiteral("https://h/p?oracle_tk_context=&n=1"));
    EXPECT_TRUE(isCredentialField(u"ORACLE_TK_CONTEXT"));
    // Having "token" in its name is not enough to make a field a credential.
    EXPECT_FALSE(isCredentialField(u"token_type"));
}

}  // namespace
}  // namespace tuvek::testing

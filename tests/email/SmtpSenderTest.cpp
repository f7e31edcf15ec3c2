// Submission against a real SMTP server (aiosmtpd, with and without AUTH, STARTTLS and TLS):
// what arrives, how the logon and the transport are chosen, and that every failure is an
// error with the server's words, never "sent".

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include "SmtpSender.h"
#include "SmtpServer.h"

using namespace lw;
using namespace lw::test;

namespace {

// Short time-outs, so that each failing case ends within seconds; the silent-server case relies on
// them to finish well under its 20-second bound.
const SmtpTimeouts kShort{std::chrono::milliseconds(1500), std::chrono::seconds(2),
                          std::chrono::milliseconds(5000)};

// Each test gets a fresh temporary folder, and every SmtpServer it starts is handed that folder or
// a subfolder of it.
class SmtpSenderTest : public ::testing::Test {
protected:
    SmtpSettings settings(int port, SmtpAuth auth = SmtpAuth::None) const {
        SmtpSettings s;
        s.host = "127.0.0.1";
        s.port = port;
        s.auth = auth;
        s.email = "tanks@example.com";
        return s;
    }
    // The plain body ends its lines with single CRs, as the reports do; the first test shows each
    // one leaving as CR LF.
    static MailContent mail(std::string to = "ops@example.com") {
        return {std::move(to), "Levelwatch Report - 12/9/2026 2:05:09 PM", "Line 1\rLine 2\r\r",
                "<HTML><BODY>x</BODY></HTML>", ""};
    }
    // Converts the QTemporaryDir path to a std::filesystem::path, so that cases can append
    // subfolders and file names with the / operator.
    std::filesystem::path folder() const { return dir.path().toStdString(); }

    // QTemporaryDir removes the folder, and whatever the servers wrote into it, when the fixture
    // is destroyed.
    QTemporaryDir dir;
};

// QJsonValue::toString gives an empty string for a null, missing or non-string value, so such a
// field compares equal to "".
std::string text(const QJsonValue& v) {
    return v.toString().toStdString();
}

} // namespace

// A large report: 1000 rows with UTF-8 letters in the subject and both bodies, and an HTML body
// with no line break at all. The test checks the envelope, the headers and each of the two parts
// as the server received them.
TEST_F(SmtpSenderTest, DeliversBothAlternativesOfAThousandTankReport) {
    SmtpServer server(folder());
    ASSERT_GT(server.port(), 0);
    SmtpSettings s = settings(server.port());
    s.emailName = "Tank Farm";
    std::string html = "<HTML><BODY><TABLE>";
    std::string body;
    // Each row adds about 60 bytes of HTML to one unbroken line, so 1000 rows make the single line
    // of roughly 60 kB that the later line-length check has to see broken up.
    for (int i = 0; i < 1000; ++i) {
        html += "<TR><TD>" + std::to_string(i) +
                "</TD><TD>N\xC3\xB8rd &amp; S\xC3\xBC"
                "d</TD>";
        body += "Tank ID: " + std::to_string(i) + "\rTank Name:N\xC3\xB8rd\r\r";
    }
    html += "</TABLE></BODY></HTML>";
    const MailContent m{"ops@example.com",
                        "Tank \xC3\x9C"
                        "ber Alarm Change - 12/9/2026",
                        body, html, ""};

    // The host is set here, so EmptyHost::Skip has no effect on this call.
    const SmtpOutcome outcome = submitMail(s, m, EmptyHost::Skip, kShort);
    ASSERT_EQ(outcome.result, SmtpOutcome::Result::Sent) << outcome.error;

    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    const QJsonObject r = received[0];
    EXPECT_EQ(text(r["mail_from"]), "tanks@example.com");
    EXPECT_EQ(r["rcpt_tos"].toArray(), QJsonArray{QStringLiteral("ops@example.com")});
    // With the default auth setting no AUTH is sent, and the server records a null mechanism.
    EXPECT_TRUE(r["auth"].isNull());
    EXPECT_FALSE(r["tls"].toBool());
    const QJsonObject msg = r["message"].toObject();
    EXPECT_EQ(text(msg["subject"]), "Tank \xC3\x9C"
                                    "ber Alarm Change - 12/9/2026");
    EXPECT_EQ(text(msg["from"]), "Tank Farm <tanks@example.com>");
    EXPECT_EQ(text(msg["to"]), "ops@example.com");
    EXPECT_EQ(text(msg["content_type"]), "multipart/alternative");
    // gtest evaluates a streamed message only when the assertion fails, so defects[0] is read only
    // when the array is non-empty.
    EXPECT_TRUE(msg["defects"].toArray().isEmpty()) << text(msg["defects"].toArray()[0]);
    // The HTML body is one line of some 60 kB; SMTP allows 998 characters.
    EXPECT_LE(msg["longest_line"].toInt(), 100);
    const QJsonArray parts = msg["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(text(parts[0]["type"]), "text/plain");
    EXPECT_EQ(text(parts[1]["type"]), "text/html");
    for (const QJsonValue& part : parts)
        EXPECT_EQ(text(part.toObject()["charset"]), "utf-8");
    // The single CRs of the report leave as CR LF.
    std::string expected;
    for (const char c : body)
        expected += c == '\r' ? std::string("\r\n") : std::string(1, c);
    // Compared whole, but not printed whole when they differ: some 70 kB.
    EXPECT_TRUE(text(parts[0]["body"]) == expected);
    // The HTML part arrives with one CR LF added after its last character.
    EXPECT_TRUE(text(parts[1]["body"]) == html + "\r\n");
}

// Giving an attachment turns the message into multipart/related with a third part. A missing
// attachment file makes the whole submission fail, with an error that names the file.
TEST_F(SmtpSenderTest, AttachmentMakesItRelatedWithAThirdPart) {
    SmtpServer server(folder());
    const std::string file = folder() / "levels.txt";
    // The temporary ofstream is destroyed at the end of this statement, so the file is flushed and
    // closed before submitMail reads it.
    std::ofstream(file) << "12.5\r\n";
    MailContent m = mail();
    // A full path is given, but the part's filename comes out as the base name "levels.txt".
    m.AttachmentName = file;
    ASSERT_TRUE(submitMail(settings(server.port()), m, EmptyHost::Skip, kShort).done());
    const QJsonObject msg = server.messages().at(0)["message"].toObject();
    EXPECT_EQ(text(msg["content_type"]), "multipart/related");
    const QJsonArray parts = msg["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(text(parts[2]["type"]), "text/plain");
    EXPECT_EQ(text(parts[2]["filename"]), "levels.txt");
    EXPECT_EQ(text(parts[2]["body"]), "12.5\r\n");

    // The server from the first submission is reused. The error text is the given path followed by
    // "is missing".
    m.AttachmentName = file + ".missing";
    const SmtpOutcome missing = submitMail(settings(server.port()), m, EmptyHost::Skip, kShort);
    EXPECT_FALSE(missing.done());
    EXPECT_NE(missing.error.find("levels.txt.missing is missing"), std::string::npos)
        << missing.error;
}

// The auth setting decides the logon. None never logs on. Default logs on by LOGIN only when a
// user name is set and the server offers LOGIN, and otherwise sends mail without AUTH. Sasl leaves
// the choice to libcurl, which picks PLAIN once LOGIN is withheld.
TEST_F(SmtpSenderTest, AuthenticationFollowsTheAuthSetting) {
    struct Case {
        const char* what;
        SmtpAuth auth;
        std::string user;
        std::vector<std::string> excluded; // mechanisms the server does not offer
        const char* mechanism;             // nullptr: no AUTH at all
    };
    const Case cases[] = {
        {"None sends no AUTH", SmtpAuth::None, "ops", {}, nullptr},
        {"Default logs on by LOGIN", SmtpAuth::Default, "ops", {}, "LOGIN"},
        {"Default without a user name", SmtpAuth::Default, "", {}, nullptr},
        {"Default when the server lacks LOGIN", SmtpAuth::Default, "ops", {"LOGIN"}, nullptr},
        {"SASL lets libcurl choose", SmtpAuth::Sasl, "ops", {"LOGIN"}, "PLAIN"},
    };
    // A numbered subfolder per server keeps one case's received messages out of the next case's.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server accepts the ops/pa55word logon, and without() withholds the listed mechanisms
        // from its offer.
        SmtpServer server(folder() / std::to_string(n++),
                          SmtpServerOptions().withLogon("ops", "pa55word").without(c.excluded));
        SmtpSettings s = settings(server.port(), c.auth);
        s.username = QString::fromStdString(c.user);
        s.password = "pa55word";
        const SmtpOutcome outcome = submitMail(s, mail(), EmptyHost::Skip, kShort);
        // Every case must be delivered, including those where no logon was attempted, so this
        // server accepts mail without AUTH.
        ASSERT_TRUE(outcome.done()) << outcome.error;
        const QJsonValue auth = server.messages().at(0)["auth"];
        if (c.mechanism) {
            EXPECT_EQ(text(auth), c.mechanism);
        } else {
            EXPECT_TRUE(auth.isNull()) << text(auth);
        }
    }
}

// Six combinations of the server's TLS mode, the client's security setting and whether the test
// certificate is trusted. Successes must arrive over TLS, and failures must deliver nothing.
TEST_F(SmtpSenderTest, TransportSecurity) {
    const TestCertificate certificate(folder());
    struct Case {
        const char* what;
        std::string serverTls;
        SmtpSecurity security;
        bool trustCertificate;
        bool sent;
        std::string errorPart;
    };
    // Each failure is recognised by a fragment of its error: "STARTTLS" when the server does not
    // offer it, "certificate" when trust is missing, and the server's 530 reply when a plain
    // client meets a server that insists on STARTTLS.
    const Case cases[] = {
        {"STARTTLS", "starttls", SmtpSecurity::StartTls, true, true, ""},
        {"implicit TLS", "implicit", SmtpSecurity::Tls, true, true, ""},
        {"STARTTLS required but not offered", "none", SmtpSecurity::StartTls, true, false,
         "STARTTLS"},
        {"untrusted certificate", "implicit", SmtpSecurity::Tls, false, false, "certificate"},
        {"untrusted certificate after STARTTLS", "starttls", SmtpSecurity::StartTls, false, false,
         "certificate"},
        {"plain client, server insists on STARTTLS", "starttls", SmtpSecurity::None, true, false,
         "530"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpServer server(folder() / std::to_string(n++), SmtpServerOptions().withTls(c.serverTls),
                          &certificate);
        SmtpSettings s = settings(server.port());
        s.security = c.security;
        // Without caFile the client is given no trust for the test certificate, which yields the
        // certificate errors.
        if (c.trustCertificate)
            s.caFile = QString::fromStdString(certificate.cert);
        const SmtpOutcome outcome = submitMail(s, mail(), EmptyHost::Skip, kShort);
        EXPECT_EQ(outcome.done(), c.sent) << outcome.error;
        // Successful cases use an empty errorPart. find("") returns 0, never npos, so this check
        // holds for them whatever the error text is.
        EXPECT_NE(outcome.error.find(c.errorPart), std::string::npos) << outcome.error;
        const auto received = server.messages();
        // A failed case must not have delivered anything; for example, the "untrusted certificate"
        // case expects 0 messages.
        ASSERT_EQ(received.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The server reports TLS for both STARTTLS and implicit TLS.
            EXPECT_TRUE(received[0]["tls"].toBool());
        }
    }
}

TEST_F(SmtpSenderTest, FailuresAreErrorsWithTheServersWords) {
    // One server that accepts only the ops/right logon and refuses the recipient "nobody". The
    // "server down" case points at the refusing SilentServer's port instead.
    SmtpServer server(folder(), SmtpServerOptions().withLogon("ops", "right").refusing("nobody"));
    const SilentServer refusing(false);
    SmtpSettings wrongPassword = settings(server.port(), SmtpAuth::Default);
    wrongPassword.username = "ops";
    wrongPassword.password = "s3cr3t-wrong";
    struct Case {
        const char* what;
        SmtpSettings settings;
        MailContent mail;
        std::vector<std::string> errorParts;
        // True only for the cases where the recipient itself is at fault, including an empty
        // address and one with a control character, which are rejected before the server judges
        // them.
        bool recipientRefused = false;
    };
    SmtpSettings unknownSecurity = settings(server.port());
    unknownSecurity.security = SmtpSecurity::Unknown;
    SmtpSettings badHost = settings(server.port());
    // A slash and a question mark must make the host fail as "not a host name".
    badHost.host = "mail.example.com/evil?";
    SmtpSettings badPort = settings(server.port());
    badPort.port = 0;
    const Case cases[] = {
        {"server down", settings(refusing.port()), mail(), {"SMTP 127.0.0.1:", "onnect"}},
        {"refused logon", wrongPassword, mail(), {"refused the logon", "535"}},
        {"refused recipient",
         settings(server.port()),
         mail("nobody@example.com"),
         {"refused the recipient nobody@example.com", "550"},
         true},
        {"empty recipient", settings(server.port()), mail(""), {"no recipient address"}, true},
        {"line break in the recipient",
         settings(server.port()),
         mail("ops@example.com\r\nRCPT TO:<x@example.com>"),
         {"control character"},
         true},
        {"unknown security", unknownSecurity, mail(), {"Security"}},
        {"host that is no host", badHost, mail(), {"not a host name"}},
        {"port 0", badPort, mail(), {"port 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must end as Failed, never as Sent or NoHost.
        const SmtpOutcome outcome = submitMail(c.settings, c.mail, EmptyHost::Skip, kShort);
        EXPECT_EQ(outcome.result, SmtpOutcome::Result::Failed);
        EXPECT_EQ(outcome.recipientRefused, c.recipientRefused);
        for (const std::string& part : c.errorParts)
            EXPECT_NE(outcome.error.find(part), std::string::npos) << outcome.error;
        // The wrong password, "s3cr3t-wrong", must never appear in any error text, in any of the
        // cases.
        EXPECT_EQ(outcome.error.find("s3cr3t"), std::string::npos) << outcome.error;
    }
    // Checked after all the cases: not one of them delivered a message.
    EXPECT_TRUE(server.messages().empty());
}

// A comma-separated list is passed as one address. The server may accept it or refuse it, but
// either way it saw a single recipient, and the outcome must agree with what it received.
TEST_F(SmtpSenderTest, ListOfAddressesIsOneRecipientForTheServerToJudge) {
    SmtpServer server(folder());
    const SmtpOutcome outcome = submitMail(
        settings(server.port()), mail("a@example.com, b@example.com"), EmptyHost::Skip, kShort);
    // Whatever the server makes of it, it had one recipient to judge, and the result is true.
    const auto received = server.messages();
    if (outcome.done()) {
        ASSERT_EQ(received.size(), 1u);
        // One RCPT entry, not two: the client does not split the list.
        EXPECT_EQ(received[0]["rcpt_tos"].toArray().size(), 1);
    } else {
        EXPECT_TRUE(received.empty());
        // A refusal must be flagged as a refused recipient, not as some other failure.
        EXPECT_TRUE(outcome.recipientRefused) << outcome.error;
    }
}

TEST_F(SmtpSenderTest, EmptyHostIsSkippedOrAnError) {
    // Port 25 is never used, because the empty host decides the outcome.
    SmtpSettings s = settings(25);
    s.host = "";
    // With Skip, an empty host gives NoHost rather than Failed.
    EXPECT_EQ(submitMail(s, mail(), EmptyHost::Skip).result, SmtpOutcome::Result::NoHost);
    const SmtpOutcome test = submitMail(s, mail(), EmptyHost::Fail);
    EXPECT_EQ(test.result, SmtpOutcome::Result::Failed);
    EXPECT_NE(test.error.find("no SMTP host"), std::string::npos);
}

TEST_F(SmtpSenderTest, SilentServerEndsInAnErrorAfterTheTimeOut) {
    SilentServer silent;
    QElapsedTimer timer;
    timer.start();
    const SmtpOutcome outcome =
        submitMail(settings(silent.port()), mail(), EmptyHost::Skip, kShort);
    EXPECT_EQ(outcome.result, SmtpOutcome::Result::Failed);
    EXPECT_NE(outcome.error.find("SMTP 127.0.0.1:"), std::string::npos) << outcome.error;
    // Bounded by the time-outs, not by the server.
    EXPECT_LT(timer.elapsed(), 20000);

    // The second attempt uses the default SmtpTimeouts{}, so here it is the abort flag, set from
    // another thread after 200 ms, that must end it. The error then says "cancelled".
    std::atomic<bool> abort{false};
    std::thread stop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort = true;
    });
    const SmtpOutcome cancelled =
        submitMail(settings(silent.port()), mail(), EmptyHost::Skip, SmtpTimeouts{}, &abort);
    // The thread must be joined before it is destroyed, or std::terminate is called; joining first
    // also keeps abort alive for as long as the thread uses it.
    stop.join();
    EXPECT_NE(cancelled.error.find("cancelled"), std::string::npos) << cancelled.error;
}

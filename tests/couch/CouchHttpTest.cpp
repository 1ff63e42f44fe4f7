#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/couch/CouchContainer.h"
#include "platform/couch/CouchHttp.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/RecordingLog.h"

namespace zettly {
namespace {

using couch::HttpClient;
using couch::HttpLimits;
using test::FakeHttpServer;
using Answer = FakeHttpServer::Answer;
using namespace std::chrono_literals;

bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The most memory the process has held so far, in KiB.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

CouchSettings settingsFor(const FakeHttpServer& server) {
    CouchSettings settings;
    settings.databaseUrl = server.url() + "/zettly";
    settings.user = "user";
    settings.password = "secret";
    settings.passphrase = "passphrase";
    return settings;
}

TEST(CouchHttpLimits, EndlessAnswerEndsAtTheSizeLimitWithinBoundedMemory) {
    FakeHttpServer server({.answer = Answer::endless});
    ASSERT_NE(server.port(), 0);
    HttpClient http("user", "secret");
    const long before = peakKilobytes();
    const auto response = http.send("GET", server.url() + "/zettly", {}, HttpLimits{});
    const long grown = peakKilobytes() - before;
    EXPECT_TRUE(response.tooLarge);
    EXPECT_FALSE(response.answered());
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(mentions(response.transportError, "larger than 64 MiB")) << response.transportError;
    ASSERT_GE(before, 0);
    // The 64 MiB read and the string's growth, not the endless rest.
    EXPECT_LT(grown, 256 * 1024) << grown << " KiB";
}

TEST(CouchHttpLimits, AnswerOfAnnouncedLengthIsReadOnlyWithinTheLimit) {
    FakeHttpServer server({.body = std::string(2000, 'x')});
    ASSERT_NE(server.port(), 0);
    HttpClient http("user", "secret");
    const auto refused = http.send("GET", server.url(), {}, {.maxBody = 1024});
    EXPECT_TRUE(refused.tooLarge);
    EXPECT_FALSE(refused.answered());
    EXPECT_TRUE(mentions(refused.transportError, "larger than 1 KiB")) << refused.transportError;

    const auto read = http.send("GET", server.url(), {}, {.maxBody = 2000});
    EXPECT_FALSE(read.tooLarge) << read.transportError;
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body.size(), 2000u);
}

TEST(CouchHttpLimits, TooLargeAnswerIsReportedToSyncAndToTheConnectionTest) {
    FakeHttpServer server({.answer = Answer::endless});
    ASSERT_NE(server.port(), 0);
    test::RecordingLog log;
    CouchContainer container(settingsFor(server), log);

    const auto status = container.accountStatus();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, CloudErrorCode::limitExceeded);
    EXPECT_EQ(status.error().userMessage, "The sync server sent an answer too large to accept");
    EXPECT_TRUE(mentions(status.error().description, "Signing in: The answer is larger than"))
        << status.error().description;

    const auto report = container.testConnection();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.outcome, CouchContainer::ConnectionReport::Outcome::serverError);
    EXPECT_TRUE(mentions(report.detail, "larger than")) << report.detail;
}

TEST(CouchHttpLimits, TricklingAnswerEndsAtTheOverallLimit) {
    FakeHttpServer server({.answer = Answer::trickle, .trickleEvery = 1s});
    ASSERT_NE(server.port(), 0);
    HttpClient http("user", "secret");
    // The stall limit is far off: only the overall one can end it.
    const auto response =
        http.send("GET", server.url(), {}, {.stallSeconds = 600, .totalSeconds = 2});
    EXPECT_TRUE(response.timedOut);
    EXPECT_TRUE(response.tooSlow);
    EXPECT_FALSE(response.answered());
    EXPECT_TRUE(mentions(response.transportError, "did not finish its answer within 2 seconds"))
        << response.transportError;
}

TEST(CouchHttpLimits, SyncCallsAndTheConnectionTestHaveAnOverallLimit) {
    // Ten bytes a second never trips the stall limit.
    FakeHttpServer server({.answer = Answer::trickle, .trickleEvery = 100ms});
    ASSERT_NE(server.port(), 0);
    test::RecordingLog log;
    CouchSettings settings = settingsFor(server);
    settings.requestTimeoutSeconds = 0.25;
    CouchContainer container(settings, log);

    const auto name = container.userRecordName();
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().code, CloudErrorCode::networkFailure);
    EXPECT_EQ(name.error().userMessage, "The sync server took too long to answer");
    EXPECT_TRUE(mentions(name.error().description, "did not finish its answer"))
        << name.error().description;

    const auto report = container.testConnection();
    EXPECT_EQ(report.outcome, CouchContainer::ConnectionReport::Outcome::unreachable);
    EXPECT_TRUE(mentions(report.detail, "did not finish its answer")) << report.detail;
}

TEST(CouchHttpClock, SkewComesFromTheServersDateHeader) {
    test::RecordingLog log;
    FakeHttpServer undated({.body = R"({"userCtx":{"name":"user"}})"});
    ASSERT_NE(undated.port(), 0);
    CouchContainer plain(settingsFor(undated), log);
    ASSERT_TRUE(plain.userRecordName().ok());
    EXPECT_EQ(plain.clockSkew(), std::nullopt);

    FakeHttpServer ahead({.body = R"({"userCtx":{"name":"user"}})", .dateOffset = 3h});
    ASSERT_NE(ahead.port(), 0);
    CouchContainer behind(settingsFor(ahead), log);
    EXPECT_EQ(behind.clockSkew(), std::nullopt);
    ASSERT_TRUE(behind.userRecordName().ok());
    const auto skew = behind.clockSkew();
    ASSERT_TRUE(skew.has_value());
    EXPECT_NEAR(*skew, -3 * 3600.0, 60);
}

// Every proxy variable libcurl reads points at `proxy` for the test's length.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            if (std::string(name).ends_with("_proxy") || std::string(name).ends_with("_PROXY"))
                ::unsetenv(name);
        }
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::setenv(name, proxy.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct CouchHttpProxy : ::testing::Test {
    FakeHttpServer proxy{{.status = 403, .body = R"({"from":"proxy"})"}};
    ProxyEnvironment environment{proxy.url()};
    FakeHttpServer target{{.body = R"({"from":"target"})"}};
};

TEST_F(CouchHttpProxy, LoopbackRequestsGoStraightToTheServer) {
    ASSERT_NE(proxy.port(), 0);
    ASSERT_NE(target.port(), 0);
    HttpClient http("user", "secret");
    const std::string port = std::to_string(target.port());
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const auto response = http.send("GET", "http://" + host + ":" + port + "/zettly", {}, {});
        EXPECT_EQ(response.status, 200) << host << ": " << response.transportError;
        EXPECT_EQ(response.body, R"({"from":"target"})") << host;
    }
    // Without credentials another machine may be asked over http, through
    // the proxy: the variables are in force.
    HttpClient anonymous("", "");
    const auto viaProxy = anonymous.send("GET", "http://sync.example.org/zettly", {}, {});
    EXPECT_EQ(viaProxy.status, 403);
    EXPECT_EQ(viaProxy.body, R"({"from":"proxy"})");

    proxy.stop();
    target.stop();
    EXPECT_EQ(proxy.requestLines(),
              std::vector<std::string>{"GET http://sync.example.org/zettly HTTP/1.1"});
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(target.connections(), 2);
}

TEST_F(CouchHttpProxy, CredentialsNeverGoOverPlainHttpToAnotherMachine) {
    ASSERT_NE(proxy.port(), 0);
    HttpClient http("user", "secret");
    const auto refused = http.send("GET", "http://sync.example.org/zettly", {}, {});
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.answered());
    EXPECT_TRUE(mentions(refused.transportError, "https://")) << refused.transportError;

    HttpClient anonymous("", "");
    const auto inAddress =
        anonymous.send("GET", "http://user:secret@sync.example.org/zettly", {}, {});
    EXPECT_TRUE(inAddress.refused);

    // Over https the request is made: through the proxy, as a tunnel.
    const auto tunnelled = http.send("GET", "https://sync.example.org/zettly", {}, {});
    EXPECT_FALSE(tunnelled.refused);

    proxy.stop();
    EXPECT_EQ(proxy.requestLines(),
              std::vector<std::string>{"CONNECT sync.example.org:443 HTTP/1.1"});
    EXPECT_EQ(proxy.connections(), 1);
}

TEST(CouchHttpLoopback, OnlyThisComputersAddressesAreLoopback) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.255.3.9", "[::1]", "::1"})
        EXPECT_TRUE(couch::isLoopback(host)) << host;
    for (const char* host : {"", "127.example.org", "localhost.example.org", "128.0.0.1", "127.0.0",
                             "127.0.0.1.nip.io", "127.0.0.256", "[::2]", "10.0.0.1"})
        EXPECT_FALSE(couch::isLoopback(host)) << host;
}

}  // namespace
}  // namespace zettly

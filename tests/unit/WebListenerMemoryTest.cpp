// Requests that once took the staff listener's memory (many ranges, a chunked body without end,
// megabytes of tiny JSON values, from many connections at once), sent to the real program
// running under an address-space limit: it answers each with a refusal or a bounded answer and
// goes on serving, in a fraction of the limit.
#include "ServerProcess.h"
#include "ServerTestHelpers.h"

#include "support/HttpClient.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <poll.h>

#include <memory>
#include <thread>

namespace tallyport::test {
namespace {

constexpr const char* kAddress = "127.0.0.48";
constexpr rlim_t kAddressSpace = rlim_t(2) << 30; // far below what the attacks took before

int StatusOf(const std::string& answer) {
    return answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
}

// The real program under an address-space limit, with a marker logged in.
class WebListenerMemory : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
        ASSERT_EQ(RunServerCommand(dir.path(), {"demo", "--db", "c.db"}).exitCode, 0);
        server = std::make_unique<ServerProcess>(
            dir.path(),
            std::vector<std::string>{"serve", "--db", "c.db", "--listen",
                                     std::string(kAddress) + ":0", "--staff-listen",
                                     std::string(kAddress) + ":0"},
            0, std::filesystem::path{}, kAddressSpace);
        ASSERT_TRUE(server->WaitForError("staff API at ")) << server->error();
        const std::string log = server->error();
        const std::string staffAt = std::string("staff API at http://") + kAddress + ":";
        endpoint = {kAddress, uint16_t(std::stoi(log.substr(log.find(staffAt) + staffAt.size())))};
        client = std::make_unique<HttpClient>(kAddress, endpoint.port);
        const auto login =
            client->Post("/api/login", R"({"id": "tjones", "password": "marking-demo-123"})",
                         "application/json");
        ASSERT_TRUE(login && login->status == 200);
        const std::string setCookie = login->get_header_value("Set-Cookie");
        auth = "Cookie: " + setCookie.substr(0, setCookie.find(';')) + "\r\nX-CSRF-Token: " +
               nlohmann::json::parse(login->body)["csrfToken"].get<std::string>() + "\r\n";
    }

    TempDir dir;
    std::unique_ptr<ServerProcess> server;
    Endpoint endpoint;
    std::unique_ptr<HttpClient> client;
    std::string auth; // the session's cookie and CSRF header lines
};

TEST_F(WebListenerMemory, AttacksOnMemoryAreRefusedUnderAnAddressSpaceLimit) {
    // Each attack from 16 connections at once; each answered with `status`.
    const auto attack = [&](const std::string& what, const std::function<std::string()>& request,
                            int status) {
        std::vector<std::thread> threads;
        std::vector<std::string> answers(16);
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                RawConnection connection(endpoint);
                connection.Send(request());
                answers[i] = connection.ReceiveAll();
            });
        for (auto& thread : threads)
            thread.join();
        for (const auto& answer : answers)
            EXPECT_EQ(StatusOf(answer), status) << what << ": " << answer.substr(0, 200);
    };

    std::string ranges = "Range: bytes=0-";
    for (int i = 0; i < 2700; ++i)
        ranges += ",0-";
    attack("2,700 ranges of a file", [&] {
        return "GET /api/submissions/1/files/0 HTTP/1.1\r\nHost: staff\r\nConnection: close\r\n" +
               auth + ranges + "\r\n\r\n";
    }, 200);

    attack("a chunked login body without end", [&] {
        std::string request = "POST /api/login HTTP/1.1\r\nHost: staff\r\nContent-Type: "
                              "application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 64; ++i)
            request += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        return request;
    }, 413);

    std::string values = R"({"version": 1, "mark": 1, "detail": "", "files": [)";
    while (values.size() < (std::size_t(4) << 20) - 16)
        values += "0,";
    values += "0]}";
    attack("4 MiB of tiny JSON values", [&] {
        return "PUT /api/submissions/1/marking HTTP/1.1\r\nHost: staff\r\nConnection: close\r\n"
               "Content-Type: application/json\r\nContent-Length: " +
               std::to_string(values.size()) + "\r\n" + auth + "\r\n" + values;
    }, 400);

    // Still serving, and never near the limit.
    const auto again = client->Post(
        "/api/login", R"({"id": "tjones", "password": "marking-demo-123"})", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    const int64_t peakKb = StatusKilobytes(server->pid(), "VmHWM");
    EXPECT_GT(peakKb, 0);
    // Two parses at a time: about 120 MB; sixteen at once took 600 MB, and before the value
    // cap 2 GB.
    EXPECT_LT(peakKb, 300 * 1024) << "peak resident memory of the server";
}

// One answer of a kept-alive connection: its head and the body its length gives.
std::string ReceiveAnswer(RawConnection& connection) {
    std::string received;
    char buffer[4096];
    for (;;) {
        const auto headEnd = received.find("\r\n\r\n");
        const auto length = received.find("Content-Length: ");
        if (headEnd != std::string::npos && length != std::string::npos &&
            received.size() >= headEnd + 4 + std::stoul(received.substr(length + 16)))
            return received;
        pollfd p{connection.fd(), POLLIN, 0};
        const ssize_t n = ::poll(&p, 1, 10'000) > 0 ? ::recv(connection.fd(), buffer, 4096, 0) : 0;
        if (n <= 0)
            return received;
        received.append(buffer, std::size_t(n));
    }
}

// A body is read in large reads into room the connection gives back once it is answered: a
// hundred kept-alive connections that each sent a 60 KB save hold none of it while they idle.
TEST_F(WebListenerMemory, IdleConnectionsKeepNoRoomForTheBodiesTheySent) {
    const std::string body = R"({"version": 0, "mark": 1, "detail": ")" + std::string(60'000, 'x') +
                             R"(", "files": []})";
    const std::string request = "PUT /api/submissions/999999/marking HTTP/1.1\r\nHost: staff\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n" + auth + "\r\n" + body;
    std::vector<std::unique_ptr<RawConnection>> held;
    const auto sendOne = [&] {
        held.push_back(std::make_unique<RawConnection>(endpoint));
        ASSERT_TRUE(held.back()->Send(request));
        const std::string answer = ReceiveAnswer(*held.back());
        ASSERT_EQ(StatusOf(answer), 404) << answer.substr(0, 300);
    };
    for (int i = 0; i < 4; ++i) // the allocator's own first growth
        sendOne();
    const int64_t before = StatusKilobytes(server->pid(), "VmRSS");
    for (int i = 0; i < 100; ++i)
        sendOne();
    const int64_t after = StatusKilobytes(server->pid(), "VmRSS");
    ASSERT_GT(before, 0);
    // Kept, the room would be 6 MB.
    EXPECT_LT(after - before, 2 * 1024) << "kilobytes held by 100 idle connections";
}

} // namespace
} // namespace tallyport::test

// A tiny HTTP server on 127.0.0.1 for the download tests: fixed bodies and
// statuses per path, a redirect and a redirect loop, and the User-Agent of
// the last request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/internet.h"

namespace internet_testing {

// Short bounds keep failures quick. (No test takes a proxy from the
// environment: the test main clears the proxy variables.)
inline void UseLoopbackTestSettings(std::size_t bodyCap = std::size_t{16} << 20) {
    // The suites in this program call this from SetUpTestSuite and undo it with
    // SetInternetLimits({}) in TearDownTestSuite. The default cap, 16 << 20, is 16 MiB. The
    // differential test passes 1 << 20, so its served body of (1 << 20) + 100 bytes runs past the
    // cap.
    platform::InternetLimits limits;
    limits.connect = std::chrono::milliseconds(3000);
    limits.stall = std::chrono::milliseconds(1000);
    limits.total = std::chrono::seconds(20);
    limits.bodyCap = bodyCap;
    platform::SetInternetLimits(limits);
}

class TestServer {
  public:
    TestServer() {
        // A one-second keep-alive timeout lets idle kept-alive connections from the client close
        // soon.
        server_.set_keep_alive_timeout(1);
        // Every request comes here before routing. /redirect and /loop are fixed answers, and a
        // path given to Serve gets its status and body. Any other path falls through as Unhandled,
        // and with no routes registered the library answers it as not found.
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                // This runs for every request, redirects and unknown paths included, so LastAgent
                // reports the latest request and is empty when the header was absent.
                lastAgent_ = req.get_header_value("User-Agent");
                if (req.path == "/redirect") {
                    res.set_redirect("/seven");
                    return httplib::Server::HandlerResponse::Handled;
                }
                // This redirects to itself, so a client that follows redirects never reaches a
                // body and has to stop on its own limit.
                if (req.path == "/loop") {
                    res.set_redirect("/loop");
                    return httplib::Server::HandlerResponse::Handled;
                }
                auto it = pages_.find(req.path);
                if (it == pages_.end()) return httplib::Server::HandlerResponse::Unhandled;
                res.status = it->second.first;
                res.set_content(it->second.second, "text/html");
                return httplib::Server::HandlerResponse::Handled;
            });
        // Binding first gives port_ before the listener thread starts, so Url can be used as soon
        // as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("test server cannot listen");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, which lets the join finish.
    ~TestServer() {
        server_.stop();
        thread_.join();
    }

    // The lock is needed because the handler thread reads pages_. A later Serve for the same path
    // replaces its status and body.
    void Serve(const std::string& path, int status, const std::string& body) {
        std::lock_guard lock(mutex_);
        pages_[path] = {status, body};
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string LastAgent() const {
        std::lock_guard lock(mutex_);
        return lastAgent_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    // Maps a path to its status and body.
    std::map<std::string, std::pair<int, std::string>> pages_;
    std::string lastAgent_;
};

}  // namespace internet_testing

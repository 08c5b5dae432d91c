#pragma once
/// A stand-in for the weather service's web API on 127.0.0.1
/// (tests/support/fake_nws_api.py), serving the recorded answers of
/// tests/data/nws/api, for the tests that run the web API source.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel::testing {

/// The python3 that runs the stand-in; empty when there is none.
inline std::string python3() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string p = std::string{dir} + "/python3";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

/// One request as the stand-in API logged it.
struct Logged {
    std::string path;
    std::string accept;
    std::string if_modified_since;
    int port = 0;       // the client's
    double start = 0;   // seconds since 1970: the request read ...
    double end = 0;     // ... and its answer sent
};

/// A field of a flat JSON line: a string's text (no escapes in ours) or a number's.
inline std::string field(const std::string& line, const std::string& name) {
    auto at = line.find("\"" + name + "\": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find_first_of(",}", at) - at);
}

/// The stand-in API, serving the recorded answers and, for each path, the
/// actions of a script (see fake_nws_api.py); more holds further arguments
/// ("--delay", "0.5").
class FakeApi {
public:
    explicit FakeApi(const std::string& script = "", const std::vector<std::string>& tls = {},
                     const std::vector<std::string>& more = {})
        : dir_{make_temp_dir("nwsapi")} {
        std::vector<std::string> args{source_path("tests/support/fake_nws_api.py"),
                                      source_path("tests/data/nws/api"), "--log", dir_ + "/log"};
        if (!script.empty()) {
            write_file(dir_ + "/script.json", script);
            args.insert(args.end(), {"--script", dir_ + "/script.json"});
        }
        if (!tls.empty()) args.insert(args.end(), {"--tls", tls[0], tls[1]});
        args.insert(args.end(), more.begin(), more.end());
        server_ = std::make_unique<BackgroundProcess>(python3(), args);
        port_ = server_->first_line();
    }
    ~FakeApi() {
        server_.reset();
        std::filesystem::remove_all(dir_);
    }
    bool up() const { return !port_.empty(); }
    std::string url(const char* scheme = "http") const {
        return std::string{scheme} + "://127.0.0.1:" + port_;
    }
    /// Each request, in the order their answers ended.
    std::vector<Logged> logged() const {
        std::vector<Logged> out;
        for (const std::string& line : requests())
            out.push_back({field(line, "path"), field(line, "accept"), field(line, "if_modified_since"),
                           static_cast<int>(std::strtol(field(line, "port").c_str(), nullptr, 10)),
                           std::strtod(field(line, "start").c_str(), nullptr),
                           std::strtod(field(line, "end").c_str(), nullptr)});
        return out;
    }
    /// The requests of one path.
    std::vector<Logged> logged(const std::string& path) const {
        std::vector<Logged> out;
        for (Logged& l : logged())
            if (l.path == path) out.push_back(std::move(l));
        return out;
    }
    /// One JSON line per request, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(dir_ + "/log")) return out;
        std::string text = read_file(dir_ + "/log");
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }

private:
    std::string dir_;
    std::unique_ptr<BackgroundProcess> server_;
    std::string port_;
};

}   // namespace nimbrel::testing

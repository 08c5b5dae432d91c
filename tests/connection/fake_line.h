#pragma once
/// A scripted peer on the serial line for the connection tests: bytes that
/// arrive at given virtual times, replies to the command lines the program
/// sends, and a record of what was sent, of DTR and of every open and close.
/// The state lives in FakeLine, shared by every port the opener hands out,
/// so that a close and a reopen (as the hang-up does) keep the record.
#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/serial.h"
#include "console/errors.h"
#include "tests/support/scripted.h"

namespace nimbrel::testing {

class FakeLine {
public:
    explicit FakeLine(const Clock& clock) : clock_{clock} {}

    /// Bytes that arrive at program time t.
    void arrive(double t, std::string bytes) {
        auto at = std::upper_bound(pending_.begin(), pending_.end(), t,
                                   [](double v, const auto& p) { return v < p.first; });
        pending_.insert(at, {t, std::move(bytes)});
    }
    /// When the program sends the command line `line` (the text before a CR)
    /// for the n-th time, the pieces arrive, each `after` seconds after the
    /// previous one (the first after the command).
    struct Piece {
        double after;
        std::string bytes;
    };
    void reply(std::string line, std::vector<Piece> pieces) {
        replies_[std::move(line)].push_back(std::move(pieces));
    }
    /// The same reply for every time the line is sent.
    void always(std::string line, std::vector<Piece> pieces) {
        always_[std::move(line)] = std::move(pieces);
    }
    /// From program time t on, the line takes no output.
    void stall_from(double t) { stall_from_ = t; }
    /// The carrier goes at program time t.
    void drop_carrier_at(double t) { carrier_lost_at_ = t; }
    /// The n-th open (counted from 1) and every later one fail, as a
    /// device that went away does.
    void refuse_opens_from(int n) { refused_from_ = n; }

    std::string sent;                                  // every byte sent, in order
    std::vector<std::pair<double, std::string>> lines; // command lines, with the time sent
    std::vector<std::pair<double, bool>> dtr;          // DTR changes
    int opens = 0;
    int closes = 0;
    int flushes = 0;
    bool is_open = false;
    std::vector<long> bauds;

    /// The opener to give Serial.
    PortOpener opener() {
        return [this](long baud) -> std::unique_ptr<SerialPort> {
            if (opens + 1 >= refused_from_)
                throw RunError(ErrorCode::DeviceUnavailable, "the fake line: cannot open");
            ++opens;
            is_open = true;
            bauds.push_back(baud);
            return std::make_unique<Port>(*this);
        };
    }

    /// The first DTR drop from change `from` on: the times DTR went low and
    /// came back high (-1 when it did not).
    std::pair<double, double> dtr_drop(std::size_t from = 0) const {
        for (std::size_t i = from; i < dtr.size(); ++i) {
            if (dtr[i].second) continue;
            for (std::size_t j = i + 1; j < dtr.size(); ++j)
                if (dtr[j].second) return {dtr[i].first, dtr[j].first};
            return {dtr[i].first, -1};
        }
        return {-1, -1};
    }
    /// Lines sent, without their times.
    std::vector<std::string> sent_lines() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.second);
        return out;
    }

private:
    class Port final : public SerialPort {
    public:
        explicit Port(FakeLine& line) : line_{line} {}
        WaitSource source() const override {
            WaitSource s;
            if (!line_.pending_.empty()) s.ready_at = line_.pending_.front().first;
            return s;
        }
        void pump() override { line_.release(); }
        std::size_t available() override {
            line_.release();
            return line_.received_.size();
        }
        std::string_view waiting() const override { return line_.received_; }
        void consume(std::size_t n) override { line_.received_.erase(0, n); }
        void flush_input() override {
            line_.release();
            line_.received_.clear();
            ++line_.flushes;
        }
        std::size_t write_some(std::string_view bytes) override {
            if (line_.clock_.now() >= line_.stall_from_) return 0;
            for (char c : bytes) line_.on_sent(c);
            return bytes.size();
        }
        WaitSource output_source() const override {
            WaitSource s;
            if (line_.clock_.now() < line_.stall_from_) s.ready_at = line_.clock_.now();
            return s;
        }
        void set_dtr(bool high) override { line_.dtr.push_back({line_.clock_.now(), high}); }
        bool carrier() override { return line_.clock_.now() < line_.carrier_lost_at_; }
        void close() override {
            if (!closed_) {
                ++line_.closes;
                line_.is_open = false;
                closed_ = true;
            }
        }
        ~Port() override { close(); }

    private:
        FakeLine& line_;
        bool closed_ = false;
    };

    void release() {
        const double now = clock_.now();
        while (!pending_.empty() && pending_.front().first <= now) {
            for (char c : pending_.front().second) received_.push_back(c);
            pending_.pop_front();
        }
    }

    void on_sent(char c) {
        sent += c;
        if (c != '\r') {
            current_ += c;
            return;
        }
        const double now = clock_.now();
        lines.push_back({now, current_});
        const std::vector<Piece>* pieces = nullptr;
        if (auto it = replies_.find(current_); it != replies_.end() && !it->second.empty()) {
            scheduled_.push_back(std::move(it->second.front()));
            it->second.pop_front();
            pieces = &scheduled_.back();
        } else if (auto a = always_.find(current_); a != always_.end()) {
            pieces = &a->second;
        }
        if (pieces) {
            double t = now;
            for (const Piece& p : *pieces) {
                t += p.after;
                arrive(t, p.bytes);
            }
        }
        current_.clear();
    }

    const Clock& clock_;
    std::deque<std::pair<double, std::string>> pending_;
    std::string received_;
    std::map<std::string, std::deque<std::vector<Piece>>> replies_;
    std::map<std::string, std::vector<Piece>> always_;
    std::deque<std::vector<Piece>> scheduled_;
    std::string current_;
    double carrier_lost_at_ = kNever;
    double stall_from_ = kNever;
    int refused_from_ = std::numeric_limits<int>::max();
};

}  // namespace nimbrel::testing

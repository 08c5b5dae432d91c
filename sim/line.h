#pragma once
/// The modem's side of the cable towards the program: bytes leave at a line
/// rate, so each chunk becomes readable at the time its last byte has
/// arrived. Text sent while the line is busy queues behind what is on it.
/// Chunks are about a tenth of a second of the line (a port that is read
/// while the program waits then wakes about ten times a second), or, when
/// splitting, random pieces of 1..N bytes with short random pauses between
/// them, the way a network or a buffered modem cuts a stream.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace nimbrel::sim {

/// A small deterministic generator (splitmix64): the same seed gives the same
/// pieces on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_{seed} {}
    std::uint64_t next();
    /// Uniform in lo..hi (inclusive).
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }

private:
    std::uint64_t state_;
};

class Line {
public:
    explicit Line(std::uint64_t seed = 1) : rng_{seed} {}
    /// Bytes per second (bit/s divided by 10 for 8N1) for what is sent next.
    void set_rate(double bytes_per_second) { cps_ = bytes_per_second > 0 ? bytes_per_second : 1; }
    double rate() const { return cps_; }
    /// 0: chunks of a tenth of a second; N: random pieces of 1..N bytes.
    void set_split(std::size_t max_piece) { split_ = max_piece; }
    /// Starts sending bytes at program time at, or when the line is free.
    /// more: the bytes are a stream's piece and more of it follows, so a
    /// chunk left short at their end waits for the next send: a stream sent
    /// piece by piece is cut exactly as the whole of it sent at once.
    void send(double at, std::string_view bytes, bool more = false);
    /// When the next chunk becomes readable; kNever when nothing is pending.
    double next_time() const { return chunks_.empty() ? kNever : chunks_.front().at; }
    /// Every byte readable by now, in order.
    std::string take(double now);
    /// Drops what has not arrived by now (the modem hung up).
    void cancel_after(double now);
    /// When the last byte sent so far will have arrived.
    double free_at() const { return free_at_; }
    bool pending() const { return !chunks_.empty(); }
    /// Bytes sent and not yet taken.
    std::size_t queued() const { return queued_; }

private:
    struct Chunk {
        double at;
        std::string bytes;
    };
    std::deque<Chunk> chunks_;
    std::size_t queued_ = 0;
    double cps_ = 960;
    double free_at_ = 0;
    std::size_t split_ = 0;
    Rng rng_;
    std::string held_;              // a chunk begun by a stream, not yet whole
    std::size_t held_target_ = 0;   // its size once whole; 0: none begun
};

}   // namespace nimbrel::sim

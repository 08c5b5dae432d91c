/*
 * Models a serial line by giving each chunk the time at which its last byte arrives. send() cuts
 * bytes into chunks and moves free_at_ forward, take() hands out the chunks that are due, and
 * cancel_after() drops the later ones. Chunk times never decrease, so both can stop at the first
 * chunk that does not qualify.
 */
#include "sim/line.h"

#include <algorithm>
#include <utility>

namespace nimbrel::sim {

std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// At 960 bytes a second a chunk is 96 bytes: 200 bytes sent at 0 become readable as 96 at 0.1, 96
// at 0.2 and 8 at about 0.208. With more set, the last 8 stay in held_.
void Line::send(double at, std::string_view bytes, bool more) {
    if (bytes.empty() && (more || held_.empty())) return;
    double t = std::max(at, free_at_);
    const std::size_t tenth = std::max<std::size_t>(16, static_cast<std::size_t>(cps_ / 10));
    while (!bytes.empty() || (!more && !held_.empty())) {
        if (held_target_ == 0)
            held_target_ = split_ > 0 ? static_cast<std::size_t>(rng_.between(1, split_)) : tenth;
        const std::size_t n = std::min(held_target_ - held_.size(), bytes.size());
        held_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        // held_target_ stays too, so the next send completes this chunk without drawing a new
        // size.
        if (held_.size() < held_target_ && more) break;   // the rest comes with the next piece
        t += static_cast<double>(held_.size()) / cps_;
        queued_ += held_.size();
        chunks_.push_back({t, std::exchange(held_, {})});
        held_target_ = 0;
        // A pause of up to 30 ms after a piece: the pieces arrive as bursts.
        if (split_ > 0 && (!bytes.empty() || more)) t += static_cast<double>(rng_.between(0, 30)) / 1000.0;
    }
    free_at_ = t;
}

std::string Line::take(double now) {
    std::string out;
    while (!chunks_.empty() && chunks_.front().at <= now) {
        queued_ -= chunks_.front().bytes.size();
        out += chunks_.front().bytes;
        chunks_.pop_front();
    }
    return out;
}

void Line::cancel_after(double now) {
    // Otherwise the start of the dropped stream would come out ahead of the next bytes sent.
    held_.clear();
    held_target_ = 0;
    while (!chunks_.empty() && chunks_.back().at > now) {
        queued_ -= chunks_.back().bytes.size();
        chunks_.pop_back();
    }
    free_at_ = std::min(free_at_, now);
    if (!chunks_.empty()) free_at_ = std::max(free_at_, chunks_.back().at);
}

}   // namespace nimbrel::sim

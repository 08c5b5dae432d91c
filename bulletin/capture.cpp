#include "bulletin/capture.h"

#include <cstring>

#include "console/errors.h"

namespace nimbrel {

namespace {

/// Whether line holds "Session" (exact case, anywhere).
bool HoldsSession(std::string_view line) {
    constexpr std::string_view kSession = "Session";
    return memmem(line.data(), line.size(), kSession.data(), kSession.size()) != nullptr;
}

}   // namespace

TrimCapture::TrimCapture(const DosPaths& paths, std::string_view work_file)
    : in_{paths, work_file}, name_{work_file} {}

bool TrimCapture::next(std::string_view& line) {
    // Line n is kept once line n + 4 has been read and no line up to n + 3
    // held "Session": each line read lets the oldest held one go. The held
    // lines stay in the reader's buffer, and so does the line let go until
    // the next call.
    while (!done_) {
        in_.keep_from(held_ != 0 ? ring_[first_].at : ~std::uint64_t{0});
        TextReader::Span& incoming = ring_[(first_ + held_) % ring_.size()];
        if (!in_.next_span(incoming)) break;
        const bool session = HoldsSession(in_.text_of(incoming));
        if (held_ == kHeld) {
            line = in_.text_of(ring_[first_]);
            first_ = (first_ + 1) % ring_.size();
            if (session) done_ = true;   // it and the three held before it go
            // else: incoming is held in the slot behind the three others
            return true;
        }
        if (session) break;
        ++held_;
    }
    done_ = true;
    return false;
}

bool TrimCapture::read_line(std::string& line) {
    std::string_view kept;
    if (!next(kept)) return false;
    line.assign(kept);
    return true;
}

std::string TrimCapture::line() {
    std::string out;
    if (!read_line(out)) throw RunError{ErrorCode::InputPastEndOfFile, "input past end of " + name_};
    return out;
}

}   // namespace nimbrel

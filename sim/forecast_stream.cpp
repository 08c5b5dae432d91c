/*
 * Turns a file or an owned text into CR LF lines, handed out in pieces of the size the caller asks
 * for. next() lets fill() convert source bytes into out_ and then gives them out from out_head_
 * on; bytes already given are erased at the following fill(). CRs are held back as a count until
 * the next byte shows whether they belong to a line end, and that count outlives a block, so a CR
 * LF split between two reads still makes one line end.
 */
#include "sim/forecast_stream.h"

#include <algorithm>
#include <vector>

namespace nimbrel::sim {
namespace {
constexpr std::size_t kReadBlock = 64 * 1024;
}

std::unique_ptr<ForecastStream> ForecastStream::open_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");   // e: not inherited by a shell or a child
    if (f == nullptr) return nullptr;
    std::unique_ptr<ForecastStream> s{new ForecastStream};
    s->file_ = f;
    // When the seek or ftell() fails, size_ stays 0 and the stream is still returned.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end > 0) s->size_ = static_cast<std::size_t>(end);
    }
    std::rewind(f);
    return s;
}

std::unique_ptr<ForecastStream> ForecastStream::of_text(std::string text) {
    std::unique_ptr<ForecastStream> s{new ForecastStream};
    s->size_ = text.size();
    s->text_ = std::move(text);
    return s;
}

ForecastStream::~ForecastStream() {
    if (file_ != nullptr) std::fclose(file_);
}

std::size_t ForecastStream::read_source(char* into, std::size_t n) {
    if (file_ == nullptr) {
        const std::size_t k = std::min(n, text_.size() - text_pos_);
        std::copy_n(text_.data() + text_pos_, k, into);
        text_pos_ += k;
        return k;
    }
    const std::size_t k = std::fread(into, 1, n, file_);
    if (k == 0 && std::ferror(file_)) failed_ = true;
    return k;
}

std::size_t ForecastStream::count_lines() {
    // Both positions are put back after counting, so a call in the middle of sending does not
    // change what next() gives.
    const long file_at = file_ != nullptr ? std::ftell(file_) : 0;
    const std::size_t text_at = text_pos_;
    if (file_ != nullptr) std::rewind(file_);
    text_pos_ = 0;
    std::vector<char> block(kReadBlock);
    std::size_t lines = 0;
    bool open_line = false;
    for (std::size_t n; (n = read_source(block.data(), block.size())) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (block[i] == '\n') {
                ++lines;
                open_line = false;
            } else {
                open_line = true;
            }
        }
    }
    if (file_ != nullptr) std::fseek(file_, file_at, SEEK_SET);
    text_pos_ = text_at;
    // A, LF, B counts as 2: one line feed and the open line B. A, LF counts as 1.
    return lines + (open_line ? 1 : 0);
}

void ForecastStream::emit_line_end() {
    out_ += "\r\n";
    // The CRs held back before the LF are dropped here, which is how CR CR LF comes out as one CR
    // LF.
    pending_crs_ = 0;
    in_line_ = false;
    if (++lines_sent_ >= line_limit_) source_done_ = true;
}

void ForecastStream::fill(std::size_t want) {
    if (out_head_ > 0) {
        out_.erase(0, out_head_);
        out_head_ = 0;
    }
    char block[kReadBlock];
    while (!source_done_ && out_.size() < want) {
        // Needed for a limit of 0: emit_line_end() compares only after a line has been sent.
        if (lines_sent_ >= line_limit_) {
            source_done_ = true;
            break;
        }
        // The read is sized by what is still missing, so a small want does not pull a whole block
        // into out_.
        const std::size_t n = read_source(block, std::min(sizeof block, want - out_.size() + 1));
        if (n == 0) {
            // A last line without a line end is sent with one; its CRs go.
            if (in_line_) emit_line_end();
            source_done_ = true;
            break;
        }
        for (std::size_t i = 0; i < n && !source_done_; ++i) {
            const char c = block[i];
            if (c == '\n') {
                emit_line_end();
            } else if (c == '\r') {
                ++pending_crs_;
                in_line_ = true;
            } else {
                out_.append(pending_crs_, '\r');   // CRs inside a line stay
                pending_crs_ = 0;
                out_ += c;
                in_line_ = true;
            }
        }
    }
}

std::string ForecastStream::next(std::size_t max) {
    // One byte more than asked shows whether anything follows, so done() is
    // true as soon as the last bytes have been given.
    fill(max + 1);
    // With max 4 and the source A, B, LF, fill(5) runs into the end of the source; these 4 bytes
    // are given and done() is true without another call.
    const std::size_t n = std::min(max, out_.size() - out_head_);
    std::string piece = out_.substr(out_head_, n);
    out_head_ += n;
    return piece;
}

}   // namespace nimbrel::sim

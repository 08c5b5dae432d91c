#pragma once
/// A forecast as the service sends it, read a block at a time from its file
/// or from a text it owns, so that even a very large product is never held
/// whole: its lines with CR LF whatever line ends the source has (LF, CR LF
/// or CR CR LF; a last line without a line end is sent too), every other
/// byte as it is. The same rule as forecast_lines(), one block at a time.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace nimbrel::sim {

class ForecastStream {
public:
    /// The file at path, or nullptr when it cannot be opened.
    static std::unique_ptr<ForecastStream> open_file(const std::string& path);
    /// A text held by the stream itself (a fetched product).
    static std::unique_ptr<ForecastStream> of_text(std::string text);
    ~ForecastStream();
    ForecastStream(const ForecastStream&) = delete;
    ForecastStream& operator=(const ForecastStream&) = delete;

    /// The size of the source in bytes (as the service reports it).
    std::size_t source_size() const { return size_; }
    /// How many lines will be sent; reads the source once more from its start.
    std::size_t count_lines();
    /// Stops after the first n lines.
    void limit_lines(std::size_t n) { line_limit_ = n; }
    /// The next bytes to send, at most max (at least 1 when any are left;
    /// none only when the source turns out to be empty).
    std::string next(std::size_t max);
    /// True once next() has given every byte.
    bool done() const { return source_done_ && out_.size() == out_head_; }
    /// True when reading the file failed part-way.
    bool failed() const { return failed_; }

private:
    ForecastStream() = default;
    /// Reads up to n source bytes at offset; 0 at the end.
    std::size_t read_source(char* into, std::size_t n);
    /// Converts source blocks until out_ holds at least want bytes or the
    /// source (or the line limit) ends.
    void fill(std::size_t want);
    void emit_line_end();

    std::FILE* file_ = nullptr;
    std::string text_;
    std::size_t text_pos_ = 0;
    std::size_t size_ = 0;
    std::string out_;
    std::size_t out_head_ = 0;
    std::size_t pending_crs_ = 0;   // CRs seen, not yet known to end a line
    bool in_line_ = false;          // bytes since the last line end
    std::size_t lines_sent_ = 0;
    std::size_t line_limit_ = static_cast<std::size_t>(-1);
    bool source_done_ = false;
    bool failed_ = false;
};

}   // namespace nimbrel::sim

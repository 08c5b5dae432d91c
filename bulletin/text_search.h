#pragma once
/// One search for many texts at once, without regard to the case of A-Z:
/// the keywords in a formatted line, the writer's filter texts in a body
/// line. An Aho-Corasick automaton, built once from the texts and never
/// changed: a full transition table, a row per state and a cell per byte
/// class (a byte that no text holds is of class 0; A-Z are of the classes of
/// a-z). One pass over a line is one table look-up per byte, whatever the
/// number of texts; the table takes 4 bytes per state and class (a list of
/// 1000 place names: about 6000 states of 27 classes, 640 KB).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class TextSearch {
public:
    /// Finds nothing.
    TextSearch() = default;
    /// Finds texts[i] as i; an empty text is never found. A set whose table
    /// would take more than 512 MiB raises "Out of memory" (7).
    explicit TextSearch(std::span<const std::string> texts);

    /// Calls found(i, end) for every occurrence of texts[i] in line, where
    /// end is the place just behind its last byte, in the order of end.
    template <class Found>
    void each_match(std::string_view line, Found&& found) const {
        const std::uint32_t* next = next_.data();
        std::size_t row = 0;   // the root's; nothing ends there
        for (std::size_t i = 0; i < line.size(); ++i) {
            row = next[row + class_[static_cast<unsigned char>(line[i])]];
            if (row >= marked_rows_) {
                // This state's texts, then those of the states down its chain.
                for (std::size_t s = row / classes_; s != 0; s = chain_[s])
                    for (std::uint32_t k = ends_from_[s]; k < ends_from_[s + 1]; ++k) found(ends_[k], i + 1);
            }
        }
    }

private:
    std::array<std::uint8_t, 256> class_{};   // byte -> class (A-Z as a-z: at most 230 bytes and class 0)
    std::uint32_t classes_ = 1;
    // (state, class) at state * classes_ + class: the next state's row, its
    // number times classes_. State 0 is the root; the states where some text
    // ends, in them or down their chain, are numbered last, from the one
    // whose row is marked_rows_ on.
    std::vector<std::uint32_t> next_ = {0};
    std::uint32_t marked_rows_ = 1;
    // The texts that end in state s are ends_[ends_from_[s]] up to
    // ends_[ends_from_[s + 1]], in list order; chain_[s] is the next state
    // on s's failure chain where some text ends, or 0.
    std::vector<std::uint32_t> ends_from_ = {0, 0};
    std::vector<std::uint32_t> ends_;
    std::vector<std::uint32_t> chain_ = {0};
};

}   // namespace nimbrel

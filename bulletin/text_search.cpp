#include "bulletin/text_search.h"

#include "console/ascii.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

constexpr unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

// The table's size at most (512 MiB, twice that while it is built); the
// rows fit 32 bits well below it.
constexpr std::size_t kMaxCells = std::size_t{1} << 27;

}   // namespace

TextSearch::TextSearch(std::span<const std::string> texts) {
    // Byte classes: one per byte the texts hold, A-Z as a-z; class 0 for the rest.
    std::size_t bytes = 0;
    for (const std::string& text : texts) {
        bytes += text.size();
        for (char c : text)
            if (std::uint8_t& k = class_[byte_of(ascii::to_lower(c))]; k == 0)
                k = static_cast<std::uint8_t>(classes_++);
    }
    for (char c = 'A'; c <= 'Z'; ++c) class_[byte_of(c)] = class_[byte_of(ascii::to_lower(c))];
    const std::size_t classes = classes_;
    // A state per distinct beginning of a text, so at most one per byte and the root.
    if ((bytes + 1) * classes > kMaxCells)
        throw RunError{ErrorCode::OutOfMemory, "too much to search at once: " + std::to_string(texts.size()) +
                                                   " texts of " + std::to_string(bytes) + " bytes"};

    // The trie: next[state * classes + class] is the child, 0 for none (the
    // root is nobody's child); the texts that end in each state.
    std::vector<std::uint32_t> next(classes, 0);
    std::vector<std::vector<std::uint32_t>> ends(1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty()) continue;
        std::size_t state = 0;
        for (char c : texts[i]) {
            const std::size_t cell = state * classes + class_[byte_of(c)];
            if (next[cell] == 0) {
                next[cell] = static_cast<std::uint32_t>(ends.size());
                ends.emplace_back();
                next.resize(next.size() + classes, 0);
            }
            state = next[cell];
        }
        ends[state].push_back(static_cast<std::uint32_t>(i));
    }

    // Breadth first, so that a state's failure state (the longest proper
    // ending of its text that is a state) has its row complete before it:
    // a missing child becomes the failure state's transition.
    const std::size_t states = ends.size();
    std::vector<std::uint32_t> fail(states, 0);
    std::vector<std::uint32_t> chain(states, 0);   // the next state down the failure chain with texts
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::size_t c = 0; c < classes; ++c)
        if (next[c] != 0) queue.push_back(next[c]);   // failing to the root
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::uint32_t u = queue[q];
        for (std::size_t c = 0; c < classes; ++c) {
            std::uint32_t& v = next[u * classes + c];
            const std::uint32_t via_fail = next[fail[u] * classes + c];
            if (v == 0) {
                v = via_fail;
            } else {
                fail[v] = via_fail;
                chain[v] = ends[via_fail].empty() ? chain[via_fail] : via_fail;
                queue.push_back(v);
            }
        }
    }

    // The states numbered anew, those where some text ends (in them or down
    // their chain) last, so that a step tells them by its row alone; the
    // cells as the walk reads them, and the texts of each state.
    std::vector<std::uint32_t> number(states);
    std::vector<std::uint32_t> old_of(states);
    std::uint32_t numbered = 0;
    for (const bool marked : {false, true}) {
        if (marked) marked_rows_ = static_cast<std::uint32_t>(numbered * classes);
        for (std::size_t old = 0; old < states; ++old) {
            if ((!ends[old].empty() || chain[old] != 0) != marked) continue;
            old_of[numbered] = static_cast<std::uint32_t>(old);
            number[old] = numbered++;
        }
    }
    next_.assign(states * classes, 0);
    chain_.assign(states, 0);
    ends_from_.assign(1, 0);
    for (std::size_t s = 0; s < states; ++s) {
        const std::uint32_t old = old_of[s];
        for (std::size_t c = 0; c < classes; ++c)
            next_[s * classes + c] = static_cast<std::uint32_t>(number[next[old * classes + c]] * classes);
        chain_[s] = chain[old] != 0 ? number[chain[old]] : 0;
        ends_.insert(ends_.end(), ends[old].begin(), ends[old].end());
        ends_from_.push_back(static_cast<std::uint32_t>(ends_.size()));
    }
}

}   // namespace nimbrel

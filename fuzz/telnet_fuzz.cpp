// The Telnet reader of the RFC 2217 port. Whatever the server sends: the
// data is never longer than the bytes, a subnegotiation reported is never
// longer than the bound, and the bytes read whole, split at any byte (the
// input's first byte chooses where) or one by one give the same data and
// commands. Without a 255 the bytes are all data; data sent escaped reads
// back as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connection/telnet.h"
#include "fuzz/fuzz_checks.h"

namespace {

using nimbrel::fuzz::check;
namespace telnet = nimbrel::telnet;

struct Record final : telnet::Handler {
    std::string data;
    std::vector<std::string> commands;
    telnet::Reader reader;
    void feed(std::string_view bytes) { reader.feed(bytes, data, *this); }
    void negotiation(unsigned char verb, unsigned char option) override {
        check(verb >= telnet::kWill && verb <= telnet::kDont, "a negotiation is WILL, WONT, DO or DONT");
        commands.push_back(std::string{static_cast<char>(verb), static_cast<char>(option)});
    }
    void subnegotiation(unsigned char option, std::string_view params) override {
        check(params.size() <= telnet::Reader::kMaxSubnegotiation, "a subnegotiation within the bound");
        commands.push_back(std::string{static_cast<char>(telnet::kSb), static_cast<char>(option)} +
                           std::string{params});
    }
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    Record whole;
    whole.feed(bytes);
    check(whole.data.size() <= bytes.size(), "no more data than bytes");
    if (bytes.find(static_cast<char>(telnet::kIac)) == std::string_view::npos)
        check(whole.data == bytes, "without IAC, all of it is data");

    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    Record split;
    split.feed(bytes.substr(0, cut));
    split.feed(bytes.substr(cut));
    check(split.data == whole.data && split.commands == whole.commands, "split anywhere, the same");

    Record bytewise;
    for (char b : bytes) bytewise.feed({&b, 1});
    check(bytewise.data == whole.data && bytewise.commands == whole.commands, "one byte at a time, the same");

    std::string escaped;
    telnet::append_escaped(escaped, bytes);
    Record back;
    back.feed(escaped);
    check(back.data == bytes && back.commands.empty(), "escaped data reads back as it was");
    return 0;
}

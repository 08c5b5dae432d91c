/*
 * Separates incoming Telnet commands from data and builds the outgoing bytes. feed keeps its
 * state, the pending verb and the collected parameters in the Reader between calls, and sub_byte
 * gathers the parameters. The writing functions hold no state; subnegotiation uses append_escaped
 * to double the 255s that feed reads back as one.
 */
#include "connection/telnet.h"

#include <cstring>

namespace nimbrel::telnet {

// The 64th byte still fits; the 65th sets the flag that makes feed drop the whole subnegotiation.
void Reader::sub_byte(unsigned char b) {
    if (sub_size_ < sub_.size())
        sub_[sub_size_++] = static_cast<char>(b);
    else
        sub_overflow_ = true;
}

void Reader::feed(std::string_view bytes, std::string& data, Handler& handler) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (state_ == State::Data) {
            // Runs of data between commands go in whole.
            const void* iac = std::memchr(p, kIac, static_cast<std::size_t>(end - p));
            const char* stop = iac != nullptr ? static_cast<const char*>(iac) : end;
            data.append(p, stop);
            p = stop;
            if (p == end) break;
            state_ = State::Command;
            ++p;
            continue;
        }
        const auto b = static_cast<unsigned char>(*p++);
        switch (state_) {
        case State::Data: break;   // handled above
        case State::Command:
            // Tested first because 255 would also pass the kWill comparison, which is left with
            // 251 to 254.
            if (b == kIac) {
                data.push_back(static_cast<char>(kIac));
                state_ = State::Data;
            } else if (b >= kWill) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                state_ = State::SubOption;
            } else {
                state_ = State::Data;   // NOP, GA, a stray SE, ...: nothing to do
            }
            break;
        case State::Option:
            state_ = State::Data;
            handler.negotiation(verb_, b);
            break;
        case State::SubOption:
            sub_option_ = b;
            sub_size_ = 0;
            sub_overflow_ = false;
            state_ = State::Sub;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubCommand;
            else
                sub_byte(b);
            break;
        case State::SubCommand:
            if (b == kIac) {
                sub_byte(b);
                state_ = State::Sub;
            } else if (b == kSe) {
                state_ = State::Data;
                // The view points into sub_, so the handler must copy what it wants to keep: the
                // next subnegotiation overwrites it.
                if (!sub_overflow_) handler.subnegotiation(sub_option_, {sub_.data(), sub_size_});
            } else {
                // Not closed as it should be: dropped, and b starts a command.
                state_ = State::Command;
                // Stepping back lets Command read b: after IAC SB 44 1, the bytes IAC WILL 0
                // report negotiation(kWill, 0).
                --p;
            }
            break;
        }
    }
}

void append_escaped(std::string& out, std::string_view bytes) {
    for (;;) {
        const std::size_t iac = bytes.find(static_cast<char>(kIac));
        if (iac == std::string_view::npos) {
            out.append(bytes);
            return;
        }
        // The 255 is copied with the bytes before it, then repeated: 1 255 2 goes out as 1 255 255
        // 2.
        out.append(bytes.substr(0, iac + 1));
        out.push_back(static_cast<char>(kIac));
        bytes.remove_prefix(iac + 1);
    }
}

std::string negotiation(unsigned char verb, unsigned char option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string subnegotiation(unsigned char option, std::string_view params) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)};
    append_escaped(out, params);
    // The closing IAC is added after the escaping, which would double it.
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
    return out;
}

}   // namespace nimbrel::telnet
